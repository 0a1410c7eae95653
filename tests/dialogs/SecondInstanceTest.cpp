// A second Setup.exe of the same product while the first shows its dialog: it says so
// under the title of its own mode and ends with 1618, leaving the first alone; silent,
// it says nothing and ends the same way.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

TEST(SecondInstance, SaysSoAndLeavesTheFirstAlone)
{
    RemoveInstallation(kSample);
    CLanguageTexts texts(ExpectedLanguage());
    CSetupProcess first;
    ASSERT_TRUE(first.Start(SetupOf(L"quiet"), L""));
    HWND hFirst = WaitForDialog(first.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    ASSERT_NE(hFirst, nullptr) << "the first instance shows no dialog";

    const struct {
        const wchar_t* pszArgs;
        const wchar_t* pszTitleKey;  // null: silent, nothing shown
    } cases[] = {
        {L"", L"IDS_MAIN_UI_INSTALL_TITLE"},
        {L"/UNINSTALL", L"IDS_MAIN_UI_UNINSTALL_TITLE"},
        {L"/SILENT", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.pszArgs));
        CTrace trace;
        CSetupProcess second;
        ASSERT_TRUE(second.Start(SetupOf(L"quiet"), c.pszArgs));
        if (c.pszTitleKey) {
            HWND hBox = WaitForDialog(second.Pid(), texts[c.pszTitleKey], 60000);
            ASSERT_NE(hBox, nullptr) << "no notice titled " << Narrow(texts[c.pszTitleKey]);
            EXPECT_EQ(MessageBoxText(hBox), texts[L"IDS_INSTANCE_EXISTED"]);
            EXPECT_EQ(guidriver::GetControlText(hBox, IDOK), texts[L"IDS_OK"]);
            PostCommand(hBox, IDOK);
        }
        bool bShown = false;
        bool bEnded = guidriver::WaitUntil(
            [&] {
                bShown |= !c.pszTitleKey && HasVisibleArea(second.Pid());
                return second.HasEnded();
            },
            60000);
        ASSERT_TRUE(bEnded) << "the second instance did not end";
        EXPECT_FALSE(bShown) << "a silent second instance showed a window";
        EXPECT_EQ(second.ExitCode(), kExitRunning);
        trace.Poll();
        EXPECT_NE(trace.Find(second.Pid(), "CVantorApp::InitInstance()-Instance has already been existed!"), "<none>");

        // The first one is as it was.
        EXPECT_FALSE(first.HasEnded());
        EXPECT_TRUE(IsWindowVisible(hFirst));
        EXPECT_EQ(guidriver::GetControlText(hFirst, IDC_STATIC_TIP), texts[L"IDS_WELCOME"]);
        EXPECT_TRUE(guidriver::IsControlEnabled(hFirst, IDC_BTN_INSTALL));
    }

    PostCommand(hFirst, IDC_BTN_CANCEL);
    ASSERT_TRUE(first.Wait(60000));
    EXPECT_EQ(first.ExitCode(), kExitCancelled);
    EXPECT_FALSE(FileExists(InstallFolder(kSample)));
}

}  // namespace

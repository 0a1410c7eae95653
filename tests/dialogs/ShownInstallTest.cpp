// An installation as a person makes it, in the system's language (each CTest entry
// runs under another one): the language dialog, the main dialog through Ready,
// Working and Done, and Finish, which starts the installed tool.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "ui/ResourceIds.h"
#include "config/UIConfig.h"
#include "tests/common/TestFiles.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

class ShownInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveInstallation(kSample);
        ClearToolStarts();
    }
    void TearDown() override
    {
        RemoveInstallation(kSample);
        ClearToolStarts();
    }
};

// What the dialog shows at one moment.
struct DialogState {
    std::wstring strTip;
    bool bInstall, bInstallEnabled, bCancel, bFinish, bProgress;
};

DialogState ReadState(HWND hDlg)
{
    return {guidriver::GetControlText(hDlg, IDC_STATIC_TIP), guidriver::IsControlVisible(hDlg, IDC_BTN_INSTALL),
            guidriver::IsControlEnabled(hDlg, IDC_BTN_INSTALL), guidriver::IsControlVisible(hDlg, IDC_BTN_CANCEL),
            guidriver::IsControlVisible(hDlg, IDC_BTN_FINISH), guidriver::IsControlVisible(hDlg, IDC_PROGRESS)};
}

TEST_F(ShownInstall, ReadyWorkingDoneAndFinishInTheSystemLanguage)
{
    int32_t nLanguage = ExpectedLanguage();
    CLanguageTexts texts(nLanguage);
    ASSERT_TRUE(texts.IsLoaded());
    CTrace trace;
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"shown"), L""));

    // The language dialog: the system's language preselected, the texts in it.
    HWND hLang = WaitForDialog(setup.Pid(), texts[L"IDS_UI_TITLE_SELECT_LANG"], 60000);
    ASSERT_NE(hLang, nullptr) << "no language dialog titled " << Narrow(texts[L"IDS_UI_TITLE_SELECT_LANG"]);
    int nPosition = nLanguage == 0 ? 0 : nLanguage == 2 ? 2 : 1;
    EXPECT_EQ(CurrentListEntry(hLang, IDC_COMBO_LANG), nPosition);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDC_STATIC_SELECT_LANG), texts[L"IDS_SELECT_LANG"]);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDOK), texts[L"IDS_OK"]);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDCANCEL), texts[L"IDS_CANCEL"]);

    // Another choice changes the texts at once; choosing the first again brings them back.
    int nOther = (nPosition + 1) % 3;
    CLanguageTexts otherTexts(kLanguageAtPosition[nOther]);
    ChooseListEntry(hLang, IDC_COMBO_LANG, nOther);
    EXPECT_EQ(guidriver::GetText(hLang), otherTexts[L"IDS_UI_TITLE_SELECT_LANG"]);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDC_STATIC_SELECT_LANG), otherTexts[L"IDS_SELECT_LANG"]);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDCANCEL), otherTexts[L"IDS_CANCEL"]);
    ChooseListEntry(hLang, IDC_COMBO_LANG, nPosition);
    EXPECT_EQ(guidriver::GetText(hLang), texts[L"IDS_UI_TITLE_SELECT_LANG"]);
    EXPECT_EQ(guidriver::GetControlText(hLang, IDC_STATIC_SELECT_LANG), texts[L"IDS_SELECT_LANG"]);
    PostCommand(hLang, IDOK);
    // The language dialog's caption is the main dialog's in some languages.
    ASSERT_TRUE(guidriver::WaitForWindowGone(hLang, 30000));

    // Ready.
    HWND hMain = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    ASSERT_NE(hMain, nullptr) << "no main dialog titled " << Narrow(texts[L"IDS_MAIN_UI_INSTALL_TITLE"]);
    DialogState ready = ReadState(hMain);
    EXPECT_EQ(ready.strTip, texts[L"IDS_WELCOME"]);
    EXPECT_TRUE(ready.bInstall && ready.bInstallEnabled && ready.bCancel);
    EXPECT_FALSE(ready.bFinish || ready.bProgress);
    EXPECT_FALSE(guidriver::IsControlVisible(hMain, IDC_BTN_UNINSTALL));
    EXPECT_EQ(guidriver::GetControlText(hMain, IDC_BTN_INSTALL), texts[L"IDS_INSTALL"]);
    EXPECT_EQ(guidriver::GetControlText(hMain, IDC_BTN_CANCEL), texts[L"IDS_CANCEL"]);

    // Install twice, both presses queued before the dialog handles the first.
    PostCommand(hMain, IDC_BTN_INSTALL);
    PostCommand(hMain, IDC_BTN_INSTALL);

    // Working, then Done: every state seen on the way is kept.
    std::vector<DialogState> seen;
    bool bDone = guidriver::WaitUntil(
        [&] {
            DialogState state = ReadState(hMain);
            if (seen.empty() || state.strTip != seen.back().strTip || state.bFinish != seen.back().bFinish)
                seen.push_back(state);
            return state.bFinish;
        },
        180000);
    ASSERT_TRUE(bDone) << "the installation did not reach its end";
    // (The controls are read one after the other: only what stays until the end is
    // checked against the tip.)
    bool bSawWorking = false;
    for (const DialogState& state : seen)
        if (state.strTip == texts[L"IDS_TIP_INSTALLING_PRODUCT"]) {
            bSawWorking = true;
            EXPECT_TRUE(state.bProgress && !state.bInstallEnabled);
        }
    EXPECT_TRUE(bSawWorking) << "the Working tip never showed";

    EXPECT_EQ(guidriver::WaitForControlText(hMain, IDC_STATIC_TIP, texts[L"IDS_INSTALL_OK"], 10000),
              texts[L"IDS_INSTALL_OK"]);
    DialogState done = ReadState(hMain);
    EXPECT_FALSE(done.bInstall || done.bCancel);
    EXPECT_EQ(guidriver::GetControlText(hMain, IDC_BTN_FINISH), texts[L"IDS_FINISH"]);
    trace.Poll();
    EXPECT_EQ(trace.Count(setup.Pid(), "CVantorDlg::OnBtnInstall()"), 2);
    EXPECT_EQ(trace.Count(setup.Pid(), "CVantorDlg::InstallThreadProc()->Worker started"), 1);
    EXPECT_TRUE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));

    // Finish: the installed tool starts in its auto-run mode.
    guidriver::PressButton(hMain, IDC_BTN_FINISH);
    ASSERT_TRUE(setup.Wait(60000)) << "Setup.exe did not end after Finish";
    EXPECT_EQ(setup.ExitCode(), kExitSuccess);
    bool bStarted = guidriver::WaitUntil(
        [] {
            for (const std::string& strLine : ToolStarts())
                if (strLine.find("run mode: AutoRun") != std::string::npos)
                    return true;
            return false;
        },
        30000);
    EXPECT_TRUE(bStarted) << "the tool was not started with /RunMode AutoRun";
}

// The about box and the start-up notices are the program's own texts: they follow the
// language chosen in the language dialog, not the system's.
TEST_F(ShownInstall, AboutBoxSpeaksTheChosenLanguage)
{
    const struct {
        int32_t nLanguage;
        const wchar_t* pszCaption;
        const wchar_t* pszOk;
    } about[3] = {
        {0, L"关于 Vantor", L"确定"},
        {1, L"About Vantor", L"OK"},
        {2, L"關於 Vantor", L"確定"},
    };
    int32_t nSystem = ExpectedLanguage();
    int nPosition = nSystem == 0 ? 0 : nSystem == 2 ? 2 : 1;
    int nChosen = (nPosition + 1) % 3;
    CLanguageTexts texts(nSystem);
    CLanguageTexts chosenTexts(kLanguageAtPosition[nChosen]);
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"shown"), L""));
    HWND hLang = WaitForDialog(setup.Pid(), texts[L"IDS_UI_TITLE_SELECT_LANG"], 60000);
    ASSERT_NE(hLang, nullptr);
    ChooseListEntry(hLang, IDC_COMBO_LANG, nChosen);
    PostCommand(hLang, IDOK);
    ASSERT_TRUE(guidriver::WaitForWindowGone(hLang, 30000));

    HWND hMain = WaitForDialog(setup.Pid(), chosenTexts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    ASSERT_NE(hMain, nullptr);
    HWND hAbout = OpenAboutBox(setup.Pid(), hMain, 30000);
    ASSERT_NE(hAbout, nullptr) << "no about box";
    EXPECT_EQ(guidriver::GetText(hAbout), about[nChosen].pszCaption);
    EXPECT_EQ(guidriver::GetControlText(hAbout, IDOK), about[nChosen].pszOk);
    PostCommand(hAbout, IDOK);
    guidriver::WaitForWindowGone(hAbout, 30000);
    PostCommand(hMain, IDC_BTN_CANCEL);
    EXPECT_TRUE(setup.Wait(60000));
}

// The bare installer carries no package: the notice comes before any language file
// could be loaded, so it speaks the system's language.
TEST_F(ShownInstall, UnpackFailureIsToldInTheSystemLanguage)
{
    const wchar_t* const texts[3] = {L"释放资源失败!!!", L"Failed to unpack the installation package.",
                                     L"釋放資源失敗!!!"};
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(HostPath(VANTOR_DIALOGS_STUB), L""));
    HWND hBox = WaitForDialog(setup.Pid(), L"", 60000);
    ASSERT_NE(hBox, nullptr) << "no notice";
    EXPECT_EQ(MessageBoxText(hBox), texts[ExpectedLanguage()]);
    PostCommand(hBox, IDOK);
    ASSERT_TRUE(setup.Wait(60000));
    EXPECT_EQ(setup.ExitCode(), kExitFailed);
}

// Closing the language dialog ends the run without installing, as a refusal.
TEST_F(ShownInstall, CancelInTheLanguageDialogInstallsNothing)
{
    CLanguageTexts texts(ExpectedLanguage());
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"shown"), L""));
    HWND hLang = WaitForDialog(setup.Pid(), texts[L"IDS_UI_TITLE_SELECT_LANG"], 60000);
    ASSERT_NE(hLang, nullptr);
    PostCommand(hLang, IDCANCEL);
    ASSERT_TRUE(setup.Wait(60000));
    EXPECT_EQ(setup.ExitCode(), kExitCancelled);
    EXPECT_FALSE(FileExists(InstallFolder(kSample)));
}

}  // namespace

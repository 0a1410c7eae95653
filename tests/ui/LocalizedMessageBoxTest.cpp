// The message box with the language file's button texts. The box is modal, so a
// driver thread finds it, reads its buttons and presses one.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "config/UIConfig.h"
#include "framework/Dialog.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/ui/UiTestRes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/LocalizedMessageBox.h"

namespace {
const DWORD kWaitMs = 15000;

// Texts of the fake language file; a key absent here is a failed lookup.
std::map<std::wstring, std::wstring> g_texts;
std::atomic<int> g_nLookups(0);

bool FakeSource(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity)
{
    ++g_nLookups;
    auto it = g_texts.find(pszKey);
    if (it == g_texts.end()) {
        // A failed lookup may leave part of a text in the buffer.
        wcscpy(pszBuffer, L"partial");
        nCapacity = 0;
        return false;
    }
    if (static_cast<int32_t>(it->second.size()) + 1 > nCapacity) {
        nCapacity = 0;
        return false;
    }
    wcscpy(pszBuffer, it->second.c_str());
    return true;
}

class LocalizedMessageBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_texts = {{L"IDS_OK", L"确定"}, {L"IDS_CANCEL", L"取消"}};
        g_nLookups = 0;
        _pfnPrevious = SetLocalizedMessageBoxStringSource(FakeSource);
    }
    void TearDown() override { SetLocalizedMessageBoxStringSource(_pfnPrevious); }

    PFN_UI_STRING_SOURCE _pfnPrevious = nullptr;
};

// What the driver saw on a box, and the box's result.
struct BoxRun {
    bool bFound = false;
    std::map<int, std::wstring> texts;  // button id -> text, for the buttons it has
    int nResult = 0;
};

// Shows a box of uType on this thread; the driver reads its buttons and presses nPress.
BoxRun ShowAndPress(UINT uType, int nPress, const wchar_t* pszCaption = L"Vantor box test")
{
    BoxRun run;
    RunWithDriver([&] { run.nResult = LocalizedMessageBox(nullptr, L"Install again?", pszCaption, uType); },
                  [&] {
                      HWND hBox = guidriver::WaitForTopWindow(L"#32770", pszCaption, kWaitMs, GetCurrentProcessId());
                      if (!hBox || !guidriver::WaitUntil([&] { return IsWindowVisible(hBox) != FALSE; }, kWaitMs))
                          return;
                      run.bFound = true;
                      for (int nID : {IDOK, IDCANCEL, IDYES, IDNO})
                          if (guidriver::HasControl(hBox, nID))
                              run.texts[nID] = guidriver::GetControlText(hBox, nID);
                      guidriver::PressButton(hBox, nPress);
                  });
    return run;
}

// A framework dialog with buttons "Alpha" (IDOK) and "Beta" (IDCANCEL), closed by the driver.
struct DialogRun {
    std::wstring strOk, strCancel;
    INT_PTR nResult = 0;
};

DialogRun ShowTestDialog()
{
    DialogRun run;
    CDialog dlg(IDD_TEST_DIALOG);
    RunWithDriver([&] { run.nResult = dlg.DoModal(); },
                  [&] {
                      HWND hDlg = guidriver::WaitForTopWindow(L"#32770", L"Framework test", kWaitMs,
                                                              GetCurrentProcessId());
                      if (!hDlg || !guidriver::WaitUntil([&] { return IsWindowVisible(hDlg) != FALSE; }, kWaitMs))
                          return;
                      run.strOk = guidriver::GetControlText(hDlg, IDOK);
                      run.strCancel = guidriver::GetControlText(hDlg, IDCANCEL);
                      guidriver::PressButton(hDlg, IDCANCEL);
                  });
    return run;
}
}  // namespace

TEST_F(LocalizedMessageBoxTest, YesNoShowsOkAndCancelTextsAndKeepsItsResults)
{
    BoxRun run = ShowAndPress(MB_YESNO | MB_ICONINFORMATION, IDYES);
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"确定", run.texts[IDYES]);
    EXPECT_EQ(L"取消", run.texts[IDNO]);
    EXPECT_EQ(IDYES, run.nResult);

    run = ShowAndPress(MB_YESNO | MB_ICONINFORMATION, IDNO);
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(IDNO, run.nResult);
}

TEST_F(LocalizedMessageBoxTest, OkAndOkCancelBoxes)
{
    BoxRun run = ShowAndPress(MB_OK, IDOK);
    ASSERT_TRUE(run.bFound);
    ASSERT_EQ(1u, run.texts.size());
    EXPECT_EQ(L"确定", run.texts[IDOK]);
    EXPECT_EQ(IDOK, run.nResult);

    run = ShowAndPress(MB_OKCANCEL | MB_ICONWARNING, IDCANCEL);
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"确定", run.texts[IDOK]);
    EXPECT_EQ(L"取消", run.texts[IDCANCEL]);
    EXPECT_EQ(IDCANCEL, run.nResult);
}

TEST_F(LocalizedMessageBoxTest, MissingKeyLeavesItsButtonsEmpty)
{
    g_texts.erase(L"IDS_CANCEL");
    BoxRun run = ShowAndPress(MB_YESNO, IDNO);
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"确定", run.texts[IDYES]);
    EXPECT_EQ(L"", run.texts[IDNO]);
    EXPECT_EQ(IDNO, run.nResult);

    // A text longer than the 128-character buffer counts as missing.
    g_texts = {{L"IDS_OK", std::wstring(128, L'x')}, {L"IDS_CANCEL", L"取消"}};
    run = ShowAndPress(MB_OKCANCEL, IDOK);
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"", run.texts[IDOK]);
    EXPECT_EQ(L"取消", run.texts[IDCANCEL]);
    EXPECT_EQ(IDOK, run.nResult);
}

TEST_F(LocalizedMessageBoxTest, NoHookRemainsAfterTheBoxCloses)
{
    BoxRun run = ShowAndPress(MB_OK, IDOK);
    ASSERT_TRUE(run.bFound);
    int nLookups = g_nLookups;

    DialogRun dlg = ShowTestDialog();
    EXPECT_EQ(IDCANCEL, dlg.nResult);
    EXPECT_EQ(L"Alpha", dlg.strOk);
    EXPECT_EQ(L"Beta", dlg.strCancel);
    EXPECT_EQ(nLookups, g_nLookups.load());
}

TEST_F(LocalizedMessageBoxTest, BoxThatCannotBeShownLeavesNoHook)
{
    // An owner handle that is no window: the system refuses the box.
    HWND hBogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ffe1234));
    ASSERT_FALSE(IsWindow(hBogus));
    int nResult = 0;
    RunWithDriver([&] { nResult = LocalizedMessageBox(hBogus, L"text", L"Vantor bogus owner", MB_OK); },
                  [&] {
                      // Wine may show the box anyway, without the owner: close it then.
                      HWND hBox = guidriver::WaitForTopWindow(L"#32770", L"Vantor bogus owner", 1000,
                                                              GetCurrentProcessId());
                      if (hBox)
                          guidriver::PressButton(hBox, IDOK);
                  });
    DialogRun dlg = ShowTestDialog();
    EXPECT_EQ(L"Alpha", dlg.strOk);
    EXPECT_EQ(L"Beta", dlg.strCancel);
}

// The real text source: language files signed at build time with the development key.
TEST(LocalizedMessageBoxLanguageFile, TextsComeFromTheLoadedLanguageFile)
{
    wchar_t szFull[MAX_PATH] = {0};
    wchar_t szNoCancel[MAX_PATH] = {0};
    GetFullPathNameW(L"LangFull.ini", MAX_PATH, szFull, nullptr);
    GetFullPathNameW(L"LangNoCancel.ini", MAX_PATH, szNoCancel, nullptr);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(szFull)) << "the build signs LangFull.ini";

    SetLocalizedMessageBoxStringSource(nullptr);
    ASSERT_TRUE(GetUIConfig()->Load(szFull));
    BoxRun run = ShowAndPress(MB_YESNO | MB_ICONINFORMATION, IDYES, L"Vantor language file");
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"确定", run.texts[IDYES]);
    EXPECT_EQ(L"取消", run.texts[IDNO]);
    EXPECT_EQ(IDYES, run.nResult);

    ASSERT_TRUE(GetUIConfig()->Load(szNoCancel));
    run = ShowAndPress(MB_OKCANCEL, IDCANCEL, L"Vantor language file");
    ASSERT_TRUE(run.bFound);
    EXPECT_EQ(L"确定", run.texts[IDOK]);
    EXPECT_EQ(L"", run.texts[IDCANCEL]);
    EXPECT_EQ(IDCANCEL, run.nResult);
}

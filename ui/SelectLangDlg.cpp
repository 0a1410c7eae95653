/*
 * Lets the user choose the installer's language and labels itself from the loaded language file.
 * The list holds the three languages with their LanguageId as item data and starts at the system
 * language. Picking an entry asks the package parser to load that language's file, then relabels
 * the dialog; if the load fails, the list returns to the language still loaded. On creation it may
 * enable the splash, once initialised it shows Splash.bmp from the extract directory, and the
 * splash sees input before the dialog.
 */
#include "ui/SelectLangDlg.h"

#include <string>

#include "ui/ResourceIds.h"
#include "config/UIConfig.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "ui/SplashWnd.h"

IMPLEMENT_DYNAMIC(CSelectLangDlg, CDialog)

namespace {
// Fixed texts: each entry names its language in that language.
const struct {
    const wchar_t* pszText;
    int32_t nLanguageId;
} kLanguages[] = {
    {L"简体中文", 0},
    {L"English", 1},
    {L"繁體中文", 2},
};
const UINT kSplashTimeMs = 3000;

std::wstring LoadText(const wchar_t* pszKey)
{
    wchar_t szText[512] = {0};
    int32_t nCapacity = 512;
    // A failed lookup may leave part of a text behind; clearing it gives an empty label instead.
    if (!GetUIConfig()->GetString(pszKey, szText, nCapacity))
        szText[0] = L'\0';
    return szText;
}
}  // namespace

CSelectLangDlg::CSelectLangDlg(CWnd* pParent) : CDialog(IDD_SELECT_LANG, pParent)
{
}

int CSelectLangDlg::PositionOfLanguage(int32_t nLanguageId)
{
    // Rows follow kLanguages: 0 and 2 keep their own rows, and every other id falls to English at
    // row 1, so this must change with that table's order.
    return nLanguageId == 0 ? 0 : nLanguageId == 2 ? 2 : 1;
}

void CSelectLangDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBO_LANG, _comboLang);
}

int CSelectLangDlg::OnCreate(LPCREATESTRUCTW pCreate)
{
    if (CDialog::OnCreate(pCreate) == -1)
        return -1;
    int32_t nSplash = 1;
    // nSplash starts at 1 for the case where the constant is not read; only the value 1 enables
    // the splash.
    GetUIConfig()->GetConst(L"Splash", nSplash, 1);
    if (nSplash == 1)
        CSplashWnd::EnableSplash(1);
    return 0;
}

BOOL CSelectLangDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    for (const auto& language : kLanguages) {
        int nIndex = _comboLang.AddString(language.pszText);
        if (nIndex >= 0)
            _comboLang.SetItemData(nIndex, static_cast<DWORD_PTR>(language.nLanguageId));
    }
    // Only shown: the language loaded at start-up stays until the user changes it.
    int32_t nLanguageId = 1;
    GetSystemLanguageId(&nLanguageId);
    _comboLang.SetCurSel(PositionOfLanguage(nLanguageId));

    SetTexts();
    CenterWindow();  // the template places it at the screen's corner; the splash centres on it

    CStringW strDir;
    GetPackageParser()->GetExtractDir(strDir);
    // Without an extract directory there is no Splash.bmp to show, so the dialog opens without a
    // splash.
    if (!strDir.IsEmpty())
        CSplashWnd::ShowSplash(kSplashTimeMs, strDir + L"Splash.bmp", this);
    return TRUE;
}

void CSelectLangDlg::SetTexts()
{
    SetWindowText(LoadText(L"IDS_UI_TITLE_SELECT_LANG").c_str());
    SetDlgItemText(IDOK, LoadText(L"IDS_OK").c_str());
    SetDlgItemText(IDCANCEL, LoadText(L"IDS_CANCEL").c_str());
    SetDlgItemText(IDC_STATIC_SELECT_LANG, LoadText(L"IDS_SELECT_LANG").c_str());
}

BOOL CSelectLangDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Selection changes are handled here; other commands, OK and Cancel among them, go on to
    // CDialog.
    if (LOWORD(wParam) == IDC_COMBO_LANG && HIWORD(wParam) == CBN_SELCHANGE) {
        OnSelChangeLanguage();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CSelectLangDlg::OnSelChangeLanguage()
{
    int nIndex = _comboLang.GetCurSel();
    if (nIndex < 0)
        return;
    int32_t nLanguageId = static_cast<int32_t>(_comboLang.GetItemData(nIndex));
    if (!GetPackageParser()->GetInstallCfgFile(nLanguageId)) {
        // The language in force stayed loaded: the list shows that one again.
        int32_t nLoaded = 0;
        GetPackageParser()->GetLanguage(nLoaded);
        OVLOG(OV_LOG_ERROR, "CSelectLangDlg::OnSelChangeLanguage()->Language %d could not be loaded; %d stays.",
              nLanguageId, nLoaded);
        // Reselects by item data rather than PositionOfLanguage, matching whatever the list holds;
        // an id not in the list leaves the selection as the user left it.
        for (int i = 0; i < _comboLang.GetCount(); ++i)
            if (static_cast<int32_t>(_comboLang.GetItemData(i)) == nLoaded)
                _comboLang.SetCurSel(i);
    }
    // Relabels in either case, since a successful load changes what LoadText returns.
    SetTexts();
}

BOOL CSelectLangDlg::PreTranslateMessage(MSG* pMsg)
{
    // The splash sees each message first and can consume it, in which case the dialog never gets
    // it.
    if (CSplashWnd::FilterSplashInput(pMsg))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

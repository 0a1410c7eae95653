#include "ui/AboutDlg.h"

#include "ui/ResourceIds.h"
#include "ui/ProgramTexts.h"

IMPLEMENT_DYNAMIC(CAboutDlg, CDialog)

CAboutDlg::CAboutDlg(int32_t nLanguageId, CWnd* pParent) : CDialog(IDD_ABOUTBOX, pParent), _nLanguageId(nLanguageId)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The template's texts are placeholders: the box speaks the language in force,
    // which the resources cannot know.
    SetWindowText(ProgramText(TextAboutCaption, _nLanguageId));
    SetDlgItemText(IDC_ABOUT_VERSION, ProgramText(TextAboutVersion, _nLanguageId));
    SetDlgItemText(IDC_ABOUT_DESCRIPTION, ProgramText(TextAboutDescription, _nLanguageId));
    SetDlgItemText(IDOK, ProgramText(TextAboutOk, _nLanguageId));
    return TRUE;
}

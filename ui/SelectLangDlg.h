// The language choice before an interactive installation: Simplified Chinese,
// English or Traditional Chinese in a drop-down list. A new choice is applied at
// once (the dialog's own texts change with it); the splash picture is shown over it.
#pragma once

#include <stdint.h>

#include "framework/ComboBox.h"
#include "framework/Dialog.h"

class CSelectLangDlg : public CDialog {
    DECLARE_DYNAMIC(CSelectLangDlg)

public:
    explicit CSelectLangDlg(CWnd* pParent = nullptr);

    // The list position preselected for a LanguageId: 0 for 0, 2 for 2, 1 for any other.
    static int PositionOfLanguage(int32_t nLanguageId);

protected:
    int OnCreate(LPCREATESTRUCTW pCreate) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void OnSelChangeLanguage();

private:
    // Caption, label and buttons from the language loaded now.
    void SetTexts();

    CComboBox _comboLang;
};

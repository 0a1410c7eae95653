// The about box, opened from the main dialog's system menu. Its texts are the
// program's own (ProgramText), in the language the box is made with.
#pragma once

#include <stdint.h>

#include "framework/Dialog.h"

class CAboutDlg : public CDialog {
    DECLARE_DYNAMIC(CAboutDlg)

public:
    // nLanguageId: a LanguageId; 0 and 2 give the Chinese texts, others English.
    explicit CAboutDlg(int32_t nLanguageId, CWnd* pParent = nullptr);

protected:
    BOOL OnInitDialog() override;

private:
    int32_t _nLanguageId;
};

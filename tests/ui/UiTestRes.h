// Identifiers of the test dialog.
#pragma once

#define IDD_TEST_DIALOG 200
#define IDC_TEST_LABEL 2001
#define IDC_TEST_PROGRESS 2002
#define IDC_TEST_COMBO 2003

// Resource ids of Ostrevane, named once, grouped by what they belong to.
#pragma once

// Icon
#define IDI_MAIN 128

// Main dialog
#define IDD_MAIN 102
#define IDC_EXIT 1000
#define IDC_LIST_INVALID 1001
#define IDC_LIST_VALID 1002
#define IDC_SCAN 1003
#define IDC_RESTORE 1004
#define IDC_LABEL -1

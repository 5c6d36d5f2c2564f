// Resource and control ids of the window interface (used by sondrel.rc and
// by the window code; the numbers are part of the program's interface, the
// test driver reaches the controls by them).
#pragma once

#define IDB_PICTURE 1112
#define IDM_MAIN 1113
#define IDD_MAIN 1117
#define IDD_LIST_JAPANESE 1130
#define IDD_LIST_ENGLISH 1131
#define IDC_TOOLBAR_SUB 1132
#define IDC_TOOLBAR_MAIN 1133
#define IDC_PANEL 1134
#define IDC_CANVAS 1135
#define IDC_LIST_UNIQ 1108
#define IDC_LIST_REFINE 1109
#define IDC_LIST_CLEAR 1110
#define IDC_LIST_DOC 1111
#define IDC_LIST_BOX 1151
#define IDC_TIME_BAR 1169
#define IDC_VOLUME_BAR 1170
#define IDI_SONDREL 1171
#define IDB_TOOLBAR_MAIN 1172
#define IDB_TOOLBAR_SUB 1173

// Menu 1113
#define IDM_OPEN_FILE 1152
#define IDM_OPEN_DIRECTORY 1153
#define IDM_LOAD_PLAYLIST 1154
#define IDM_SAVE_PLAYLIST 1155
#define IDM_EXIT 1156
#define IDM_LOAD_INI 1157
#define IDM_SAVE_INI 1158
#define IDM_LIST 1159
#define IDM_TRACER 1160
#define IDM_DOCUMENT 1161
#define IDM_WRD 1162
#define IDM_SPECTROGRAM 1163
#define IDM_CONSOLE 1164
#define IDM_DEBUG 1165
#define IDM_TOPIC 1166
#define IDM_HELP 1167
#define IDM_VERSION 1168
#define IDM_PREFERENCE 1175

// Tool bar buttons (also the system menu items)
#define IDB_STOP 2501
#define IDB_PAUSE 2502
#define IDB_PREV 2503
#define IDB_FORWARD 2504
#define IDB_PLAY 2505
#define IDB_BACK 2506
#define IDB_NEXT 2507
#define IDB_WND_CONSOLE 2511
#define IDB_WND_LIST 2512
#define IDB_WND_TRACER 2513
#define IDB_WND_DOC 2514
#define IDB_WND_WRD 2515
#define IDB_WND_SPECTROGRAM 2516

// Canvas menu
#define IDM_CANVAS_SLEEP 2321
#define IDM_CANVAS_REDRAW 2324
#define IDM_CANVAS_MAP16 2325
#define IDM_CANVAS_MAP32 2326
#define IDM_CANVAS_KEYBOARD_A 2327
#define IDM_CANVAS_KEYBOARD_B 2328

// List window menu
#define IDM_LIST_REMOVE 4101
#define IDM_LIST_PLAY 4102
#define IDM_LIST_FONT 4106

// Sub-windows: the console, the document window, the tracer, wrd tracer
// and sound spectrogram windows, the debug window (a resource only).
#define IDD_DEBUG 1119
#define IDD_CONSOLE_JAPANESE 1124
#define IDD_CONSOLE_ENGLISH 1125
#define IDD_TRACER 1126
#define IDD_DOC_JAPANESE 1127
#define IDD_DOC_ENGLISH 1128
#define IDD_WRD 1141
#define IDD_SOUND_SPEC 1142
#define IDC_DOC_TITLE 1118
#define IDC_VERBOSITY_DOWN 1136
#define IDC_VERBOSITY_UP 1137
#define IDC_VERBOSITY_EDIT 1138
#define IDC_VERBOSITY_SET 1139
#define IDC_SUBWINDOW_TEXT 1140
#define IDC_FLUSH 1143
#define IDC_CLEAR 1144
#define IDC_DOC_BACK 1145
#define IDC_DOC_FORWARD 1146
#define IDC_VALID 1147
#define IDC_VALID_WRD 1149
#define IDC_DOC_NAME 1150
#define IDM_DOC_FONT 4232
// The debug window's own buttons (private ids).
#define IDC_DEBUG_EXIT 4251
#define IDC_DEBUG_EXIT_PROCESS 4252
#define IDC_DEBUG_HEAPS 4253
#define IDC_DEBUG_VARIABLES 4254
// The main dialog's "apply the working settings", what the preference
// sheet's OK and Apply do (private id).
#define IDM_APPLY_SETTINGS 4260

// The preference sheet (ids shared with the portable page tables)
#include "../preference_ids.h"

// The WRD command codes: what the script reader writes into the channel
// byte of ME_WRD events and what a tracer's apply receives.  Kept apart
// from wrd_tracer.h, which every unit sees through the player context.
#pragma once

enum {
  WRD_TEXT = 3,
  WRD_COLOR = 5,
  WRD_END = 6,
  WRD_ESC = 7,
  WRD_EXEC = 8,
  WRD_FADE = 9,
  WRD_GCIRCLE = 10,
  WRD_GCLS = 11,
  WRD_GINIT = 12,
  WRD_GLINE = 13,
  WRD_GMODE = 14,
  WRD_GMOVE = 15,
  WRD_GON = 16,
  WRD_GSCREEN = 17,
  WRD_INKEY = 18,
  WRD_LOCATE = 19,
  WRD_LOOP = 20,
  WRD_MAG = 21,
  WRD_MIDI = 22,
  WRD_OFFSET = 23,
  WRD_PAL = 24,
  WRD_PALCHG = 25,
  WRD_PALREV = 26,
  WRD_PATH = 27,
  WRD_PLOAD = 28,
  WRD_REM = 29,
  WRD_REMARK = 30,
  WRD_REST = 31,
  WRD_SCREEN = 32,
  WRD_SCROLL = 33,
  WRD_STARTUP = 34,
  WRD_STOP = 35,
  WRD_TCLS = 36,
  WRD_TON = 37,
  WRD_WAIT = 38,
  WRD_WMODE = 39,
  // The caret commands.
  WRD_EFONTM = 40,
  WRD_EFONTP = 41,
  WRD_EFONTR = 42,
  WRD_EGSC = 43,
  WRD_ELINE = 44,
  WRD_EPAL = 45,
  WRD_EREGSAVE = 46,
  WRD_ESCROLL = 47,
  WRD_ETEXTDOT = 48,
  WRD_ETMODE = 49,
  WRD_ETSCRL = 50,
  WRD_EVCOPY = 51,
  WRD_EVSGE = 52,
  WRD_EVSRES = 53,
  WRD_EXCOPY = 54,
  // Written by the reader without a command name.
  WRD_ARG = 55,
  WRD_FADESTEP = 56,
  WRD_INKEY_END = 57,
  WRD_LINE_END = 58,
  // Sent to the tracer only.
  WRD_MAG_PRELOAD = 59,
  WRD_PLOAD_PRELOAD = 60,
  WRD_SKIP_START = '=',  // 61
  WRD_SKIP_END = '>',    // 62
};

// The value that stands for an omitted one.
inline constexpr int WRD_NO_VALUE = 0x7FFF;

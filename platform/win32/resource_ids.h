#pragma once
// Resource identifiers shared by assets/tunnix.rc and the Win32 runtime. Plain #defines:
// the resource compiler reads this file too.

// The first icon resource is the program file's icon; the dialog and its picture use it too.
#define TUNNIX_IDI_PROGRAM 1
// The frame sheet: the complete BMP file, as RCDATA.
#define TUNNIX_IDR_FRAME_SHEET 1
// String 1 is the name Windows' screen-saver list shows.
#define TUNNIX_IDS_DESCRIPTION 1

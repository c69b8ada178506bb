// Image lists: equally sized images, each with a one-bit mask, stored at the list's depth.
//
// Promises: positions are 0-based; the depth flags ILC_COLOR4/8/16/24/32 are honoured
// (ILC_COLOR and ILC_COLORDDB mean the screen's depth at creation time); an exchange of two
// images moves no pixels; lists may hold far more than 32767 images. Every call rejects a
// handle that is not a live image list with its failure result. ImageList_Create refuses
// (returns 0) cx or cy outside 1 .. 32767, cells above 2^24 pixels, unknown depth bits and
// negative counts. Pixel-exact rules of adding and drawing: image_list.cpp.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);  // index -1 appends
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_Remove(HIMAGELIST list, int index);  // -1 removes every image
BOOL ImageList_Copy(HIMAGELIST dst, int iDst, HIMAGELIST src, int iSrc, UINT flags);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy,
                      COLORREF bk, COLORREF fg, UINT style);
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

namespace platform {
// The bytes a list holds for its images: cell storage, masks and its tables; 0 for a
// handle that is no image list.
std::uint64_t ImageListStorageBytes(HIMAGELIST list);
}  // namespace platform

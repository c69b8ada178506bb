// Icons and cursors: a colour bitmap and a mask (or a 32-bit bitmap with alpha), and for
// a cursor its hot spot. Icons and cursors are separate kinds: DestroyIcon refuses a cursor
// and DestroyCursor an icon; the image-list and drawing calls take both.
//
// An icon keeps a copy of its pictures: the colour (XOR) image and the AND mask, where a
// white mask pixel lets the screen show through. Without a colour bitmap the mask is twice
// as high: its top half is the AND mask and its bottom half the black-and-white image. A
// 32-bit colour image with any non-zero alpha is drawn alpha-blended and its mask ignored.
// Drawing scales with nearest neighbour; DrawIconEx ignores its step and flicker brush.
#pragma once

#include <corvane/platform/wintypes.h>

namespace platform {

HICON CreateIconIndirect(const ICONINFO* info);  // fIcon FALSE makes a cursor
BOOL GetIconInfo(HICON icon, ICONINFO* info);    // the bitmaps returned are new and the caller's
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
// Icons and cursors (DST_ICON) only, normal (DSS_NORMAL) or embossed (DSS_DISABLED): the
// shape - pixels that do not come out white when the icon is drawn on white - in
// COLOR_3DHIGHLIGHT one pixel down and right, then in COLOR_BTNSHADOW on top. Other data
// kinds and states give FALSE. cx or cy 0 is the icon's own size.
BOOL DrawStateA(HDC hdc, HBRUSH brush, const void* outputFunc, LPARAM data, WPARAM wdata,
                int x, int y, int cx, int cy, UINT flags);

// Size of an icon's or cursor's picture; false for any other handle.
bool IconSize(HICON icon, int* cx, int* cy);

}  // namespace platform

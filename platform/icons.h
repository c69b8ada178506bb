// Icons and cursors: a colour bitmap and a mask (or a 32-bit bitmap with alpha), and for
// a cursor its hot spot. Icons and cursors are separate kinds: DestroyIcon refuses a cursor
// and DestroyCursor an icon; the image-list and drawing calls take both.
#pragma once

#include "platform/wintypes.h"

HICON CreateIconIndirect(const ICONINFO* info);  // fIcon FALSE makes a cursor
BOOL GetIconInfo(HICON icon, ICONINFO* info);    // the bitmaps returned are new and the caller's
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
BOOL DrawStateA(HDC hdc, HBRUSH brush, const void* outputFunc, LPARAM data, WPARAM wdata,
                int x, int y, int cx, int cy, UINT flags);

namespace platform {
// Size of an icon's or cursor's picture; false for any other handle.
bool IconSize(HICON icon, int* cx, int* cy);
}  // namespace platform

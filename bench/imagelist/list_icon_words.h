// A list's image as straight-alpha words 0xAARRGGBB, for the benchmarks that hold our
// images against a peer's before timing them.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>

#include <cstdint>
#include <vector>

// `position` counts from 1; empty for a position that names no image.
inline std::vector<std::uint32_t> ListIconWords(const cCRVNImageList& list, int position) {
    using namespace platform;
    std::vector<std::uint32_t> out;
    const HICON icon = list.ItemCopyOfIcon(host::Variant(position));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    DestroyIcon(icon);
    BitmapPixels px;
    if (ReadBitmap(info.hbmColor, px)) out = px.bgra;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return out;
}

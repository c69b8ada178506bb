// How the whole-load fuzz target reads its input, shared with the unit test that replays
// its regressions: the first byte picks the type, the size and the flags, the rest is
// the file. Returns the handle made (0 if none) and its type.
#pragma once

#include "platform/files/load_image.h"

#include <cstddef>
#include <cstdint>

inline platform::HANDLE32 LoadFuzzInput(const std::uint8_t* data, std::size_t size, platform::UINT* type) {
    *type = platform::IMAGE_BITMAP;
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    *type = pick % 3;
    const int side = (pick >> 2) & 1 ? 24 : 0;
    platform::UINT flags = platform::LR_DEFAULTCOLOR;
    if (pick & 0x10) flags |= platform::LR_LOADMAP3DCOLORS;
    if (pick & 0x20) flags |= platform::LR_CREATEDIBSECTION;
    if (pick & 0x40) flags |= platform::LR_DEFAULTSIZE;
    if (pick & 0x80) flags |= platform::LR_MONOCHROME;
    return platform::LoadImageFromMemory(data + 1, size - 1, *type, side, side, flags);
}

// Read-only access to a bitmap's own pixels, so that a toolkit can show a bitmap or a
// device context's surface without copying it.
//
// Promises: every bitmap keeps its pixels as bgra8888 words (0xAARRGGBB), rows top-down and
// unpadded, whatever its depth (already the nearest colour the depth holds; alpha is 0
// below 32 bits). The memory stays where it is for the bitmap's whole life and shows every
// later drawing into it; it is gone once the bitmap is deleted. (A bitmap that keeps a
// file's palette indices gets its words when it is first viewed; false when there is no
// memory for them.)
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstdint>

namespace platform {

struct BitmapMemory {
    const std::uint32_t* bgra = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// False (and `out` untouched) for a handle that is no bitmap.
bool ViewBitmapMemory(HBITMAP bitmap, BitmapMemory& out);

}  // namespace platform

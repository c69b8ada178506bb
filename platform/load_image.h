// LoadImageA: bitmaps, icons and cursors from files (LR_LOADFROMFILE), from a module's
// resources by numeric ID, and with module 0 plus LR_COPYRETURNORG from the small set of
// predefined system images. The name is UTF-8; a backslash in it separates folders.
// A failed load returns 0. The handle returned is the caller's.
#pragma once

#include "platform/dib.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// For a resource ID, pass MAKEINTRESOURCEA(id) as the name: an ID rides in the pointer's
// value, below 0x10000, where no real text can live.
inline const char* MAKEINTRESOURCEA(UINT id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id & 0xFFFFu));
}
inline bool IS_INTRESOURCE(const char* name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

HANDLE32 LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);

namespace platform {
// The same load from bytes in memory, as a file of that content would load.
HANDLE32 LoadImageFromMemory(const std::uint8_t* data, std::size_t size, UINT type, int cx,
                             int cy, UINT flags);

// A path as the program builds it (folder + "\\name") in this system's form: each
// backslash becomes a folder separator.
std::string NativePath(const char* path);

// An icon (or cursor) of a decoded picture, fitted to cx x cy (0 keeps that side), with
// LR_LOADMAP3DCOLORS and LR_DEFAULTSIZE applied; 0 on failure. Alpha is kept when the
// picture has it; otherwise the mask decides what shows.
HICON MakeIconFromImage(DecodedImage& img, bool cursor, int hotX, int hotY, int cx, int cy,
                        UINT flags);
}  // namespace platform

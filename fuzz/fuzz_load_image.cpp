// LoadImageA as a whole, from memory: the first byte picks the type, the size and the
// flags, the rest is the file. Every handle made is destroyed again.
#include "platform/diagnostics.h"
#include "platform/gdi.h"
#include "platform/icons.h"
#include "platform/load_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const UINT type = pick % 3;
    const int side = (pick >> 2) & 1 ? 24 : 0;
    UINT flags = LR_DEFAULTCOLOR;
    if (pick & 0x10) flags |= LR_LOADMAP3DCOLORS;
    if (pick & 0x20) flags |= LR_CREATEDIBSECTION;
    if (pick & 0x40) flags |= LR_DEFAULTSIZE;
    if (pick & 0x80) flags |= LR_MONOCHROME;
    const HANDLE32 h = platform::LoadImageFromMemory(data + 1, size - 1, type, side, side, flags);
    if (!h) return 0;
    if (type == IMAGE_BITMAP) DeleteObject(h);
    else if (type == IMAGE_ICON) DestroyIcon(h);
    else DestroyCursor(h);
    if (platform::LiveObjectsTotal() != 0) __builtin_trap();  // a load leaked a handle
    return 0;
}

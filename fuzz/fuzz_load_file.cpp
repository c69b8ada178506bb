// LoadImageA of a bitmap file - whose uncompressed rows are read from the file a band at a
// time - against the same bytes loaded from memory, which are decoded whole: both must load
// or fail alike and give the same bitmap. The first byte picks the size and the flags, the
// rest is the file, held in memory under a file name. Every handle made is destroyed again.
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include "platform/files/load_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace platform;

namespace {

bool SameBitmap(HBITMAP a, HBITMAP b) {
    platform::BitmapPixels pa, pb;
    if (!platform::ReadBitmap(a, pa) || !platform::ReadBitmap(b, pb)) return false;
    return pa.width == pb.width && pa.height == pb.height && pa.bitsPerPixel == pb.bitsPerPixel &&
           pa.bgra == pb.bgra && pa.palette == pb.palette;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz_load_file", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (size < 1 || fd < 0) return 0;
    const std::uint8_t pick = data[0];
    const int side = pick & 1 ? 24 : 0;
    UINT flags = LR_DEFAULTCOLOR;
    if (pick & 0x02) flags |= LR_CREATEDIBSECTION;
    if (pick & 0x04) flags |= LR_MONOCHROME;
    if (pick & 0x08) flags |= LR_LOADMAP3DCOLORS;
    if (pick & 0x10) flags |= LR_LOADTRANSPARENT;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data + 1, size - 1, 0) != ssize_t(size - 1)) return 0;

    const HBITMAP fromFile = LoadImageA(0, path.c_str(), IMAGE_BITMAP, side, side, LR_LOADFROMFILE | flags);
    const HBITMAP fromMemory = platform::LoadImageFromMemory(data + 1, size - 1, IMAGE_BITMAP, side, side, flags);
    if (!fromFile != !fromMemory) __builtin_trap();  // one way loads, the other does not
    if (fromFile && !SameBitmap(fromFile, fromMemory)) __builtin_trap();
    DeleteObject(fromFile);
    DeleteObject(fromMemory);
    if (platform::LiveObjectsTotal() != 0) __builtin_trap();  // a load leaked a handle
    return 0;
}

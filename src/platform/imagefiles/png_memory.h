// The hooks every libpng structure of platform/ is made with. libpng's memory comes through
// the same allocator as the rest of the program (so that an allocation limit covers it),
// and a refusal is remembered: libpng reports it as an error like any other, and the
// caller must tell "out of memory" from corrupt data. Warnings are dropped, and an error
// jumps back to the caller's setjmp, so that libpng never prints or aborts; its message
// is kept as the failure's reason.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <png.h>

namespace platform {

// Passed as the structure's memory pointer.
struct PngMemory {
    bool exhausted = false;
};

png_voidp PngAllocate(png_structp png, png_alloc_size_t size);
void PngRelease(png_structp png, png_voidp p);
void PngWarning(png_structp png, png_const_charp message);
[[noreturn]] void PngError(png_structp png, png_const_charp message);
// The message of this thread's latest libpng error ("IDAT: CRC error"), kept until its
// next one: libpng builds many in a buffer of its own that is gone once the error has
// jumped back, and a failure's reason is a text that must outlive the call.
const char* LastPngMessage();

}  // namespace platform

/*
 * Hooks that give libpng its memory and take its errors: a refused allocation sets the flag in the
 * caller's PngMemory, and an error's text is kept in a per-thread buffer.
 */
#include "platform/imagefiles/png_memory.h"

#include <cstring>
#include <new>

namespace platform {

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
    void* p = ::operator new(size, std::nothrow);
    if (!p) static_cast<PngMemory*>(png_get_mem_ptr(png))->exhausted = true;
    return p;
}

void PngRelease(png_structp, png_voidp p) { ::operator delete(p); }

void PngWarning(png_structp, png_const_charp) {}

namespace {

thread_local char lastMessage[96] = "";

}  // namespace

void PngError(png_structp png, png_const_charp message) {
    // Copied before the jump, cut to 95 characters.
    std::strncpy(lastMessage, message ? message : "", sizeof lastMessage - 1);
    lastMessage[sizeof lastMessage - 1] = 0;
    png_longjmp(png, 1);
}

const char* LastPngMessage() { return lastMessage; }

}  // namespace platform

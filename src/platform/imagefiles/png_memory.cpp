#include "platform/imagefiles/png_memory.h"

#include <new>

namespace platform {

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
    void* p = ::operator new(size, std::nothrow);
    if (!p) static_cast<PngMemory*>(png_get_mem_ptr(png))->exhausted = true;
    return p;
}

void PngRelease(png_structp, png_voidp p) { ::operator delete(p); }

void PngWarning(png_structp, png_const_charp) {}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace platform

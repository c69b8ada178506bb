/*
 * Gives direct access to a bitmap's own pixel words, not a copy.
 */
#include <corvane/platform/bitmap_memory.h>

#include "platform/gdi/objects.h"

namespace platform {

bool ViewBitmapMemory(HBITMAP bitmap, BitmapMemory& out) {
    const handles::Pin pin;
    BitmapObject* b = gdi::FindBitmap(bitmap);
    // An indexed bitmap has no words until Expand makes them, which fails when memory runs out.
    if (!b || !b->Expand()) return false;
    out = {b->pixels.data(), b->width, b->height, b->bitsPerPixel};
    return true;
}

}  // namespace platform

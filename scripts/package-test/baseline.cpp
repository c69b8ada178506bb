// The baseline of the consumer's resident size: a C++ program that links libpng alone (what
// the library itself needs of a picture library) and makes one of its structures.
#include "resident.h"

#include <png.h>

int main() {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return 1;
    png_destroy_write_struct(&png, nullptr);
    std::printf("peak resident: %ld KiB\n", resident::PeakKiB());
    return 0;
}

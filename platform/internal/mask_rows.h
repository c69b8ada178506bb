// Row kernels for image-list drawing: a rectangle of a bgr888 cell with a one-bit mask onto
// bgra8888 words, the hot path of drawing 24-bit images onto 24- and 32-bit bitmaps; and a
// rectangle of a 32-bit cell with straight alpha over bgra8888 words. Uses AVX2 (or SSSE3
// for the masked copy) when the processor has them, plain code otherwise; all give the
// same result.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "platform/internal/ is for platform/ and its own tests only"
#endif

#include <cstddef>
#include <cstdint>

namespace platform::rows {

enum class Colour { Copy, Blend50 };

struct MaskedCopy {
    std::uint32_t* out;        // first word written
    std::size_t outStride;     // words per row
    const std::uint8_t* bgr;   // first cell pixel read
    std::size_t bgrStride;     // bytes per row
    const std::uint8_t* mask;  // mask row of the first row
    std::size_t maskStride;    // bytes per mask row
    int bit0;                  // mask bit of the first pixel in each row (least significant first)
    int width;
    int height;
    Colour colour;
    std::uint32_t fg;  // bgra8888, for Blend50
    bool fillBk;
    std::uint32_t bk;  // bgra8888, for masked pixels when fillBk
};

// Each pixel whose mask bit is set becomes the cell's colour (alpha 0), for Blend50 per
// channel floor((colour + fg) / 2); each other pixel becomes bk when fillBk, else stays.
// The kernel may read up to 16 bytes past a row's last pixel, 4 bytes before its first and
// 1 byte past its last mask byte, so cell storage must be padded that much.
void Run(const MaskedCopy& job);

// The same with a chosen kernel, so that tests can hold each against the plain one; false
// (and nothing done) when this processor lacks it.
enum class Kernel { Plain, Ssse3, Avx2 };
bool RunWith(Kernel kernel, const MaskedCopy& job);

struct AlphaOver {
    std::uint32_t* out;           // first word written
    std::size_t outStride;        // words per row
    const std::uint8_t* bgra;     // first cell pixel read, four bytes B, G, R, A
    std::size_t bgraStride;       // bytes per row
    int width;
    int height;
    bool clearAlpha;  // the target keeps no alpha (24 bits): results get alpha 0
};

// Each pixel whose alpha a is not 0 becomes the straight-alpha source over the word there,
// as pixel::over_bgra8888 rounds it; pixels of alpha 0 stay as they are.
void Run(const AlphaOver& job);
// The Ssse3 kernel does not exist for this job: false.
bool RunWith(Kernel kernel, const AlphaOver& job);

}  // namespace platform::rows

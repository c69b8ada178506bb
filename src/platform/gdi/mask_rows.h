// Row kernels for image lists: a rectangle of a bgr888 cell with a one-bit mask onto
// bgra8888 words, the hot path of drawing 24-bit images onto 24- and 32-bit bitmaps; a
// rectangle of a 32-bit cell with straight alpha over bgra8888 words, helped by the classes
// of its groups of pixels kept beside the cell; and a row of bgra8888 words cut into a
// bgr888 cell row and its mask by a colour key, the hot path of adding to 24-bit lists. Uses
// AVX-512 (its masked stores, for the masked copy), AVX2 or SSSE3 (the masked copy and the
// cut) when the processor has them, plain code otherwise; all give the same result.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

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
enum class Kernel { Plain, Ssse3, Avx2, Avx512 };
bool RunWith(Kernel kernel, const MaskedCopy& job);

struct KeyedCut {
    const std::uint32_t* src;  // the first row's words, bgra8888
    std::size_t srcStride;     // words per row
    std::uint8_t* bgr;         // the cell's first row: 3 * width bytes a row, no gap
    std::uint8_t* mask;        // its mask rows: (width + 7) / 8 bytes a row, no gap, least
                               // significant bit first
    int width;
    int height;
    std::uint32_t key;  // bgra8888: a pixel of this colour (alpha aside) is transparent
    bool none;          // no colour is transparent
    bool masked;        // false: the list keeps no mask, and every pixel counts as opaque
};

// An opaque pixel stores its colour and sets its mask bit; a transparent one stores black
// and clears it; the last mask byte's bits past each row are clear. Writes nothing else.
void Run(const KeyedCut& job);
bool RunWith(Kernel kernel, const KeyedCut& job);

// What a 32-bit cell's alpha makes of each group of eight pixels from a row's start: all
// of them transparent (nothing to draw), all opaque (a copy) or mixed (a blend). Kept beside
// a cell, it spares a draw the two tests a group and most of their mispredicted branches.
// Stored as runs, a byte each: kind in the top two bits, 1 .. 63 groups in the rest; each
// row's runs cover its whole groups (width / 8), a row's last pixels short of a group none.
enum class GroupKind : std::uint8_t { Transparent = 0, Opaque = 1, Mixed = 2 };
std::vector<std::uint8_t> AlphaGroupRuns(const std::uint8_t* bgra, std::size_t bgraStride, int width,
                                         int height);

// A job's view of its cell's runs: null runs, or a job that does not start at a group's
// first pixel, and each group is tested as it is drawn.
struct GroupRuns {
    const std::uint8_t* runs;  // AlphaGroupRuns of the whole cell
    int rowGroups;             // whole groups in a row of the cell
    int firstRow;              // the job's first row in the cell
    int firstGroup;            // the job's first pixel is this group's first
};

struct AlphaOver {
    std::uint32_t* out;           // first word written
    std::size_t outStride;        // words per row
    const std::uint8_t* bgra;     // first cell pixel read, four bytes B, G, R, A
    std::size_t bgraStride;       // bytes per row
    int width;
    int height;
    bool clearAlpha;  // the target keeps no alpha (24 bits): results get alpha 0
    GroupRuns groups;  // runs of the same pixels, or null ones
};

// Each pixel whose alpha a is not 0 becomes the straight-alpha source over the word there,
// as pixel::over_bgra8888 rounds it; pixels of alpha 0 stay as they are. The runs, when
// given, must be those of the pixels read: they change no result, only the work.
void Run(const AlphaOver& job);
// The Ssse3 kernel does not exist for this job: false.
bool RunWith(Kernel kernel, const AlphaOver& job);

}  // namespace platform::rows

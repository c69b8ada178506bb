// The nearest colour of a palette, and quantising many pixels to one depth: the one place
// that graphics and file writers look colours up.
//
// The nearest entry is the first at the smallest squared RGB distance (alpha is not
// compared). A search costs one step a palette entry, so the lookups for many pixels keep
// the last answer (neighbours usually share a colour) and a small cache of colours seen.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::pixel {

// n must be at least 1.
int NearestPaletteIndex(const std::uint32_t* palette, std::size_t n, std::uint32_t bgra);

// Nearest indices into one palette for many pixels (0 for an empty palette).
class PaletteIndex {
public:
    explicit PaletteIndex(std::span<const std::uint32_t> palette);
    unsigned operator()(std::uint32_t bgra) {
        const std::uint32_t rgb = bgra & 0x00FFFFFFu;
        if (rgb != lastRgb_) {
            lastRgb_ = rgb;
            lastIndex_ = Look(rgb);
        }
        return lastIndex_;
    }

private:
    unsigned Look(std::uint32_t rgb);
    struct Entry {
        std::uint32_t rgb;
        std::uint32_t index;  // kEmpty when unused
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::span<const std::uint32_t> palette_;
    std::uint32_t lastRgb_ = UINT32_MAX;
    unsigned lastIndex_ = 0;
    std::array<Entry, 256> cache_;
};

// The nearest colour a bitmap of this depth and palette holds, as pixel::Quantise gives
// it, for many pixels: the last answer is kept, and palette depths look up through a
// PaletteIndex. The palette must outlive it.
class Quantiser {
public:
    Quantiser(int bitsPerPixel, std::span<const std::uint32_t> palette);
    std::uint32_t operator()(std::uint32_t bgra) {
        if (bgra != lastIn_) {
            lastIn_ = bgra;
            lastOut_ = Convert(bgra);
        }
        return lastOut_;
    }

private:
    std::uint32_t Convert(std::uint32_t bgra);
    int bitsPerPixel_;
    std::span<const std::uint32_t> palette_;
    PaletteIndex index_;
    std::uint32_t lastIn_ = 0;
    std::uint32_t lastOut_ = 0;
};

}  // namespace platform::pixel

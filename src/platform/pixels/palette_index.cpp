/*
 * Searches a palette linearly for the nearest colour and spares repeated searches over many
 * pixels. Quantiser returns its last answer for a repeated pixel; otherwise Convert sends palette
 * depths through PaletteIndex, where Look searches on a cache miss, and the rest to Quantise.
 * Lookups change both objects, so threads must not share one unlocked.
 */
#include "platform/pixels/palette_index.h"

#include "platform/pixels/pixel.h"

namespace platform::pixel {

int NearestPaletteIndex(const std::uint32_t* palette, std::size_t n, std::uint32_t bgra) {
    int r = int((bgra >> 16) & 0xFF), g = int((bgra >> 8) & 0xFF), b = int(bgra & 0xFF);
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always accepted
    // first.
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < n; ++i) {
        int dr = int((palette[i] >> 16) & 0xFF) - r;
        int dg = int((palette[i] >> 8) & 0xFF) - g;
        int db = int(palette[i] & 0xFF) - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Without a palette nothing is looked up (deeper depths): the cache is left unset.
PaletteIndex::PaletteIndex(std::span<const std::uint32_t> palette) : palette_(palette) {
    if (!palette.empty()) cache_.fill(Entry{0, kEmpty});
}

unsigned PaletteIndex::Look(std::uint32_t rgb) {
    if (palette_.empty()) return 0;
    // The top 8 bits of the product pick one of 256 slots; colours that collide replace each
    // other.
    Entry& e = cache_[(rgb * 0x9E3779B1u) >> 24];
    if (e.index == kEmpty || e.rgb != rgb)
        e = {rgb, std::uint32_t(NearestPaletteIndex(palette_.data(), palette_.size(), rgb))};
    return e.index;
}

// A palette depth without a palette keeps no index; it quantises as 24 bits do.
Quantiser::Quantiser(int bitsPerPixel, std::span<const std::uint32_t> palette)
    : bitsPerPixel_(bitsPerPixel), palette_(palette), index_(palette) {
    // lastIn_ starts at 0, so a first pixel of 0 never reaches Convert and needs its answer here.
    lastOut_ = Convert(0);
}

std::uint32_t Quantiser::Convert(std::uint32_t bgra) {
    if (bitsPerPixel_ > 8 || palette_.empty()) return Quantise(bitsPerPixel_, {}, bgra);
    return palette_[index_(bgra)] & kRgbMask;
}

}  // namespace platform::pixel

/*
 * Each result pixel is a weighted mean of source pixels, taken on colours multiplied by alpha and
 * divided back at the end. Scale_bgra8888 checks the sizes, allocates the result and picks one of
 * two paths. ScaleBox works in integers on the source rectangle that BlockOf gives.
 * ScaleCatmullRom works in doubles from tap tables built once per side, and rounds only in
 * FromWeighted.
 */
#include "platform/pixels/pixel_scale.h"

#include "platform/pixels/size_limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace platform::pixel {
namespace {

using Channels = std::array<double, 4>;  // alpha-weighted b, g, r, then alpha

bool WholeFactor(int from, int to) { return from % to == 0 || to % from == 0; }

// The source pixels [first, first + count) that result pixel i of a side averages.
struct Block {
    int first;
    int count;
};
// For 48 to 16, pixel 5 gives {15, 3}; for 16 to 32 it gives {2, 1}. Both divisions are exact only
// because WholeFactor held for the side.
Block BlockOf(int from, int to, int i) {
    if (from >= to) return {i * (from / to), from / to};
    return {i / (to / from), 1};
}

std::uint32_t Channel(std::uint32_t px, int c) { return (px >> (8 * c)) & 0xFFu; }

std::uint32_t BoxPixel(const std::uint32_t* bgra, int fromW, Block bx, Block by) {
    std::uint64_t alpha = 0;
    std::uint64_t sum[3] = {0, 0, 0};
    for (int y = by.first; y < by.first + by.count; ++y) {
        const std::uint32_t* row = bgra + std::size_t(y) * std::size_t(fromW);
        for (int x = bx.first; x < bx.first + bx.count; ++x) {
            const std::uint32_t a = row[x] >> 24;
            alpha += a;
            for (int c = 0; c < 3; ++c) sum[c] += Channel(row[x], c) * a;
        }
    }
    const std::uint64_t n = std::uint64_t(bx.count) * std::uint64_t(by.count);
    // Rounds half up without fractions: alphas 255 and 0 give (510 + 2) / 4 = 128.
    const std::uint64_t a = (2 * alpha + n) / (2 * n);
    // A faint block can round to 0 with a nonzero sum; past this line alpha is above 0, so the
    // division below is defined.
    if (a == 0) return 0;
    std::uint32_t px = std::uint32_t(a) << 24;
    // The divisor is the summed alpha, not n, which undoes the weighting: opaque red beside a
    // transparent pixel stays full red at half alpha.
    for (int c = 0; c < 3; ++c) px |= std::uint32_t((2 * sum[c] + alpha) / (2 * alpha)) << (8 * c);
    return px;
}

void ScaleBox(const std::uint32_t* bgra, int fromW, int fromH, int toW, int toH,
              std::uint32_t* out) {
    for (int y = 0; y < toH; ++y) {
        const Block by = BlockOf(fromH, toH, y);
        for (int x = 0; x < toW; ++x) *out++ = BoxPixel(bgra, fromW, BlockOf(fromW, toW, x), by);
    }
}

// The kernel is 1 at 0, 0 at distances 1 and 2, and negative between those two.
double CatmullRom(double t) {
    t = std::fabs(t);
    if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

// The source pixels and weights (summing to 1) of each result pixel of one side.
struct Tap {
    int source;
    double weight;
};
std::vector<std::vector<Tap>> TapsOf(int from, int to) {
    const double factor = double(from) / double(to);
    const double widen = std::max(factor, 1.0);
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        // Pixel centres lie at half units: for 48 to 32, pixel 0 is centred on 0.25 and its taps
        // run from -2 to 3.
        const double centre = (i + 0.5) * factor - 0.5;
        const int first = int(std::ceil(centre - 2 * widen));
        const int last = int(std::floor(centre + 2 * widen));
        double total = 0;
        for (int j = first; j <= last; ++j) {
            const double w = CatmullRom((j - centre) / widen);
            // At factor 1 the centre falls on a source pixel and its neighbours weigh 0, so one
            // tap of weight 1 remains.
            if (w == 0) continue;
            // Near a border several taps may name the same source pixel; their weights add up when
            // applied.
            taps[std::size_t(i)].push_back({std::clamp(j, 0, from - 1), w});
            total += w;
        }
        // Samples of a widened kernel need not sum to 1, and without this flat areas would change
        // in brightness.
        for (Tap& t : taps[std::size_t(i)]) t.weight /= total;
    }
    return taps;
}

Channels Weighted(std::uint32_t px) {
    const double a = double(px >> 24);
    return {Channel(px, 0) * a, Channel(px, 1) * a, Channel(px, 2) * a, a};
}

std::uint32_t FromWeighted(const Channels& v) {
    const double alpha = std::clamp(v[3], 0.0, 255.0);
    // The negative weights can push alpha outside its range, hence the clamp first; colours are
    // then divided by the unrounded alpha, which matches their weighting.
    const long a = std::lround(alpha);
    if (a == 0) return 0;
    std::uint32_t px = std::uint32_t(a) << 24;
    for (int c = 0; c < 3; ++c) {
        const double colour = std::clamp(v[std::size_t(c)], 0.0, 255.0 * alpha) / alpha;
        px |= std::uint32_t(std::lround(colour)) << (8 * c);
    }
    return px;
}

// Row by row: the source rows a result row takes are combined first, then its columns,
// so that no picture-sized buffer is needed between the two passes.
void ScaleCatmullRom(const std::uint32_t* bgra, int fromW, int fromH, int toW, int toH,
                     std::uint32_t* out) {
    const auto columns = TapsOf(fromW, toW);
    const auto rows = TapsOf(fromH, toH);
    // One source row wide, still alpha-weighted, and cleared for each result row.
    std::vector<Channels> line(static_cast<std::size_t>(fromW));
    for (const auto& rowTaps : rows) {
        std::fill(line.begin(), line.end(), Channels{});
        for (const Tap& r : rowTaps) {
            const std::uint32_t* src = bgra + std::size_t(r.source) * std::size_t(fromW);
            for (std::size_t x = 0; x < line.size(); ++x) {
                const Channels v = Weighted(src[x]);
                for (std::size_t c = 0; c < 4; ++c) line[x][c] += r.weight * v[c];
            }
        }
        for (const auto& columnTaps : columns) {
            Channels v{};
            for (const Tap& t : columnTaps)
                for (std::size_t c = 0; c < 4; ++c) v[c] += t.weight * line[std::size_t(t.source)][c];
            *out++ = FromWeighted(v);
        }
    }
}

// The side bound keeps the tap tables of a hostile shrink (a picture one pixel high and
// millions wide, to one pixel) to a few megabytes.
constexpr int kMaxSide = 32767;

bool SizeAllowed(int w, int h) {
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide &&
           std::int64_t(w) * std::int64_t(h) <= kMaxImagePixels;
}

}  // namespace

std::vector<std::uint32_t> Scale_bgra8888(const std::uint32_t* bgra, int fromW, int fromH,
                                          int toW, int toH) {
    if (!bgra || !SizeAllowed(fromW, fromH) || !SizeAllowed(toW, toH)) return {};
    std::vector<std::uint32_t> out(std::size_t(toW) * std::size_t(toH));
    // One side with a fractional factor sends both to the bicubic: 48x48 to 24x32 does not use the
    // box.
    if (WholeFactor(fromW, toW) && WholeFactor(fromH, toH))
        ScaleBox(bgra, fromW, fromH, toW, toH, out.data());
    else
        ScaleCatmullRom(bgra, fromW, fromH, toW, toH, out.data());
    return out;
}

}  // namespace platform::pixel

// Where pixels go: clipping a copy to the pictures it reads and writes, and the source
// pixels of a nearest-neighbour scale. Positions and sizes are 64-bit, so that any int
// position and size is clipped without overflow.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform::pixel {

// A rectangle of cx x cy pixels read from (sx, sy) and written to (dx, dy).
struct Span {
    std::int64_t dx, dy, sx, sy, cx, cy;
};

// Clips a span to a destination of dw x dh and a source of sw x sh pixels, moving both
// origins alike; false when nothing is left. Inline: small drawings pay for a call.
inline bool ClipSpan(Span& s, std::int64_t dw, std::int64_t dh, std::int64_t sw, std::int64_t sh) {
    const std::int64_t x0 = std::max<std::int64_t>({0, s.dx, s.dx - s.sx});
    const std::int64_t y0 = std::max<std::int64_t>({0, s.dy, s.dy - s.sy});
    const std::int64_t x1 = std::min<std::int64_t>({dw, s.dx + s.cx, s.dx - s.sx + sw});
    const std::int64_t y1 = std::min<std::int64_t>({dh, s.dy + s.cy, s.dy - s.sy + sh});
    if (x1 <= x0 || y1 <= y0) return false;
    s.sx += x0 - s.dx;
    s.sy += y0 - s.dy;
    s.dx = x0;
    s.dy = y0;
    s.cx = x1 - x0;
    s.cy = y1 - y0;
    return true;
}

// Nearest-neighbour source indexes floor(i * from / to) for i = first, first + 1, ..., kept
// as a quotient and a remainder so that no pixel pays for a division. `to` must be at
// least 1.
class NearestWalk {
public:
    NearestWalk(std::int64_t first, std::int64_t from, std::int64_t to)
        : q_(first * from / to), r_(first * from % to), dq_(from / to), dr_(from % to), to_(to) {}
    std::size_t Next() {
        const std::size_t at = std::size_t(q_);
        q_ += dq_;
        r_ += dr_;
        if (r_ >= to_) {
            r_ -= to_;
            ++q_;
        }
        return at;
    }

private:
    std::int64_t q_, r_, dq_, dr_, to_;
};

// Scales a picture of fromW x fromH to toW x toH (all at least 1) by nearest neighbour:
// calls `visit(source, target)` with the row-major index of each target pixel, row by row,
// and of the source pixel it shows.
template <class Visit>
void ScaleNearest(int fromW, int fromH, int toW, int toH, Visit visit) {
    NearestWalk rows(0, fromH, toH);
    std::size_t target = 0;
    for (int y = 0; y < toH; ++y) {
        const std::size_t row = rows.Next() * std::size_t(fromW);
        NearestWalk columns(0, fromW, toW);
        for (int x = 0; x < toW; ++x) visit(row + columns.Next(), target++);
    }
}

}  // namespace platform::pixel

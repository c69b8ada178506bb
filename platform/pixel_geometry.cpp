/*
 * Clips a copy rectangle to both destination and source, moving the source origin along; an empty
 * overlap leaves s unchanged.
 */
#include "platform/internal/pixel_geometry.h"

#include <algorithm>

namespace platform::pixel {

bool ClipSpan(Span& s, std::int64_t dw, std::int64_t dh, std::int64_t sw, std::int64_t sh) {
    // s.dx - s.sx is where source column 0 lands, so a negative sx cuts the left edge.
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

}  // namespace platform::pixel

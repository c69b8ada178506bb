// For the benchmarks' baseline only: SVG drawn by the renderer in this process, as the
// library drew it before the decoder process, through every caller alike (LoadImageA,
// image sets, the icon theme), so that the decoder's cost is timed on the same work. No
// program sets it: it gives up every protection the decoder gives.
#pragma once

#include "platform/imagefiles/dib.h"
#include "platform/imagefiles/svg_decode.h"

#include <memory>
#include <span>

namespace platform {

struct InProcessSvgRenderer {
    // A parsed document, or null and `failure` set.
    std::shared_ptr<const void> (*parse)(std::span<const std::uint8_t> bytes, Error& failure);
    Result<DecodedImage> (*draw)(const void* document, int width, int height, const SvgDrawing& how);
};

// nullptr: the decoder process again. Documents parsed before keep the renderer they had.
void SetInProcessSvgRenderer(const InProcessSvgRenderer* renderer);

}  // namespace platform

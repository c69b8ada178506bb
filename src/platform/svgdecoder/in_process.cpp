/*
 * Adapts SvgDocument to a pair of plain functions that pass the parsed document around as an
 * untyped shared pointer.
 */
#include "platform/svgdecoder/in_process.h"

#include "platform/svgdecoder/svg_render.h"

namespace platform::svgrender {

namespace {

std::shared_ptr<const void> Parse(std::span<const std::uint8_t> bytes, Error& failure) {
    Result<SvgDocument> doc = SvgDocument::Parse(bytes);
    if (!doc) {
        failure = doc.failure();
        return nullptr;
    }
    return std::make_shared<const SvgDocument>(std::move(*doc));
}

// The cast is unchecked, so the document must be one that Parse above returned, and not its null
// result.
Result<DecodedImage> Draw(const void* document, int width, int height, const SvgDrawing& how) {
    return static_cast<const SvgDocument*>(document)->Draw(width, height, how);
}

}  // namespace

const InProcessSvgRenderer& InProcess() {
    static const InProcessSvgRenderer renderer{Parse, Draw};
    return renderer;
}

}  // namespace platform::svgrender

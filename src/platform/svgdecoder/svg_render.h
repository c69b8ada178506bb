// The SVG renderer itself (librsvg into cairo), in the process that calls it: what the
// decoder program runs, and what the benchmark's in-process baseline and the renderer's
// fuzz target call. Programs of the library never link it; they reach it through the
// decoder process (svg_decode.h), whose promises it keeps.
#pragma once

#include "platform/imagefiles/svg_decode.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::svgrender {

// As platform::SvgDocument, drawn here.
class SvgDocument {
public:
    struct Parsed;
    static Result<SvgDocument> Parse(std::span<const std::uint8_t> bytes);
    Result<DecodedImage> Draw(int width, int height, const SvgDrawing& how = {}) const;

    SvgDocument(SvgDocument&&) noexcept;
    SvgDocument& operator=(SvgDocument&&) noexcept;
    ~SvgDocument();

private:
    explicit SvgDocument(std::unique_ptr<Parsed> parsed);
    std::unique_ptr<Parsed> parsed_;
};

Result<DecodedImage> DecodeSvg(std::span<const std::uint8_t> bytes, int width, int height);

}  // namespace platform::svgrender

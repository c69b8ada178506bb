// SVG pictures (and gzip-compressed .svgz) through librsvg, into straight-alpha bgra8888 at
// exactly the size asked, pixel for pixel what librsvg's own converter draws at that size.
// The drawing happens in the SVG decoder, a program of its own (<platform/svg_decoder.h>),
// so that no document can crash, hang or bloat the program that loads it.
//
// Promises:
// - Recognised by content, never by name: a gzip stream, or text that opens (after a byte
//   order mark, UTF-8's or UTF-16's of either order, and white space) with '<'. What then
//   is no SVG document fails with a reason.
// - The document's own size: its width and height; one of them and its viewBox's aspect;
//   else its viewBox. Width and height 0 take it rounded up to whole pixels, the picture
//   drawn 1:1 in them; one side 0 follows the other at one scale, rounded up; both given
//   stretch the picture to them, as raster pictures are. A document with neither a size
//   nor a viewBox is drawn at a size asked with the extent of what it draws as its size,
//   as librsvg's converter draws it, and refused with a reason at its own size; so is a
//   viewBox too small to draw.
// - Nothing outside the bytes given is read: images, styles and documents an SVG names by
//   any URL but data: are left out of the drawing, and XML entities are not fetched.
//   librsvg's own limits on elements, references and nesting hold; a size past
//   kMaxImageSide or kMaxImagePixels is refused before anything is drawn, and a gzip
//   stream that inflates past kMaxSvgBytes is refused.
// - A document the decoder cannot finish within its limits (its deadline, its memory), or
//   that stops it, fails with a reason saying which; the decoder is then started anew, so
//   the next document is drawn as usual. Where the decoder program is not found, every
//   SVG fails with a reason naming where it was looked for. Safe from several threads.
// - Built without CRVN_SVG every SVG is refused, with a reason saying so.
#pragma once

#include "platform/imagefiles/dib.h"
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// What an SVG document may take once inflated: far above any icon or drawing of use here.
constexpr std::uint64_t kMaxSvgBytes = std::uint64_t(64) << 20;

bool LooksLikeSvg(std::span<const std::uint8_t> bytes);
// The two tests LooksLikeSvg makes: a gzip stream's magic, and text that opens with '<'
// (which the decoder asks again of what a gzip stream inflates to).
bool IsGzip(std::span<const std::uint8_t> bytes);
bool OpensWithTag(std::span<const std::uint8_t> bytes);
// Whether this build draws SVG at all (CRVN_SVG).
bool SvgSupported();
// The colours of a symbolic icon, as the desktop's toolkit draws one: its paths, rectangles
// and circles in the foreground, those of class success, warning and error in theirs; the
// rest as the document says. The defaults are the toolkit's own.
struct SvgPalette {
    COLORREF foreground = 0;
    COLORREF success = RGB(0x4D, 0x99, 0x05);
    COLORREF warning = RGB(0xF4, 0x78, 0x3D);
    COLORREF error = RGB(0xCB, 0x00, 0x00);
    bool operator==(const SvgPalette&) const = default;
};
// How a draw with both sides given takes the document: stretched to them, as raster
// pictures are, or its aspect kept (the other side rounded to the nearest pixel) and
// centred on clear pixels, as the desktop's toolkit draws a theme icon that is not square;
// a symbolic icon in a palette.
struct SvgDrawing {
    const SvgPalette* palette = nullptr;
    bool keepAspect = false;
};
// A document parsed once, to be drawn at several sizes (as an image set draws one source
// at each of its sizes) without parsing it again. Movable.
class SvgDocument {
public:
    struct Parsed;
    static Result<SvgDocument> Parse(std::span<const std::uint8_t> bytes);
    // At width x height as DecodeSvg draws it (0 as it takes 0); a symbolic icon in the
    // palette given.
    Result<DecodedImage> Draw(int width, int height, const SvgDrawing& how = {}) const;

    SvgDocument(SvgDocument&&) noexcept;
    SvgDocument& operator=(SvgDocument&&) noexcept;
    ~SvgDocument();

private:
    explicit SvgDocument(std::unique_ptr<Parsed> parsed);
    std::unique_ptr<Parsed> parsed_;
};

// Parse and Draw in one; bitsPerPixel 32 and hasAlpha; the mask is left empty.
Result<DecodedImage> DecodeSvg(std::span<const std::uint8_t> bytes, int width, int height);
// Parsed once and drawn square at each of `sides`, as an image set fills its sizes, in one
// exchange with the decoder (each step within its deadline): the pictures in the order of
// `sides`, or the first failure.
Result<std::vector<DecodedImage>> DrawSvgSizes(std::span<const std::uint8_t> bytes, std::span<const int> sides);

}  // namespace platform

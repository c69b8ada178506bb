// SVG through librsvg into cairo, as svg_decode.h promises: the document is parsed from
// memory with no base file (so librsvg resolves no URL but data:) and without
// RSVG_HANDLE_FLAG_UNLIMITED (so libxml2 keeps its limits), drawn on a surface of cairo's
// own, then made straight alpha the way cairo's PNG writer does it, so that the pixels
// equal the converter's PNG.
#include "platform/svgdecoder/svg_render.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

namespace platform::svgrender {

namespace {

// A gzip stream inflated, up to kMaxSvgBytes: a small file must not become unbounded memory.
Result<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> bytes) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return OutOfMemory();
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() >= kMaxSvgBytes) break;
        const std::size_t at = out.size();
        out.resize(std::min<std::size_t>(kMaxSvgBytes, std::max<std::size_t>(at * 2, 64 << 10)));
        z.next_out = out.data() + at;
        z.avail_out = uInt(out.size() - at);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_OK) return TooLarge("SVG inflates past the size limit");
    if (rc == Z_MEM_ERROR) return OutOfMemory();
    return rc == Z_BUF_ERROR ? Truncated("truncated gzip stream") : Invalid("damaged gzip stream");
}

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, Unref>;

Result<Handle> ParseHandle(std::span<const std::uint8_t> text) {
    GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), gssize(text.size()), nullptr);
    GError* error = nullptr;
    // No base file: librsvg then loads nothing an URL names, but data: URLs.
    Handle handle(rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    g_object_unref(stream);
    if (error) g_error_free(error);
    if (!handle) return Invalid("not an SVG document librsvg reads");
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

struct DocSize {
    double width, height;
    // False where the drawing's extent stands in for a document that has neither a size nor
    // a viewBox: drawn only at a size asked, as there is no size of its own to keep.
    bool own = true;
};

// A length of the root in pixels at 96 dpi, or none for a percentage (the default, which
// librsvg reports for a missing width or height) or a unit that needs a font.
std::optional<double> Pixels(const RsvgLength& length) {
    double perUnit = 0;
    switch (length.unit) {
    case RSVG_UNIT_PX: perUnit = 1; break;
    case RSVG_UNIT_IN: perUnit = 96; break;
    case RSVG_UNIT_CM: perUnit = 96 / 2.54; break;
    case RSVG_UNIT_MM: perUnit = 96 / 25.4; break;
    case RSVG_UNIT_PT: perUnit = 96.0 / 72; break;
    case RSVG_UNIT_PC: perUnit = 96.0 / 6; break;
    default: return std::nullopt;
    }
    const double px = length.length * perUnit;
    if (!(px > 0 && std::isfinite(px))) return std::nullopt;
    return px;
}

// Its width and height in pixels; one of them with the viewBox's aspect giving the other;
// the viewBox's size; else, drawn only at a size asked, the extent of what it draws, as the
// converter takes it.
Result<DocSize> SizeOf(RsvgHandle* h) {
    DocSize size{};
    if (rsvg_handle_get_intrinsic_size_in_pixels(h, &size.width, &size.height) && size.width > 0 &&
        size.height > 0)
        return size;
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength w{}, hgt{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(h, &hasWidth, &w, &hasHeight, &hgt, &hasViewBox, &viewBox);
    if (hasViewBox) {
        // librsvg reads the numbers as it keeps them; sides that come out 0 are too small.
        if (!(viewBox.width > 0 && viewBox.height > 0)) return Invalid("SVG viewBox too small to draw");
        if (const std::optional<double> px = hasWidth ? Pixels(w) : std::nullopt)
            return DocSize{*px, *px * viewBox.height / viewBox.width};
        if (const std::optional<double> px = hasHeight ? Pixels(hgt) : std::nullopt)
            return DocSize{*px * viewBox.width / viewBox.height, *px};
        return DocSize{viewBox.width, viewBox.height};
    }
    const RsvgRectangle unit{0, 0, 1, 1};
    RsvgRectangle ink{}, logical{};
    GError* error = nullptr;
    const bool measured = rsvg_handle_get_geometry_for_layer(h, nullptr, &unit, &ink, &logical, &error);
    if (error) g_error_free(error);
    if (measured && ink.width > 0 && ink.height > 0 && std::isfinite(ink.width) && std::isfinite(ink.height))
        return DocSize{ink.width, ink.height, false};
    return Invalid("SVG document has neither a size nor a viewBox");
}

// The size drawn and the scale the document is drawn at in it.
struct Target {
    DibSize size;
    double scaleX, scaleY;
};

// Both sides asked: the document stretched to them. One side 0: the other follows at the
// same scale, rounded up. Both 0: the document's own size rounded up, drawn 1:1 in it (a
// fractional size is not stretched to the whole pixels).
Result<Target> TargetSize(const DocSize& doc, int width, int height) {
    double w = width, h = height, sx = w / doc.width, sy = h / doc.height;
    if (!width && !height) {
        if (!doc.own) return Invalid("SVG document has neither a size nor a viewBox");
        w = std::ceil(doc.width);
        h = std::ceil(doc.height);
        sx = sy = 1;
    } else if (!width) {
        sx = sy = h / doc.height;
        w = std::ceil(doc.width * sx);
    } else if (!height) {
        sx = sy = w / doc.width;
        h = std::ceil(doc.height * sy);
    }
    if (!(w >= 1 && h >= 1 && w <= double(kMaxImageSide) && h <= double(kMaxImageSide)) ||
        !ImageSizeAllowed(std::int64_t(w), std::int64_t(h)))
        return TooLarge("SVG size past the limits");
    Target target{};
    target.size.width = std::int32_t(w);
    target.size.height = std::int32_t(h);
    target.size.bitsPerPixel = 32;
    target.scaleX = sx;
    target.scaleY = sy;
    return target;
}

// cairo's premultiplied words made straight, rounded as its PNG writer rounds them.
void Unpremultiply(PixelWords& words) {
    for (std::uint32_t& px : words) {
        const std::uint32_t a = px >> 24;
        if (a == 0 || a == 255) {
            if (a == 0) px = 0;
            continue;
        }
        auto c = [a](std::uint32_t v) { return (v * 255 + a / 2) / a; };
        px = a << 24 | c((px >> 16) & 0xFF) << 16 | c((px >> 8) & 0xFF) << 8 | c(px & 0xFF);
    }
}

// Drawn on a surface cairo makes, then copied out: cairo knows its own new surface is clear
// and draws the first operation on it as a copy instead of a blend, which rounds otherwise
// than blending over clear words of ours does - by one level where alpha is partial - and
// so the converter's pixels come only from a surface of cairo's own.
Status DrawInto(RsvgHandle* h, const DocSize& doc, const Target& target, DecodedImage& img) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return OutOfMemory();
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, target.scaleX, target.scaleY);
    const RsvgRectangle viewport{0, 0, doc.width, doc.height};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(h, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* rows = cairo_image_surface_get_data(surface);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface));
    for (int y = 0; drawn && y < img.height; ++y)
        std::memcpy(img.bgra.data() + std::size_t(y) * std::size_t(img.width), rows + std::size_t(y) * stride,
                    std::size_t(img.width) * 4);
    cairo_surface_destroy(surface);
    if (!drawn) return Invalid("librsvg could not draw the SVG document (a limit or a bad reference)");
    return {};
}

}  // namespace

struct SvgDocument::Parsed {
    Handle handle;
    DocSize size;
};

// FIXME: librsvg and glib abort the process when memory runs out, so a load that runs out
// inside them is no failure of kind OutOfMemory; only the picture's own words are ours.
Result<SvgDocument> SvgDocument::Parse(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> inflated;
    if (IsGzip(bytes)) {
        Result<std::vector<std::uint8_t>> text = Inflate(bytes);
        if (!text) return text.failure();
        inflated = std::move(*text);
        bytes = inflated;
    }
    if (!OpensWithTag(bytes)) return Invalid("not an SVG document");
    if (bytes.size() > kMaxSvgBytes) return TooLarge("SVG document past the size limit");
    Result<Handle> handle = ParseHandle(bytes);
    if (!handle) return handle.failure();
    const Result<DocSize> size = SizeOf(handle->get());
    if (!size) return size.failure();
    return SvgDocument(std::make_unique<Parsed>(Parsed{std::move(*handle), *size}));
}

Result<DecodedImage> SvgDocument::Draw(int width, int height) const {
    if (width < 0 || height < 0) return Invalid("negative size");
    const Result<Target> target = TargetSize(parsed_->size, width, height);
    if (!target) return target.failure();
    DecodedImage img;
    img.width = target->size.width;
    img.height = target->size.height;
    img.bitsPerPixel = 32;
    img.hasAlpha = true;
    img.bgra.assign(std::size_t(img.width) * std::size_t(img.height), 0);
    if (Status drawn = DrawInto(parsed_->handle.get(), parsed_->size, *target, img); !drawn) return drawn.failure();
    Unpremultiply(img.bgra);
    return img;
}

SvgDocument::SvgDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;
SvgDocument::~SvgDocument() = default;

Result<DecodedImage> DecodeSvg(std::span<const std::uint8_t> bytes, int width, int height) {
    if (width < 0 || height < 0) return Invalid("negative size");
    Result<SvgDocument> doc = SvgDocument::Parse(bytes);
    if (!doc) return doc.failure();
    return doc->Draw(width, height);
}

}  // namespace platform::svgrender

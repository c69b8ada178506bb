// SVG through librsvg into cairo, as svg_decode.h promises: the document is parsed from
// memory with no base file (so librsvg resolves no URL but data:) and without
// RSVG_HANDLE_FLAG_UNLIMITED (so libxml2 keeps its limits), drawn on a surface of cairo's
// own, then made straight alpha the way cairo's PNG writer does it, so that the pixels
// equal the converter's PNG.
#include "platform/svgdecoder/svg_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

namespace platform::svgrender {

namespace {

// A gzip stream inflated piece by piece as librsvg reads it, up to kMaxSvgBytes, so that the
// whole inflated text is never held at once: a small file of mostly white space must not
// become tens of megabytes, which is what librsvg's parser drops anyway. The first piece is
// inflated ahead, to see that it is SVG text (librsvg would inflate a gzip stream inside
// without a bound) before librsvg reads it.
struct CrvnInflateStream {
    GInputStream parent;
    z_stream z;
    bool open;
    int rc;                    // inflate's last result
    std::uint64_t given;       // inflated bytes handed to the reader
    std::uint8_t* ahead;       // the first piece, given before the rest
    std::size_t aheadSize, aheadAt;
};
struct CrvnInflateStreamClass {
    GInputStreamClass parent;
};

G_DEFINE_TYPE(CrvnInflateStream, crvn_inflate_stream, G_TYPE_INPUT_STREAM)

constexpr std::size_t kAheadBytes = 64 << 10;

// Inflates into `out`, up to `size` bytes; what was made, or -1 once the stream is past the
// limit or broken (its `rc` says which).
gssize InflateInto(CrvnInflateStream* s, std::uint8_t* out, std::size_t size) {
    s->z.next_out = out;
    s->z.avail_out = uInt(std::min<std::size_t>(size, UINT32_MAX));
    while (s->z.avail_out > 0 && s->rc == Z_OK) s->rc = inflate(&s->z, Z_NO_FLUSH);
    const std::size_t made = std::min<std::size_t>(size, UINT32_MAX) - s->z.avail_out;
    if (s->rc != Z_OK && s->rc != Z_STREAM_END) return -1;
    return gssize(made);
}

gssize InflateRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* s = reinterpret_cast<CrvnInflateStream*>(stream);
    gssize made = 0;
    if (s->aheadAt < s->aheadSize) {
        made = gssize(std::min<std::size_t>(count, s->aheadSize - s->aheadAt));
        std::memcpy(buffer, s->ahead + s->aheadAt, std::size_t(made));
        s->aheadAt += std::size_t(made);
    } else if (s->rc == Z_OK) {
        made = InflateInto(s, static_cast<std::uint8_t*>(buffer), std::min<std::size_t>(count, kMaxSvgBytes));
    }
    if (made >= 0) s->given += std::uint64_t(made);
    if (made < 0 || s->given > kMaxSvgBytes) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "SVG gzip stream refused");
        return -1;
    }
    return made;
}

gboolean InflateClose(GInputStream* stream, GCancellable*, GError**) {
    auto* s = reinterpret_cast<CrvnInflateStream*>(stream);
    if (s->open) inflateEnd(&s->z);
    s->open = false;
    return TRUE;
}

void InflateFinalize(GObject* object) {
    auto* s = reinterpret_cast<CrvnInflateStream*>(object);
    if (s->open) inflateEnd(&s->z);
    g_free(s->ahead);
    G_OBJECT_CLASS(crvn_inflate_stream_parent_class)->finalize(object);
}

void crvn_inflate_stream_class_init(CrvnInflateStreamClass* c) {
    G_INPUT_STREAM_CLASS(c)->read_fn = InflateRead;
    G_INPUT_STREAM_CLASS(c)->close_fn = InflateClose;
    G_OBJECT_CLASS(c)->finalize = InflateFinalize;
}

void crvn_inflate_stream_init(CrvnInflateStream* s) {
    s->z = z_stream{};
    s->open = false;
    s->rc = Z_OK;
    s->given = 0;
    s->ahead = nullptr;
    s->aheadSize = s->aheadAt = 0;
}

struct StreamUnref {
    void operator()(CrvnInflateStream* s) const { g_object_unref(s); }
};
using Inflating = std::unique_ptr<CrvnInflateStream, StreamUnref>;

// Why an inflation stopped, once it has.
Error InflateFailure(const CrvnInflateStream& s) {
    if (s.given > kMaxSvgBytes) return TooLarge("SVG inflates past the size limit");
    if (s.rc == Z_MEM_ERROR) return OutOfMemory();
    if (s.rc == Z_BUF_ERROR) return Truncated("truncated gzip stream");
    return Invalid("damaged gzip stream");
}

// The stream over `bytes` (which must outlive it), its first piece inflated and checked.
Result<Inflating> StartInflating(std::span<const std::uint8_t> bytes) {
    Inflating s(static_cast<CrvnInflateStream*>(g_object_new(crvn_inflate_stream_get_type(), nullptr)));
    if (inflateInit2(&s->z, 16 + MAX_WBITS) != Z_OK) return OutOfMemory();
    s->open = true;
    s->z.next_in = const_cast<Bytef*>(bytes.data());
    s->z.avail_in = uInt(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    s->ahead = static_cast<std::uint8_t*>(g_malloc(kAheadBytes));
    const gssize made = InflateInto(s.get(), s->ahead, kAheadBytes);
    if (made < 0) return InflateFailure(*s);
    s->aheadSize = std::size_t(made);
    if (!OpensWithTag({s->ahead, s->aheadSize})) return Invalid("not an SVG document");
    return s;
}

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, Unref>;

// The document read from `stream`, a plain one or an inflating one.
Result<Handle> ParseHandle(GInputStream* stream, const CrvnInflateStream* inflating) {
    GError* error = nullptr;
    // No base file: librsvg then loads nothing an URL names, but data: URLs.
    Handle handle(rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    // libxml2's words when an allocation of its parser is refused, which librsvg passes on
    // as a parse error.
    const bool outOfMemory = error && std::strstr(error->message, "Memory allocation failed");
    if (error) g_error_free(error);
    if (!handle && outOfMemory) return OutOfMemory();
    if (!handle) {
        // The inflation's own failure, where that is what stopped librsvg's read.
        if (inflating && (inflating->given > kMaxSvgBytes || (inflating->rc != Z_OK && inflating->rc != Z_STREAM_END)))
            return InflateFailure(*inflating);
        return Invalid("not an SVG document librsvg reads");
    }
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

// The document of plain or gzip-compressed bytes, parsed.
Result<Handle> ReadDocument(std::span<const std::uint8_t> bytes) {
    if (IsGzip(bytes)) {
        Result<Inflating> inflating = StartInflating(bytes);
        if (!inflating) return inflating.failure();
        return ParseHandle(G_INPUT_STREAM(inflating->get()), inflating->get());
    }
    if (!OpensWithTag(bytes)) return Invalid("not an SVG document");
    if (bytes.size() > kMaxSvgBytes) return TooLarge("SVG document past the size limit");
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    Result<Handle> handle = ParseHandle(stream, nullptr);
    g_object_unref(stream);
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

// The size drawn, and where and at what scale the document is drawn in it.
struct Target {
    DibSize size;
    double scaleX, scaleY;
    int left = 0, top = 0;
};

// Both sides asked: the document stretched to them, or with `keepAspect` to the size that
// fits, rounded as the toolkit rounds it, in the middle. One side 0: the other follows at
// the same scale, rounded up. Both 0: the document's own size rounded up, drawn 1:1 in it
// (a fractional size is not stretched to the whole pixels).
Result<Target> TargetSize(const DocSize& doc, int width, int height, bool keepAspect) {
    double w = width, h = height, sx = w / doc.width, sy = h / doc.height;
    int left = 0, top = 0;
    if (width && height && keepAspect && w >= 1 && h >= 1) {
        const double fit = std::min(sx, sy);
        const double fw = std::clamp(std::floor(0.5 + doc.width * fit), 1.0, w);
        const double fh = std::clamp(std::floor(0.5 + doc.height * fit), 1.0, h);
        sx = fw / doc.width;
        sy = fh / doc.height;
        left = int((w - fw) / 2);
        top = int((h - fh) / 2);
    }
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
    target.left = left;
    target.top = top;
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
    cairo_translate(cr, target.left, target.top);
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

// A user style sheet of !important fills, as the desktop's toolkit wraps a symbolic icon in
// one: its class rules win over the element rule, and both over the icon's own fills.
std::string PaletteSheet(const SvgPalette& p) {
    const auto css = [](COLORREF c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                      unsigned((c >> 16) & 0xFF));
        return std::string(hex);
    };
    return "rect,circle,path{fill:" + css(p.foreground) + " !important}.warning{fill:" + css(p.warning) +
           " !important}.error{fill:" + css(p.error) + " !important}.success{fill:" + css(p.success) +
           " !important}";
}

}  // namespace

struct SvgDocument::Parsed {
    Handle handle;
    DocSize size;
    bool styled = false;  // a palette's style sheet is set on the handle
};

namespace {

// The handle styled for `palette`, or its style sheet taken off for none.
Status Style(SvgDocument::Parsed& p, const SvgPalette* palette) {
    if (!palette && !p.styled) return {};
    const std::string sheet = palette ? PaletteSheet(*palette) : std::string();
    GError* error = nullptr;
    const bool set = rsvg_handle_set_stylesheet(p.handle.get(), reinterpret_cast<const guint8*>(sheet.data()),
                                                sheet.size(), &error);
    if (error) g_error_free(error);
    if (!set) return Invalid("librsvg refused the symbolic icon's colours");
    p.styled = palette != nullptr;
    return {};
}

}  // namespace

// FIXME: librsvg and glib abort the process when memory runs out, so a load that runs out
// inside them is no failure of kind OutOfMemory; only the picture's own words are ours.
Result<SvgDocument> SvgDocument::Parse(std::span<const std::uint8_t> bytes) {
    Result<Handle> handle = ReadDocument(bytes);
    if (!handle) return handle.failure();
    const Result<DocSize> size = SizeOf(handle->get());
    if (!size) return size.failure();
    return SvgDocument(std::make_unique<Parsed>(Parsed{std::move(*handle), *size}));
}

Result<DecodedImage> SvgDocument::Draw(int width, int height, const SvgDrawing& how) const {
    if (width < 0 || height < 0) return Invalid("negative size");
    if (Status styled = Style(*parsed_, how.palette); !styled) return styled.failure();
    const Result<Target> target = TargetSize(parsed_->size, width, height, how.keepAspect);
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

// SVG documents as svg_decode.h promises, drawn by the decoder processes (svg_process.h): a
// parsed document is one the decoder that parsed it keeps by number; the bytes stay here
// too, so that another decoder of the pool, one started since (after another document's
// failure) or one that forgot it is sent them again instead of the draw failing.
#include "platform/imagefiles/svg_decode.h"

#include "platform/imagefiles/svg_in_process.h"
#include "platform/imagefiles/svg_process.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

namespace platform {

namespace wire = svgwire;

bool IsGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// The text after a UTF-8 byte order mark and white space opens with '<'.
bool OpensWithTag(std::span<const std::uint8_t> bytes) {
    // After a byte order mark, UTF-8's or UTF-16's of either order, which XML reads by it.
    std::size_t i = 0, step = 1, low = 0;  // a character's bytes, and which one holds ASCII
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) i = 2, step = 2, low = 0;
    else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) i = 2, step = 2, low = 1;
    for (; i + step <= bytes.size(); i += step) {
        if (step == 2 && bytes[i + 1 - low] != 0) return false;  // no ASCII character
        const std::uint8_t c = bytes[i + low];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '<';
    }
    return false;
}

bool LooksLikeSvg(std::span<const std::uint8_t> bytes) { return IsGzip(bytes) || OpensWithTag(bytes); }

#ifndef CRVN_SVG

bool SvgSupported() { return false; }

struct SvgDocument::Parsed {};

Result<SvgDocument> SvgDocument::Parse(std::span<const std::uint8_t>) {
    return Unsupported("SVG is not read: this build has no SVG (CRVN_SVG off)");
}

Result<DecodedImage> SvgDocument::Draw(int, int, const SvgDrawing&) const { return Unsupported("no SVG in this build"); }

Result<DecodedImage> DecodeSvg(std::span<const std::uint8_t> bytes, int, int) {
    return SvgDocument::Parse(bytes).failure();
}

Result<std::vector<DecodedImage>> DrawSvgSizes(std::span<const std::uint8_t> bytes, std::span<const int>) {
    return SvgDocument::Parse(bytes).failure();
}

#else

bool SvgSupported() { return true; }

namespace {

std::atomic<const InProcessSvgRenderer*> inProcess{nullptr};

// What the decoder is sure to refuse is refused here, without starting it.
Status Sendable(std::span<const std::uint8_t> bytes) {
    if (!IsGzip(bytes) && !OpensWithTag(bytes)) return Invalid("not an SVG document");
    if (bytes.size() > kMaxSvgBytes) return TooLarge("SVG document past the size limit");
    return {};
}

Result<DecodedImage> Picture(svgprocess::Answer& a) {
    if (a.reply.status != wire::kOk) return svgprocess::FailureOf(a);
    DecodedImage img;
    img.width = a.reply.width;
    img.height = a.reply.height;
    img.bitsPerPixel = 32;
    img.hasAlpha = true;
    img.bgra = std::move(a.pixels);
    return img;
}

}  // namespace

struct SvgDocument::Parsed {
    const InProcessSvgRenderer* local = nullptr;  // and its document, instead of the decoder's
    std::shared_ptr<const void> localDocument;
    std::vector<std::uint8_t> bytes;
    std::uint32_t id = 0;
    // The decoder that has it; documents may be drawn by several threads at once.
    mutable std::atomic<std::uint64_t> generation{0};

    ~Parsed() {
        if (local) return;
        svgprocess::Session::Forget(id, generation.load());
    }
};

Result<SvgDocument> SvgDocument::Parse(std::span<const std::uint8_t> bytes) {
    if (Status ok = Sendable(bytes); !ok) return ok.failure();
    auto parsed = std::make_unique<Parsed>();
    if (const InProcessSvgRenderer* local = inProcess.load()) {
        Error failure;
        parsed->localDocument = local->parse(bytes, failure);
        if (!parsed->localDocument) return failure;
        parsed->local = local;
        return SvgDocument(std::move(parsed));
    }
    parsed->bytes.assign(bytes.begin(), bytes.end());
    svgprocess::Session session;
    parsed->id = svgprocess::Session::NewId();
    Result<svgprocess::Answer> a = session.Ask({wire::kParse, parsed->id, 0, 0, bytes.size()}, bytes);
    if (!a) return a.failure();
    if (a->reply.status != wire::kOk) return svgprocess::FailureOf(*a);
    parsed->generation = session.Generation();
    return SvgDocument(std::move(parsed));
}

Result<DecodedImage> SvgDocument::Draw(int width, int height, const SvgDrawing& how) const {
    if (width < 0 || height < 0) return Invalid("negative size");
    Parsed& p = *parsed_;
    if (p.local) return p.local->draw(p.localDocument.get(), width, height, how);
    svgprocess::Session session(p.generation.load());
    bool resend = p.generation.load() != session.Generation();
    for (;;) {
        const std::span<const std::uint8_t> bytes = resend ? std::span<const std::uint8_t>(p.bytes)
                                                           : std::span<const std::uint8_t>();
        wire::Request req{wire::kDraw, p.id, width, height, bytes.size()};
        if (const SvgPalette* palette = how.palette) {
            req.symbolic = 1;
            const COLORREF colours[] = {palette->foreground, palette->success, palette->warning, palette->error};
            std::copy(std::begin(colours), std::end(colours), req.colours);
        }
        req.keepAspect = how.keepAspect;
        Result<svgprocess::Answer> a = session.Ask(req, bytes);
        if (!a) return a.failure();
        if (a->reply.status == wire::kUnknownDocument && !resend) {
            resend = true;
            continue;
        }
        p.generation = session.Generation();
        return Picture(*a);
    }
}

Result<DecodedImage> DecodeSvg(std::span<const std::uint8_t> bytes, int width, int height) {
    if (width < 0 || height < 0) return Invalid("negative size");
    if (Status ok = Sendable(bytes); !ok) return ok.failure();
    if (inProcess.load()) {
        Result<SvgDocument> doc = SvgDocument::Parse(bytes);
        if (!doc) return doc.failure();
        return doc->Draw(width, height);
    }
    svgprocess::Session session;
    Result<svgprocess::Answer> a = session.Ask({wire::kDraw, 0, width, height, bytes.size()}, bytes);
    if (!a) return a.failure();
    return Picture(*a);
}

Result<std::vector<DecodedImage>> DrawSvgSizes(std::span<const std::uint8_t> bytes, std::span<const int> sides) {
    if (std::any_of(sides.begin(), sides.end(), [](int side) { return side < 0; })) return Invalid("negative size");
    if (Status ok = Sendable(bytes); !ok) return ok.failure();
    std::vector<DecodedImage> pictures;
    if (inProcess.load()) {
        Result<SvgDocument> doc = SvgDocument::Parse(bytes);
        if (!doc) return doc.failure();
        for (int side : sides) {
            Result<DecodedImage> img = doc->Draw(side, side);
            if (!img) return img.failure();
            pictures.push_back(std::move(*img));
        }
        return pictures;
    }
    if (sides.empty()) return pictures;
    // Parsed with the first draw, drawn at each other side and forgotten, in one message; a
    // document that does not parse is unknown to the draws after it.
    const std::uint32_t id = svgprocess::Session::NewId();
    std::vector<svgprocess::Asked> asked;
    for (int side : sides) {
        const std::span<const std::uint8_t> sent = asked.empty() ? bytes : std::span<const std::uint8_t>();
        asked.push_back({{wire::kDraw, id, side, side, sent.size()}, sent});
    }
    asked.push_back({{wire::kDrop, id, 0, 0, 0}, {}});
    svgprocess::Session session;
    Result<std::vector<svgprocess::Answer>> answers = session.AskAll(asked);
    if (!answers) return answers.failure();
    for (svgprocess::Answer& a : *answers) {
        Result<DecodedImage> img = Picture(a);
        if (!img) return img.failure();
        pictures.push_back(std::move(*img));
    }
    return pictures;
}

void SetInProcessSvgRenderer(const InProcessSvgRenderer* renderer) { inProcess.store(renderer); }

#endif

SvgDocument::SvgDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;
SvgDocument::~SvgDocument() = default;

}  // namespace platform

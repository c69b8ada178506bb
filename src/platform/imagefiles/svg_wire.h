// What the library and the SVG decoder program say to each other, through the channel of
// memory the decoder gets as its descriptor 4 (svg_channel.h), the socket of its
// descriptor 3 waking it: a request header, the document's bytes after it when it carries
// any; a reply header, then the failure's text or the pixels. Several requests may be sent
// at once; their replies come in their order. Both ends are built from one tree for one
// machine, so the fields are in its own byte order.
#pragma once

#include <cstdint>

namespace platform::svgwire {

// The decoder's descriptor for the socket; 0, 1 are /dev/null, 2 its messages.
constexpr int kSocketFd = 3;
// How many parsed documents the decoder keeps; past that it forgets the one drawn longest
// ago, and a draw of it gets kUnknownDocument, so that the library sends its bytes again.
constexpr std::uint32_t kKeptDocuments = 64;
// The decoder's exit status when its memory ran out where it could say so.
constexpr int kExitOutOfMemory = 3;

enum Op : std::uint32_t {
    kParse = 1,  // bytes: the document, kept as `id`; the reply has no picture
    kDraw = 2,   // at width x height; bytes, when there are any, are parsed first (id 0: not kept)
    kDrop = 3,   // forget `id`; no reply
};

struct Request {
    std::uint32_t op;
    std::uint32_t id;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t bytes;
    // kDraw of a symbolic icon: its colours as COLORREFs (SvgPalette's order: foreground,
    // success, warning, error).
    std::uint32_t symbolic = 0;
    std::uint32_t colours[4] = {};
    std::uint32_t keepAspect = 0;  // SvgDrawing's
    // How long the decoder may wait awake for what follows this request (0: asleep at
    // once): only while the library's processors are not all wanted.
    std::uint32_t awakeMicros = 0;
    std::uint32_t unused = 0;
};
static_assert(sizeof(Request) == 56);

enum Status : std::uint32_t { kOk = 0, kFailed = 1, kUnknownDocument = 2 };

struct Reply {
    std::uint32_t status;
    std::uint8_t kind;  // a platform::Failure, when failed
    std::uint8_t hasValue;
    std::uint16_t entry;
    std::uint32_t whyBytes;  // the failure's text that follows
    std::uint32_t unused;
    std::int64_t value;
    std::int64_t valueHeight;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t pixelBytes;
};
static_assert(sizeof(Reply) == 48);

}  // namespace platform::svgwire

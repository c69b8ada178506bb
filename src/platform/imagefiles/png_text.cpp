#include "platform/imagefiles/png_text.h"

#include "platform/imagefiles/png_decode.h"

#include <zlib.h>  // crc32; zlib comes with libpng

namespace platform {

namespace {

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}
constexpr std::uint32_t kIend = ChunkType("IEND");
constexpr std::uint32_t kItxt = ChunkType("iTXt");
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // the format's own bound

// PNG numbers are big-endian; the reader's are not, so they are put together bytewise.
[[nodiscard]] bool U32BigEndian(ByteReader& r, std::uint32_t& out) {
    std::uint8_t b[4];
    for (auto& x : b)
        if (!r.u8(x)) return false;
    out = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

struct Chunk {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

Result<Chunk> NextChunk(ByteReader& r) {
    Chunk c;
    std::uint32_t length = 0, crc = 0;
    if (!U32BigEndian(r, length) || !U32BigEndian(r, c.type)) return Truncated("truncated PNG chunk");
    if (length > kMaxChunkLength) return Invalid("bad PNG chunk length");
    if (!r.bytes(length, c.data) || !U32BigEndian(r, crc)) return Truncated("truncated PNG chunk");
    std::uint8_t type[4] = {std::uint8_t(c.type >> 24), std::uint8_t(c.type >> 16), std::uint8_t(c.type >> 8),
                            std::uint8_t(c.type)};
    uLong sum = crc32(crc32(0L, type, 4), c.data.data(), uInt(c.data.size()));
    if (std::uint32_t(sum) != crc) return Invalid("bad PNG chunk CRC");
    return c;
}

// An iTXt chunk: keyword, NUL, compression flag and method, language tag, NUL,
// translated keyword, NUL, text.
Result<std::string_view> TextOf(std::span<const std::uint8_t> data, std::string_view keyword, bool& matches) {
    const auto* begin = reinterpret_cast<const char*>(data.data());
    const std::string_view all(begin, data.size());
    const std::size_t end = all.find('\0');
    matches = end != std::string_view::npos && all.substr(0, end) == keyword;
    if (!matches) return std::string_view();
    if (all.size() < end + 3) return Truncated("truncated PNG text chunk");
    if (all[end + 1] != 0) return Unsupported("compressed PNG text chunk");
    if (all[end + 2] != 0) return Invalid("bad PNG text compression method");
    const std::size_t language = all.find('\0', end + 3);
    const std::size_t translated = language == std::string_view::npos ? language : all.find('\0', language + 1);
    if (translated == std::string_view::npos) return Truncated("truncated PNG text chunk");
    return all.substr(translated + 1);
}

}  // namespace

Result<std::string_view> FindPngText(std::span<const std::uint8_t> bytes, std::string_view keyword) {
    if (!IsPng(bytes)) return Invalid("not a PNG");
    ByteReader r(bytes);
    if (!r.seek(8)) return Truncated("truncated PNG");
    std::string_view found;
    bool seen = false;
    for (;;) {
        Result<Chunk> c = NextChunk(r);
        if (!c) return c.failure();
        if (c->type == kIend) break;
        if (c->type != kItxt) continue;
        bool matches = false;
        Result<std::string_view> text = TextOf(c->data, keyword, matches);
        if (!text) return text.failure();
        if (!matches) continue;
        if (seen) return Invalid("two PNG text chunks of the same keyword");
        seen = true;
        found = *text;
    }
    if (!seen) return Invalid("no PNG text chunk of the keyword");
    return found;
}

}  // namespace platform

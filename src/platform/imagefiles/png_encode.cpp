#include "platform/imagefiles/png_encode.h"

#include "platform/pixels/size_limits.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // the format's own bound
constexpr int kMaxLevel = 12;

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// A chunk: length, type, data, and the CRC of the type and data.
Status AppendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    if (data.size() > kMaxChunkLength) return TooLarge("PNG chunk too large");
    PutBigEndian(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, libdeflate_crc32(0, out.data() + typeAt, 4 + data.size()));
    return {};
}

// The zlib stream of `bytes`, or none when memory runs out.
bool Deflate(libdeflate_compressor* c, const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + libdeflate_zlib_compress_bound(c, size));
    const std::size_t n = libdeflate_zlib_compress(c, bytes, size, out.data() + at, out.size() - at);
    out.resize(at + n);
    return n != 0;
}

bool ValidKeyword(const std::string& k) {
    if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
    for (unsigned char c : k)
        if (c < 0x20 || (c > 0x7E && c < 0xA1)) return false;
    return true;
}

// keyword, NUL, compression flag and method, no language tag, no translated keyword, text.
Status AppendText(std::vector<std::uint8_t>& out, libdeflate_compressor* c, const PngText& t) {
    if (!ValidKeyword(t.keyword)) return Invalid("bad PNG text keyword");
    if (t.text.find('\0') != std::string::npos) return Invalid("PNG text with a NUL");
    std::vector<std::uint8_t> data(t.keyword.begin(), t.keyword.end());
    data.insert(data.end(), {0, std::uint8_t(t.compressed ? 1 : 0), 0, 0, 0});
    const auto* text = reinterpret_cast<const std::uint8_t*>(t.text.data());
    if (!t.compressed) data.insert(data.end(), text, text + t.text.size());
    else if (!Deflate(c, text, t.text.size(), data)) return OutOfMemory();
    return AppendChunk(out, "iTXt", data);
}

// A filtered byte's distance from zero, read as a signed value.
inline std::int16_t Magnitude(std::int16_t filtered) {
    const auto v = std::int16_t(filtered & 0xFF);
    return v < 128 ? v : std::int16_t(256 - v);
}

inline std::int16_t Paeth(std::int16_t a, std::int16_t b, std::int16_t c) {
    const auto pa = std::int16_t(b > c ? b - c : c - b), pb = std::int16_t(a > c ? a - c : c - a);
    const auto p = std::int16_t(a + b - 2 * c), pc = std::int16_t(p < 0 ? -p : p);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The sums of magnitudes each filter (none, sub, up, average, Paeth) gives a row of RGBA
// bytes, `prev` the row above or zeros, in one pass; 16-bit arithmetic, so that it
// vectorises, summed in 32 bits a block.
void FilterSums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint64_t (&sums)[5]) {
    constexpr std::size_t kBlock = 1 << 16;  // 255 x 2^16 stays within 32 bits
    std::uint64_t total[5] = {};
    for (std::size_t i = 0; i < 4 && i < n; ++i) {  // no byte to the left
        const std::int16_t x = cur[i], b = prev[i];
        total[0] += std::uint64_t(Magnitude(x));
        total[1] += std::uint64_t(Magnitude(x));
        total[2] += std::uint64_t(Magnitude(std::int16_t(x - b)));
        total[3] += std::uint64_t(Magnitude(std::int16_t(x - (b >> 1))));
        total[4] += std::uint64_t(Magnitude(std::int16_t(x - b)));
    }
    for (std::size_t start = 4; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        std::uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::int16_t x = cur[i], b = prev[i], a = cur[i - 4], c = prev[i - 4];
            t0 += std::uint32_t(Magnitude(x));
            t1 += std::uint32_t(Magnitude(std::int16_t(x - a)));
            t2 += std::uint32_t(Magnitude(std::int16_t(x - b)));
            t3 += std::uint32_t(Magnitude(std::int16_t(x - ((a + b) >> 1))));
            t4 += std::uint32_t(Magnitude(std::int16_t(x - Paeth(a, b, c))));
        }
        total[0] += t0, total[1] += t1, total[2] += t2, total[3] += t3, total[4] += t4;
    }
    std::copy(total, total + 5, sums);
}

void FilterRow(int f, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
    const std::size_t head = std::min<std::size_t>(4, n);
    switch (f) {
    case 0: std::memcpy(out, cur, n); break;
    case 1:
        std::memcpy(out, cur, head);
        for (std::size_t i = 4; i < n; ++i) out[i] = std::uint8_t(cur[i] - cur[i - 4]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
        for (std::size_t i = 4; i < n; ++i) out[i] = std::uint8_t(cur[i] - ((cur[i - 4] + prev[i]) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        for (std::size_t i = 4; i < n; ++i)
            out[i] = std::uint8_t(cur[i] - Paeth(cur[i - 4], prev[i], prev[i - 4]));
        break;
    }
}

// Each row as a filter byte and its filtered bytes, the filter the one whose bytes sum
// smallest, or none.
void FilterRows(int width, int height, const std::uint32_t* bgra, bool adaptive, std::vector<std::uint8_t>& raw) {
    const std::size_t n = std::size_t(width) * 4;
    std::vector<std::uint8_t> rows(2 * n, 0);
    std::uint8_t *cur = rows.data(), *prev = cur + n;
    raw.resize(std::size_t(height) * (n + 1));
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* px = bgra + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = px[x];
            std::uint8_t* o = cur + 4 * std::size_t(x);
            o[0] = std::uint8_t(p >> 16);
            o[1] = std::uint8_t(p >> 8);
            o[2] = std::uint8_t(p);
            o[3] = std::uint8_t(p >> 24);
        }
        int best = 0;
        if (adaptive) {
            std::uint64_t sums[5];
            FilterSums(cur, prev, n, sums);
            for (int f = 1; f < 5; ++f)
                if (sums[f] < sums[best]) best = f;
        }
        std::uint8_t* out = raw.data() + std::size_t(y) * (n + 1);
        out[0] = std::uint8_t(best);
        FilterRow(best, cur, prev, n, out + 1);
        std::swap(cur, prev);
    }
}

Result<std::vector<std::uint8_t>> Encode(int width, int height, const std::uint32_t* bgra,
                                         std::span<const PngText> texts, const PngEncodeOptions& options) {
    const Compressor compressor(libdeflate_alloc_compressor(options.level));
    if (!compressor) return OutOfMemory();
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    PutBigEndian(header, std::uint32_t(width));
    PutBigEndian(header, std::uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    if (Status s = AppendChunk(out, "IHDR", header); !s) return s;
    for (const PngText& t : texts)
        if (Status s = AppendText(out, compressor.get(), t); !s) return s;
    std::vector<std::uint8_t> raw, packed;
    FilterRows(width, height, bgra, options.adaptiveFilters, raw);
    if (!Deflate(compressor.get(), raw.data(), raw.size(), packed)) return OutOfMemory();
    raw = {};
    if (Status s = AppendChunk(out, "IDAT", packed); !s) return s;
    if (Status s = AppendChunk(out, "IEND", {}); !s) return s;
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodePng(int width, int height, const std::uint32_t* bgra,
                                            std::span<const PngText> texts,
                                            const PngEncodeOptions& options) {
    static_assert(kMaxImagePixels == 67108864, "the reason says the limit");
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxImagePixels)
        return Error{Failure::Invalid, true, 0, "bad PNG size (at most 67108864 pixels):", width, height};
    if (!bgra) return Invalid("no pixels for the PNG");
    if (options.level < 0 || options.level > kMaxLevel) return Invalid("bad PNG compression level");
    try {
        return Encode(width, height, bgra, texts, options);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

}  // namespace platform

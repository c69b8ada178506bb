#include "platform/imagefiles/png_decode.h"

#include "platform/imagefiles/png_memory.h"
#include "platform/imagefiles/png_text.h"

#include <libdeflate.h>
#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary chunks (text, profiles) never need more than this; a larger one is hostile.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// Deflate expands at most about 1032 to 1: data too short for the rows it claims is
// refused before the rows are allocated.
bool CanInflateTo(std::uint64_t rawBytes, std::uint64_t packedBytes) {
    return rawBytes <= kMaxDeflateRatio * packedBytes + 4096;
}

struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void ReadFromSpan(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (count > src->bytes.size() - src->pos) png_error(png, "truncated PNG");
    std::memcpy(out, src->bytes.data() + src->pos, count);
    src->pos += count;
}

// IHDR's fields, which libpng checks too but refuses in words that drop the bad value.
struct Header {
    std::uint32_t width = 0, height = 0;
    std::uint8_t bitDepth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
};

bool BigEndian(ByteReader& r, std::uint32_t& out) {
    std::uint8_t b[4];
    for (auto& byte : b)
        if (!r.u8(byte)) return false;
    out = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

// The depths each colour type allows, as bits of a mask (bit n: depth n).
Status CheckDepth(std::uint8_t colourType, std::uint8_t depth) {
    struct Rule {
        std::uint32_t depths;
        const char* why;
    };
    static constexpr Rule kRules[7] = {
        {1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16, "bad PNG bit depth for grey (1, 2, 4, 8 or 16):"},
        {0, nullptr},
        {1u << 8 | 1u << 16, "bad PNG bit depth for RGB (8 or 16):"},
        {1u << 1 | 1u << 2 | 1u << 4 | 1u << 8, "bad PNG bit depth for a palette (1, 2, 4 or 8):"},
        {1u << 8 | 1u << 16, "bad PNG bit depth for grey and alpha (8 or 16):"},
        {0, nullptr},
        {1u << 8 | 1u << 16, "bad PNG bit depth for RGBA (8 or 16):"},
    };
    if (colourType >= 7 || !kRules[colourType].why) return Invalid("bad PNG colour type", colourType);
    if (depth > 16 || !(kRules[colourType].depths >> depth & 1)) return Invalid(kRules[colourType].why, depth);
    return {};
}

// IHDR is always first: length, "IHDR", width and height (big-endian), depth, colour
// type, compression, filter and interlace methods.
Result<Header> ReadHeader(std::span<const std::uint8_t> bytes) {
    if (!IsPng(bytes)) return Invalid("not a PNG");
    ByteReader r(bytes);
    Header h;
    std::uint32_t length = 0;
    std::span<const std::uint8_t> type;
    if (!r.seek(8) || !BigEndian(r, length) || !r.bytes(4, type)) return Truncated("truncated PNG header");
    if (length != 13 || std::memcmp(type.data(), "IHDR", 4) != 0) return Invalid("PNG without IHDR first");
    if (!BigEndian(r, h.width) || !BigEndian(r, h.height) || !r.u8(h.bitDepth) || !r.u8(h.colourType) ||
        !r.u8(h.compression) || !r.u8(h.filter) || !r.u8(h.interlace))
        return Truncated("truncated PNG header");
    if (h.width == 0 || h.height == 0 || h.width > PNG_UINT_31_MAX || h.height > PNG_UINT_31_MAX)
        return Error{Failure::Invalid, true, 0, "bad PNG size:", h.width, h.height};
    if (Status s = CheckDepth(h.colourType, h.bitDepth); !s) return s;
    if (h.compression != 0) return Invalid("bad PNG compression method", h.compression);
    if (h.filter != 0) return Invalid("bad PNG filter method", h.filter);
    if (h.interlace > 1) return Invalid("bad PNG interlace method", h.interlace);
    return h;
}

// The text a decode was asked for, taken from the chunks passed over.
struct TextReader {
    const PngTextRequest* request = nullptr;
    png_infop info = nullptr;
    bool found = false;
    std::optional<Error> failure;  // what ended the decode, when the text did

    Status Take(std::int64_t w, std::int64_t h, std::span<const std::uint8_t> data) {
        try {
            std::string text;
            const Result<bool> mine = ReadPngText(data, request->keyword, MaxInflatedPngText(w, h), text);
            if (!mine) return mine.failure();
            if (!*mine) return {};
            if (found) return Invalid("two PNG text chunks of the same keyword");
            found = true;
            return request->take(text, w, h);
        } catch (const std::bad_alloc&) {
            return OutOfMemory();
        }
    }
};

// Every chunk libpng does not read itself comes here; only an iTXt chunk may be the text
// asked for. A failure jumps back through libpng's error, its reason kept.
int ReadTextChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* reader = static_cast<TextReader*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "iTXt", 4) != 0) return 1;
    const Status s = reader->Take(png_get_image_width(png, reader->info), png_get_image_height(png, reader->info),
                                  std::span<const std::uint8_t>(chunk->data, chunk->size));
    if (!s) {
        reader->failure = s.failure();
        png_error(png, s.failure().why);
    }
    return 1;
}

// The read structures, freed on every way out (a std::bad_alloc of the rows included).
struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Everything between setjmp and a libpng error lives outside this frame, so the jump
// back skips no destructor.
bool Decode(png_structp png, png_infop info, std::size_t srcSize, std::int64_t maxWidth,
            DecodedImage& img, std::vector<png_bytep>& rows, Error& error) {
    if (setjmp(png_jmpbuf(png))) {
        if (!error.why[0]) error = Invalid(LastPngMessage());
        return false;
    }
    // Only the chunks of the picture itself are read: every other (text above all,
    // whose compressed form can inflate to thousands of times its bytes) is passed over
    // uninflated, so that a load costs its picture and its file's bytes. The list it
    // keeps is allocated, so it is set where an error can jump back.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!ImageSizeAllowed(std::min<std::int64_t>(w, kMaxImageSide), h) || w > maxWidth ||
        std::int64_t(w) * h > kMaxImagePixels) {
        error = ImageTooLarge(w, h);
        return false;
    }
    if (!CanInflateTo(std::uint64_t(h) * (1 + png_get_rowbytes(png, info)), srcSize)) {
        error = Truncated("PNG data too short for its size");
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    img.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    img.width = int(w);
    img.height = int(h);
    img.bitsPerPixel = 32;
    ReservePixels(img.bgra, std::size_t(w) * h);
    img.bgra.resize(std::size_t(w) * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = reinterpret_cast<png_bytep>(img.bgra.data() + std::size_t(y) * w);
    png_read_image(png, rows.data());
    // With the info structure libpng hands the chunks after the image data to the same
    // reader as those before it (without it, it passes over them unread): programs that
    // save a PNG again often move their text there.
    png_read_end(png, info);
    return true;
}


// ---- the direct path ---------------------------------------------------------------------
// The forms list files and most writers of RGBA use (8-bit RGBA, or 8-bit RGB with or
// without a colour key; not interlaced, one run of image data, no critical chunk but the
// picture's own), read without libpng: the image data inflated in one call by libdeflate,
// about three times zlib's speed, and unfiltered in place into bgra words. Every file it
// does not take, or finds any fault with, goes through libpng from the start, which is
// the one place that gives the reasons.

std::uint32_t BigEndianAt(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool IsChunkType(const std::uint8_t* type) {
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;  // no colour matches it

// An RGB picture's tRNS: its colour key as 0x00RRGGBB, before the image data and once;
// false for anything else (libpng judges it).
bool TakeColourKey(const Header& h, std::span<const std::uint8_t> body, bool dataSeen, std::uint32_t& key) {
    if (h.colourType != PNG_COLOR_TYPE_RGB || body.size() != 6 || dataSeen || key != kNoKey) return false;
    if (body[0] || body[2] || body[4]) return false;  // a sample past 8 bits
    key = std::uint32_t(body[1]) << 16 | std::uint32_t(body[3]) << 8 | body[5];
    return true;
}

// The chunks, their CRCs checked: the image data (a view when it is one chunk, else
// joined into `joined`), an RGB picture's colour key, and the text asked for, handed to
// the reader; false for anything libpng should judge, and for the reader running out of
// memory (`outOfMemory` set).
bool ReadChunks(std::span<const std::uint8_t> bytes, const Header& h, TextReader& reader,
                std::vector<std::uint8_t>& joined, std::span<const std::uint8_t>& data, std::uint32_t& key,
                bool& outOfMemory) {
    if (bytes.size() < 8 + 25 || libdeflate_crc32(0, &bytes[12], 17) != BigEndianAt(&bytes[29])) return false;
    std::size_t at = 8 + 25;
    bool inData = false, dataDone = false;
    std::vector<std::span<const std::uint8_t>> parts;
    for (;;) {
        if (bytes.size() - at < 12) return false;
        const std::uint32_t length = BigEndianAt(&bytes[at]);
        const std::uint8_t* type = &bytes[at + 4];
        if (length > PNG_UINT_31_MAX || bytes.size() - at - 12 < length || !IsChunkType(type)) return false;
        const std::span<const std::uint8_t> body = bytes.subspan(at + 8, length);
        if (libdeflate_crc32(0, type, 4 + std::size_t(length)) != BigEndianAt(&bytes[at + 8 + length])) return false;
        at += 12 + std::size_t(length);
        const bool isData = std::memcmp(type, "IDAT", 4) == 0;
        if (isData && dataDone) return false;
        if (inData && !isData) dataDone = true;
        inData = isData;
        if (isData) {
            parts.push_back(body);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (length != 0) return false;
            break;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (!TakeColourKey(h, body, !parts.empty(), key)) return false;
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk
        } else if (reader.request && std::memcmp(type, "iTXt", 4) == 0) {
            const Status taken = reader.Take(h.width, h.height, body);
            outOfMemory = !taken && taken.kind() == Failure::OutOfMemory;
            if (!taken) return false;
        }
    }
    if (parts.empty() || (reader.request && !reader.found)) return false;
    if (parts.size() == 1) {
        data = parts[0];
        return true;
    }
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    data = joined;
    return true;
}

// Pixels as words, four bytes added or averaged at once without carries between them.
std::uint32_t Load(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// RGBA bytes (0xAABBGGRR read little-endian) as 0xAARRGGBB; the filters work byte by
// byte, so they undo the same in either order.
std::uint32_t SwapRedBlue(std::uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }
std::uint32_t AddBytes(std::uint32_t x, std::uint32_t y) {
    return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
std::uint32_t AverageBytes(std::uint32_t x, std::uint32_t y) { return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1); }

std::uint32_t Paeth(std::uint32_t x, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
#if defined(__SSE2__)
    // The four bytes in 16-bit lanes at once: the nearest of a, b, c to a + b - c.
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), zero);
    const __m128i vb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero);
    const __m128i vc = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero);
    __m128i pa = _mm_sub_epi16(vb, vc), pb = _mm_sub_epi16(va, vc);
    __m128i pc = _mm_add_epi16(pa, pb);
    pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
    pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
    pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
    const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i takeA = _mm_cmpeq_epi16(pa, least), takeB = _mm_cmpeq_epi16(pb, least);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, vb), _mm_andnot_si128(takeB, vc));
    const __m128i nearest = _mm_or_si128(_mm_and_si128(takeA, va), _mm_andnot_si128(takeA, bOrC));
    return AddBytes(x, std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(nearest, zero))));
#else
    const auto PaethOf = [](int a, int b, int c) {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    };
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::uint32_t(std::uint8_t((x >> shift) + PaethOf(int(a >> shift & 0xFF), int(b >> shift & 0xFF),
                                                                  int(c >> shift & 0xFF))))
               << shift;
    return out;
#endif
}

// One row: its filter's Bpp * w bytes of RGBA (4) or RGB (3) at `in`, unfiltered into
// bgra at `out`, `up` the row above in bgra (zeros for the first); an RGB pixel is opaque
// unless it has the key's colour. `in` lies ahead of `out` in the same buffer, far enough
// that each pixel is read whole before it is written (an RGB pixel is read as a word,
// whose fourth byte, the next one's, is dropped: one byte past the data must be readable).
template <int Filter, std::size_t Bpp>
void UnfilterRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t w, std::uint32_t key) {
    constexpr std::uint32_t kBytes = Bpp == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    std::uint32_t left = 0, upLeft = 0;
    for (std::size_t x = 0; x < w; ++x, in += Bpp, out += 4, up += 4) {
        const std::uint32_t raw = SwapRedBlue(Load(in) & kBytes), above = Load(up) & kBytes;
        std::uint32_t px = raw;
        if constexpr (Filter == 1) px = AddBytes(raw, left);
        if constexpr (Filter == 2) px = AddBytes(raw, above);
        if constexpr (Filter == 3) px = AddBytes(raw, AverageBytes(left, above));
        if constexpr (Filter == 4) px = Paeth(raw, left, above, upLeft);
        upLeft = above;
        left = px;
        const std::uint32_t word = Bpp == 4 ? px : px | (px == key ? 0 : 0xFF000000u);
        std::memcpy(out, &word, 4);
    }
}

template <std::size_t Bpp>
bool UnfilterRows(std::uint8_t* buffer, std::size_t rowsAt, std::size_t w, std::size_t h, std::uint32_t key) {
    static const std::uint8_t kZeros[4096] = {};
    std::vector<std::uint8_t> zeros;  // a first row wider than kZeros
    if (4 * w > sizeof kZeros) zeros.assign(4 * w, 0);
    const std::uint8_t* up = zeros.empty() ? kZeros : zeros.data();
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* in = buffer + rowsAt + y * (Bpp * w + 1);
        std::uint8_t* out = buffer + y * 4 * w;
        switch (in[0]) {
        case 0: UnfilterRow<0, Bpp>(in + 1, out, up, w, key); break;
        case 1: UnfilterRow<1, Bpp>(in + 1, out, up, w, key); break;
        case 2: UnfilterRow<2, Bpp>(in + 1, out, up, w, key); break;
        case 3: UnfilterRow<3, Bpp>(in + 1, out, up, w, key); break;
        case 4: UnfilterRow<4, Bpp>(in + 1, out, up, w, key); break;
        default: return false;
        }
        up = out;
    }
    return true;
}

// The stored rows, `rowsAt` bytes into the buffer, as bgra words from its start.
bool Unfilter(std::uint8_t* buffer, std::size_t rowsAt, std::size_t bpp, std::size_t w, std::size_t h,
              std::uint32_t key) {
    return bpp == 4 ? UnfilterRows<4>(buffer, rowsAt, w, h, key) : UnfilterRows<3>(buffer, rowsAt, w, h, key);
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The picture, or OutOfMemory, or nullopt for libpng to read (and judge) it.
std::optional<Result<DecodedImage>> DecodeDirect(std::span<const std::uint8_t> bytes, const Header& h, std::int64_t maxWidth,
                                         const PngTextRequest* text) {
    if ((h.colourType != PNG_COLOR_TYPE_RGB_ALPHA && h.colourType != PNG_COLOR_TYPE_RGB) || h.bitDepth != 8 ||
        h.interlace != 0)
        return std::nullopt;
    if (!ImageSizeAllowed(std::min<std::int64_t>(h.width, kMaxImageSide), h.height) || h.width > maxWidth ||
        std::int64_t(h.width) * h.height > kMaxImagePixels)
        return std::nullopt;
    try {
        TextReader reader;
        reader.request = text;
        std::vector<std::uint8_t> joined;
        std::span<const std::uint8_t> data;
        bool outOfMemory = false;
        std::uint32_t key = kNoKey;
        if (!ReadChunks(bytes, h, reader, joined, data, key, outOfMemory))
            return outOfMemory ? std::optional<Result<DecodedImage>>(OutOfMemory()) : std::nullopt;
        const std::size_t bpp = h.colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        const std::size_t w = h.width, rows = h.height, raw = rows * (bpp * w + 1);
        if (!CanInflateTo(raw, data.size())) return std::nullopt;
        DecodedImage img;
        // The rows as they are stored (a filter byte each), then the picture in their place:
        // RGBA rows from the start, the shorter RGB rows at the end (and a word past it),
        // where each row lies far enough ahead of the words it becomes.
        const std::size_t words = bpp == 4 ? (raw + 3) / 4 : w * rows + 1, rowsAt = bpp == 4 ? 0 : 4 * w * rows - raw;
        ReservePixels(img.bgra, words);
        img.bgra.resize(words);
        const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
        if (!d) return OutOfMemory();
        std::size_t used = 0;
        auto* buffer = reinterpret_cast<std::uint8_t*>(img.bgra.data());
        if (libdeflate_zlib_decompress_ex(d.get(), data.data(), data.size(), buffer + rowsAt, raw, &used, nullptr) !=
                      LIBDEFLATE_SUCCESS ||
            used != data.size() || !Unfilter(buffer, rowsAt, bpp, w, rows, key))
            return std::nullopt;
        img.bgra.resize(w * rows);
        img.width = int(w);
        img.height = int(rows);
        img.bitsPerPixel = 32;
        img.hasAlpha = bpp == 4 || key != kNoKey;
        return Result<DecodedImage>(std::move(img));
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

}  // namespace

bool IsPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

Result<DibSize> PeekPngSize(std::span<const std::uint8_t> bytes) {
    const Result<Header> h = ReadHeader(bytes);
    if (!h) return h.failure();
    if (!ImageSizeAllowed(h->width, h->height)) return ImageTooLarge(h->width, h->height);
    return DibSize{int(h->width), int(h->height), 32};
}

Result<DecodedImage> DecodePng(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                               const PngTextRequest* text) {
    const Result<Header> header = ReadHeader(bytes);
    if (!header) return header.failure();
    if (std::optional<Result<DecodedImage>> direct = DecodeDirect(bytes, *header, maxWidth, text))
        return std::move(*direct);
    PngMemory memory;
    ReadStruct read;
    read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, &memory,
                                        PngAllocate, PngRelease);
    if (!read.png) return OutOfMemory();
    read.info = png_create_info_struct(read.png);
    if (!read.info) return OutOfMemory();
    Source src{bytes, 0};
    png_set_read_fn(read.png, &src, ReadFromSpan);
    // The size is checked once IHDR is read, with a reason that says it; libpng's own
    // limits would refuse it first, in words that do not.
    png_set_user_limits(read.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(read.png, kMaxChunkBytes);
    TextReader reader;
    reader.request = text;
    reader.info = read.info;
    if (text) {
        // The chunks passed over are handed to the reader one at a time, each no larger
        // than the file; a damaged one is refused, as the text might be it.
        png_set_read_user_chunk_fn(read.png, &reader, ReadTextChunk);
        png_set_chunk_malloc_max(read.png, std::max<png_alloc_size_t>(kMaxChunkBytes, bytes.size()));
        png_set_crc_action(read.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    }
    DecodedImage img;
    std::vector<png_bytep> rows;
    Error error;  // no reason yet
    try {
        if (Decode(read.png, read.info, bytes.size(), maxWidth, img, rows, error)) {
            // libpng passes over a chunk it had no memory for.
            if (text && !reader.found) return memory.exhausted ? OutOfMemory() : Invalid("no PNG text chunk of the keyword");
            return img;
        }
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    if (reader.failure) return *reader.failure;
    if (memory.exhausted) return OutOfMemory();
    return error;
}

}  // namespace platform

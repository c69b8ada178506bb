#include "platform/imagefiles/png_decode.h"

#include "platform/imagefiles/png_memory.h"
#include "platform/imagefiles/png_text.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary chunks (text, profiles) never need more than this; a larger one is hostile.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr std::uint64_t kMaxDeflateRatio = 1100;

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

// The text a decode was asked for, taken from the chunks libpng passes over.
struct TextReader {
    const PngTextRequest* request = nullptr;
    png_infop info = nullptr;
    bool found = false;
    std::optional<Error> failure;  // what ended the decode, when the text did

    Status Take(png_structp png, std::span<const std::uint8_t> data) {
        try {
            std::string text;
            const std::int64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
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
    const Status s = reader->Take(png, std::span<const std::uint8_t>(chunk->data, chunk->size));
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
    // Deflate expands at most about 1032 to 1: data too short for the rows it claims is
    // refused before the rows are allocated.
    const std::uint64_t rawBytes = std::uint64_t(h) * (1 + png_get_rowbytes(png, info));
    if (rawBytes > kMaxDeflateRatio * srcSize + 4096) {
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
    if (const Result<Header> h = ReadHeader(bytes); !h) return h.failure();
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

#include "platform/imagefiles/png_encode.h"

#include "platform/imagefiles/png_memory.h"
#include "platform/pixels/size_limits.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The file grows in a vector that the caller gets; a failed growth ends the write.
struct Sink {
    std::vector<std::uint8_t> bytes;
};

void WriteToVector(png_structp png, png_bytep data, png_size_t count) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->bytes.insert(sink->bytes.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        static_cast<PngMemory*>(png_get_mem_ptr(png))->exhausted = true;
        png_error(png, "out of memory");
    }
}
void Flush(png_structp) {}

struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStruct() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

bool ValidKeyword(const std::string& k) {
    if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
    for (unsigned char c : k)
        if (c < 0x20 || (c > 0x7E && c < 0xA1)) return false;
    return true;
}

// The text entries point into `texts`, which outlive the write.
Status MakeTexts(std::span<const PngText> texts, std::vector<png_text>& entries) {
    entries.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!ValidKeyword(texts[i].keyword)) return Invalid("bad PNG text keyword");
        // libpng takes the text up to its first NUL.
        if (texts[i].text.find('\0') != std::string::npos) return Invalid("PNG text with a NUL");
        png_text& t = entries[i];
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(texts[i].keyword.c_str());
        t.text = const_cast<char*>(texts[i].text.c_str());
        t.itxt_length = texts[i].text.size();
        t.lang = nullptr;
        t.lang_key = nullptr;
    }
    return {};
}

// Everything between setjmp and a libpng error lives outside this frame, so the jump
// back skips no destructor.
bool Encode(png_structp png, png_infop info, int width, int height, const std::uint32_t* bgra,
            std::vector<png_text>& texts, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Set before the header is written, so that the chunks come before the image data.
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = reinterpret_cast<png_bytep>(
            const_cast<std::uint32_t*>(bgra + std::size_t(y) * std::size_t(width)));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodePng(int width, int height, const std::uint32_t* bgra,
                                            std::span<const PngText> texts,
                                            const PngEncodeOptions& options) {
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxImagePixels || !bgra)
        return Invalid("bad PNG size");
    if (options.zlibLevel < 0 || options.zlibLevel > 9) return Invalid("bad PNG compression level");
    PngMemory memory;
    WriteStruct write;
    write.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, &memory,
                                          PngAllocate, PngRelease);
    if (!write.png) return OutOfMemory();
    write.info = png_create_info_struct(write.png);
    if (!write.info) return OutOfMemory();
    Sink sink;
    png_set_write_fn(write.png, &sink, WriteToVector, Flush);
    // The default cap (a million pixels a side) is below the strips this writes.
    png_set_user_limits(write.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(write.png, options.zlibLevel);
    std::vector<png_text> entries;
    std::vector<png_bytep> rows;
    try {
        rows.resize(std::size_t(height));
        if (Status s = MakeTexts(texts, entries); !s) return s;
        if (Encode(write.png, write.info, width, height, bgra, entries, rows)) return std::move(sink.bytes);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
    if (memory.exhausted) return OutOfMemory();
    return Invalid("PNG could not be written");
}

}  // namespace platform

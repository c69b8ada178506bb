/*
 * Builds image files in memory for tests and reads reference data from disk. Bytes appends
 * little-endian fields for DIB headers, while PNGs go through libpng: Layout turns pixels into
 * rows and palette, WritePng feeds them to the library, and WriteToSink gathers the output in a
 * vector owned by EncodePng. The chunk helpers then edit such finished bytes, finding chunks by
 * their big-endian lengths and computing CRCs again with zlib.
 */
#include "tests/platform/files/file_fixtures.h"

#include "platform/imagefiles/dib.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace platform;

namespace platform {

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string BmpDataPath(const std::string& name) { return std::string(CRVN_BMP_DATA) + "/" + name; }

std::vector<ManifestRow> ReadManifest() {
    std::ifstream in(BmpDataPath("manifest.tsv"));
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestRow row;
        // Both fields must be read for a row to count, so blank lines and lines without a second
        // column are skipped; further columns are ignored.
        if (std::getline(fields, row.file, '\t') && std::getline(fields, row.reference, '\t'))
            rows.push_back(row);
    }
    return rows;
}

// Only pixels present in both images are compared, so a size mismatch does not show in the result
// and an empty input gives 0.
int WorstChannelDifference(std::span<const std::uint32_t> bgra, const DecodedImage& want) {
    int worst = 0;
    // Alpha is the top byte, at shift 24; stopping at 24 leaves it out.
    const int shifts = want.hasAlpha ? 32 : 24;
    for (std::size_t i = 0; i < bgra.size() && i < want.bgra.size(); ++i)
        for (int s = 0; s < shifts; s += 8) {
            const int d = int((bgra[i] >> s) & 0xFF) - int((want.bgra[i] >> s) & 0xFF);
            worst = std::max(worst, std::abs(d));
        }
    return worst;
}

Bytes& Bytes::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}
// Low byte first: 0x1234 is stored as 34 12. u32 builds on this, low half first.
Bytes& Bytes::u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
Bytes& Bytes::u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
Bytes& Bytes::raw(std::initializer_list<std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes);
    return *this;
}
Bytes& Bytes::raw(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes& InfoHeader(Bytes& b, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression, std::uint32_t clrUsed) {
    // A negative height keeps its two's complement bits: -3 becomes FD FF FF FF. The call widths
    // matter, as the fields must add up to the 40 stated first.
    return b.u32(40).u32(std::uint32_t(width)).u32(std::uint32_t(height)).u16(1).u16(bitCount)
        .u32(compression).u32(0).u32(0).u32(0).u32(clrUsed).u32(0);
}

namespace {

struct PngSink {
    std::vector<std::uint8_t> bytes;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}
// Given a null flush function, libpng would fall back to flushing its I/O pointer as a FILE, which
// a PngSink is not.
void NoFlush(png_structp) {}

// The defaults describe 8-bit RGBA, so Layout sets a colour type only for the other forms. An
// empty palette or trns means that WritePng leaves out that chunk.
struct PngLayout {
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    std::vector<std::vector<png_byte>> rows;
};

void PutSample(std::vector<png_byte>& row, unsigned v, int bitDepth) {
    if (bitDepth == 16) row.push_back(png_byte(v));  // high byte, then the same low byte
    row.push_back(png_byte(v));
}

PngLayout Layout(int w, int h, const std::vector<std::uint32_t>& bgra, PngForm form) {
    PngLayout l;
    std::map<std::uint32_t, int> index;
    const bool paletted = form == PngForm::Palette8 || form == PngForm::PaletteTrns;
    if (paletted) {
        l.colourType = PNG_COLOR_TYPE_PALETTE;
        for (std::uint32_t px : bgra) {
            // Without tRNS the key's alpha is forced to FF, so 0x80FF0000 and 0xFFFF0000 share one
            // entry. With it they get two entries of equal colour but different alpha.
            const std::uint32_t key = form == PngForm::PaletteTrns ? px : (px | 0xFF000000u);
            if (index.count(key)) continue;
            index[key] = int(l.palette.size());
            l.palette.push_back({png_byte(px >> 16), png_byte(px >> 8), png_byte(px)});
            // Pushed together with the palette colour, so that tRNS entry i belongs to palette
            // entry i.
            l.trns.push_back(png_byte(key >> 24));
        }
        if (form != PngForm::PaletteTrns) l.trns.clear();
    } else if (form == PngForm::Rgb8) {
        l.colourType = PNG_COLOR_TYPE_RGB;
    } else if (form == PngForm::Grey8 || form == PngForm::Grey16) {
        l.colourType = PNG_COLOR_TYPE_GRAY;
    } else if (form == PngForm::GreyAlpha8) {
        l.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    }
    l.bitDepth = form == PngForm::Rgba16 || form == PngForm::Grey16 ? 16 : 8;
    for (int y = 0; y < h; ++y) {
        std::vector<png_byte> row;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = bgra[std::size_t(y) * w + x];
            const unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF, a = px >> 24;
            switch (l.colourType) {
            case PNG_COLOR_TYPE_PALETTE:
                // The key must be formed as in the palette loop; a different one would make the
                // map insert a new entry with index 0.
                row.push_back(png_byte(index[form == PngForm::PaletteTrns ? px : (px | 0xFF000000u)]));
                break;
            case PNG_COLOR_TYPE_GRAY:
                PutSample(row, r, l.bitDepth);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                PutSample(row, r, l.bitDepth);
                PutSample(row, a, l.bitDepth);
                break;
            default:
                for (unsigned v : {r, g, b}) PutSample(row, v, l.bitDepth);
                if (l.colourType == PNG_COLOR_TYPE_RGBA) PutSample(row, a, l.bitDepth);
            }
        }
        l.rows.push_back(std::move(row));
    }
    return l;
}

bool WritePng(png_structp png, png_infop info, int w, int h, PngLayout& l, bool interlaced) {
    // libpng reports errors by jumping back here, so this has to come before the calls below. The
    // layout and the sink belong to EncodePng and outlive the jump.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), l.bitDepth, l.colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!l.palette.empty()) png_set_PLTE(png, info, l.palette.data(), int(l.palette.size()));
    if (!l.trns.empty()) png_set_tRNS(png, info, l.trns.data(), int(l.trns.size()), nullptr);
    // Writes the header chunks, so IHDR, PLTE and tRNS must be set by now.
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // These pointers lead into l.rows, which must stay unchanged until the image is written.
    for (auto& row : l.rows) rows.push_back(row.data());
    // Takes the whole image at once, so libpng makes the Adam7 passes itself when interlacing is
    // on.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& bgra,
                                    PngForm form, bool interlaced, int filter, std::size_t idatBytes) {
    PngLayout layout = Layout(width, height, bgra, form);
    PngSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &sink, WriteToSink, NoFlush);
    // The filter flags are successive bits starting at PNG_FILTER_NONE (0x08), so filter 2 gives
    // 0x20, the flag for up.
    if (filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE << filter);
    if (idatBytes) png_set_compression_buffer_size(png, idatBytes);
    const bool ok = WritePng(png, info, width, height, layout, interlaced);
    png_destroy_write_struct(&png, &info);
    // An empty vector means that libpng failed; bytes already in the sink are dropped.
    return ok ? sink.bytes : std::vector<std::uint8_t>{};
}

namespace {

std::uint32_t BigEndianAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The caller must make sure that four bytes exist at this offset.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void PutBigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

}  // namespace

std::size_t PngChunkAt(const std::vector<std::uint8_t>& png, const char* type) {
    // Starts after the 8-byte signature. Each step adds the data length plus 12 for length, type
    // and CRC: an IHDR at 8 with 13 data bytes leads to 33. The bound keeps length and type
    // readable, and png.size() is returned when no chunk matches.
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + BigEndianAt(png, at))
        if (std::equal(type, type + 4, png.begin() + std::ptrdiff_t(at + 4))) return at;
    return png.size();
}

void FixPngCrc(std::vector<std::uint8_t>& png, std::size_t chunk) {
    const std::uint32_t length = BigEndianAt(png, chunk);
    // The CRC covers type and data but not the length field, hence the start at chunk + 4 and the
    // count of length + 4. The stored length must already be right, since it also decides where
    // the CRC goes.
    PutBigEndian(png, chunk + 8 + length, std::uint32_t(crc32(0, png.data() + chunk + 4, uInt(length + 4))));
}

std::vector<std::uint8_t> WithPngChunks(std::vector<std::uint8_t> png, const char* type,
                                        const std::vector<std::uint8_t>& data, int count) {
    std::vector<std::uint8_t> chunk(12 + data.size());
    PutBigEndian(chunk, 0, std::uint32_t(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The buffer holds just the one chunk, so it starts at offset 0.
    FixPngCrc(chunk, 0);
    // Signature, then IHDR: 12 bytes of framing and 13 of data, so insertion is at 33. The input
    // must be at least that long.
    const std::size_t afterIhdr = 8 + 25;
    for (int i = 0; i < count; ++i) png.insert(png.begin() + std::ptrdiff_t(afterIhdr), chunk.begin(), chunk.end());
    return png;
}

std::vector<std::uint8_t> ZtxtOfZeros(const char* keyword, std::size_t bytes) {
    const std::vector<std::uint8_t> zeros(bytes, 0);
    uLongf packed = compressBound(uLong(bytes));
    // The + 1 copies the terminating null too, which separates the keyword from the method byte.
    std::vector<std::uint8_t> data(keyword, keyword + std::strlen(keyword) + 1);
    data.push_back(0);  // compression method: deflate
    const std::size_t head = data.size();
    data.resize(head + packed);
    // packed goes in as the room available, from compressBound, and comes back as the size used;
    // the second resize cuts the buffer to that.
    compress2(data.data() + head, &packed, zeros.data(), uLong(bytes), 9);
    data.resize(head + packed);
    return data;
}

}  // namespace platform

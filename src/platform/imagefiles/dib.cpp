#include "platform/imagefiles/dib.h"

#include "platform/imagefiles/byte_writer.h"
#include "platform/pixels/pixel_rows.h"
#include "platform/pixels/pixel.h"
#include <corvane/platform/wintypes.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform {

namespace {

// OS/2 1.x header: 16-bit unsigned sizes, palette entries of 3 bytes.
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

constexpr DWORD kOs2Huffman = 3;  // OS/2 2.x compression values that differ from the other headers'
constexpr DWORD kOs2Rle24 = 4;

// Everything the pixel decoders need, gathered from any of the header forms.
struct Header {
    DWORD size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows of colour data, without an icon's mask rows
    bool topDown = false;
    WORD planes = 0;
    WORD bitCount = 0;
    DWORD compression = BI_RGB;
    DWORD clrUsed = 0;
    std::array<DWORD, 4> masks{};  // red, green, blue, alpha
    bool masksGiven = false;
    unsigned paletteEntry = 4;  // bytes per palette entry
    std::uint64_t paletteStart = 0;
};

Status ReadCore(ByteReader& r, Header& h) {
    BITMAPCOREHEADER c{};
    c.bcSize = h.size;
    if (!r.u16(c.bcWidth) || !r.u16(c.bcHeight) || !r.u16(c.bcPlanes) || !r.u16(c.bcBitCount))
        return Truncated("truncated header");
    h.width = c.bcWidth;
    h.height = c.bcHeight;
    h.planes = c.bcPlanes;
    h.bitCount = c.bcBitCount;
    h.paletteEntry = 3;
    return {};
}

Status ReadInfo(ByteReader& r, Header& h) {
    BITMAPINFOHEADER i{};
    i.biSize = h.size;
    if (!r.i32(i.biWidth) || !r.i32(i.biHeight) || !r.u16(i.biPlanes) || !r.u16(i.biBitCount))
        return Truncated("truncated header");
    const bool shortOs2 = h.size == 16;
    if (!shortOs2 && (!r.u32(i.biCompression) || !r.u32(i.biSizeImage) ||
                      !r.i32(i.biXPelsPerMeter) || !r.i32(i.biYPelsPerMeter) ||
                      !r.u32(i.biClrUsed) || !r.u32(i.biClrImportant)))
        return Truncated("truncated header");
    h.width = i.biWidth;
    h.height = i.biHeight;
    h.planes = i.biPlanes;
    h.bitCount = i.biBitCount;
    h.compression = i.biCompression;
    h.clrUsed = i.biClrUsed;
    if (h.size >= 52 && h.size != 64) {
        if (!r.u32(h.masks[0]) || !r.u32(h.masks[1]) || !r.u32(h.masks[2]))
            return Truncated("truncated header");
        if (h.size >= 56 && !r.u32(h.masks[3])) return Truncated("truncated header");
        h.masksGiven = true;
    }
    return {};
}

Status ReadHeader(ByteReader& r, bool iconEntry, Header& h) {
    if (!r.u32(h.size)) return Truncated("truncated header");
    switch (h.size) {
    case 12:
        if (Status s = ReadCore(r, h); !s) return s;
        break;
    case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        if (Status s = ReadInfo(r, h); !s) return s;
        break;
    default:
        return Invalid("unknown header size", h.size);
    }
    if (!r.seek(h.size)) return Truncated("truncated header");
    if (h.size == 16 || h.size == 64) {
        if (h.compression == kOs2Huffman || h.compression == kOs2Rle24)
            return Unsupported("unsupported OS/2 compression", h.compression);
    }
    if (h.height < 0) {
        if (h.height == INT32_MIN) return Invalid("bad height", h.height);
        h.topDown = true;
        h.height = -h.height;
    }
    if (iconEntry) {
        if (h.topDown) return Invalid("top-down icon entry");
        if (h.height % 2 != 0) return Invalid("odd icon entry height", h.height);
        h.height /= 2;
    }
    if (h.planes != 1) return Invalid("planes must be 1, not", h.planes);
    if (h.width <= 0) return Invalid("bad width", h.width);
    if (h.height <= 0) return Invalid("bad height", h.height);
    return {};
}

Status CheckFormat(Header& h, ByteReader& r) {
    const WORD bpp = h.bitCount;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Invalid("bad bit count", bpp);
    switch (h.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (bpp != 8) return Invalid("RLE8 needs 8 bits per pixel, not", bpp);
        break;
    case BI_RLE4:
        if (bpp != 4) return Invalid("RLE4 needs 4 bits per pixel, not", bpp);
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (bpp != 16 && bpp != 32) return Invalid("bit fields need 16 or 32 bits per pixel, not", bpp);
        if (h.size == 40) {  // the masks follow the short header
            const unsigned n = h.compression == BI_BITFIELDS ? 3 : 4;
            for (unsigned i = 0; i < n; ++i)
                if (!r.u32(h.masks[i])) return Truncated("truncated colour masks");
        } else if (!h.masksGiven) {
            return Invalid("bit fields without masks");
        }
        break;
    default:
        return Unsupported("unsupported compression", h.compression);
    }
    if (h.topDown && (h.compression == BI_RLE8 || h.compression == BI_RLE4))
        return Invalid("top-down RLE");
    if (h.compression != BI_BITFIELDS && h.compression != BI_ALPHABITFIELDS) h.masks = {};
    if (h.compression == BI_BITFIELDS && h.size <= 52) h.masks[3] = 0;
    h.paletteStart = r.position();
    return {};
}

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    std::uint32_t operator()(std::uint32_t px) const {
        if (max == 0) return 0;
        const std::uint32_t v = (px & mask) >> shift;
        if (max == 255) return v;
        return pixel::WidenLevel(v, max);
    }
};

Status MakeChannel(std::uint32_t mask, int bpp, Channel& c) {
    c.mask = mask;
    if (mask == 0) return {};
    if (bpp < 32 && (mask >> bpp) != 0) return Invalid("colour mask wider than the pixel");
    c.shift = std::countr_zero(mask);
    const std::uint32_t bits = mask >> c.shift;
    if ((bits & (bits + 1)) != 0) return Invalid("colour mask not contiguous");
    c.max = bits;
    return {};
}

struct Fields {
    Channel r, g, b, a;
    bool alpha = false;
};

Status MakeFields(const Header& h, Fields& f) {
    std::array<DWORD, 4> m = h.masks;
    if (h.compression == BI_RGB) {
        m = h.bitCount == 16 ? std::array<DWORD, 4>{0x7C00, 0x03E0, 0x001F, 0}
                             : std::array<DWORD, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    }
    if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2]) || ((m[0] | m[1] | m[2]) & m[3]))
        return Invalid("overlapping colour masks");
    Channel* channels[4] = {&f.r, &f.g, &f.b, &f.a};
    for (int i = 0; i < 4; ++i)
        if (Status s = MakeChannel(m[i], h.bitCount, *channels[i]); !s) return s;
    f.alpha = m[3] != 0;
    return {};
}

Status ReadPalette(ByteReader& r, const Header& h, std::int64_t bitsOffset,
                   std::vector<std::uint32_t>& palette) {
    std::uint64_t count = h.clrUsed;
    const std::uint64_t full = h.bitCount <= 8 ? (std::uint64_t(1) << h.bitCount) : 0;
    if (h.bitCount <= 8) {
        if (count == 0 || h.size == 12) count = full;
        if (count > full) return Invalid("more palette entries than the depth allows:", std::int64_t(count));
    }
    std::uint64_t room = r.remaining() / h.paletteEntry;
    if (bitsOffset >= 0) {  // a file says where its rows start: the palette ends there
        room = std::uint64_t(bitsOffset) >= h.paletteStart
                   ? (std::uint64_t(bitsOffset) - h.paletteStart) / h.paletteEntry
                   : 0;
    }
    if (h.bitCount > 8) {  // an optional palette that the pixels do not use
        if (bitsOffset < 0 && !r.skip(count * h.paletteEntry)) return Truncated("truncated palette");
        return {};
    }
    // A file may keep fewer entries than it declares: indices beyond them fail below.
    if (bitsOffset >= 0) count = std::min(count, room);
    if (count == 0) return Invalid("no palette");
    std::span<const std::uint8_t> bytes;
    if (!r.bytes(count * h.paletteEntry, bytes)) return Truncated("truncated palette");
    palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &bytes[i * h.paletteEntry];
        palette[i] = std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16;
    }
    return {};
}

constexpr const char* kBadIndex = "palette index out of range:";

// File rows are padded to four bytes.
std::uint64_t Stride(std::int64_t width, int bpp) { return pixel::RowBytes(width, bpp, 4); }

using pixel::PaletteLut;

// Bit fields (16 bits, and 32 bits with masks) widen each field as pixel::WidenLevel does.
void DecodeFieldsRow(const std::uint8_t* src, int bpp, int width, const Fields& f,
                     std::uint32_t opaque, std::uint32_t* out) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t px;
        if (bpp == 16) {
            px = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8;
            src += 2;
        } else {
            px = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                 std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
            src += 4;
        }
        const std::uint32_t a = f.alpha ? f.a(px) << 24 : opaque;
        out[x] = a | f.r(px) << 16 | f.g(px) << 8 | f.b(px);
    }
}

// The stored rows of an uncompressed picture, from the decoder's bytes or a row source.
class StoredRows {
public:
    StoredRows(std::span<const std::uint8_t> bits, DibRowSource* source, const Header& h)
        : bits_(bits), source_(source), stride_(Stride(h.width, h.bitCount)), height_(h.height),
          topDown_(h.topDown) {}
    // Row y of the picture, top down; null when the source cannot read it.
    const std::uint8_t* operator()(int y) const {
        const std::uint64_t stored = std::uint64_t(topDown_ ? y : height_ - 1 - y);
        return source_ ? source_->Row(stored, stride_) : bits_.data() + stride_ * stored;
    }

private:
    std::span<const std::uint8_t> bits_;
    DibRowSource* source_;
    std::uint64_t stride_;
    std::int64_t height_;
    bool topDown_;
};

constexpr const char* kRowsCutShort = "pixel data cut short while it was read";

// The file's indices as they are, a byte each, checked against the palette.
Status DecodeIndexRows(const StoredRows& rows, const Header& h, std::size_t colours,
                       DecodedImage& img) {
    const std::size_t w = std::size_t(img.width);
    unsigned largest = 0;
    img.indices = NewIndices(w * std::size_t(img.height));
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* src = rows(y);
        if (!src) return Truncated(kRowsCutShort);
        largest = std::max(largest, pixel::ReadIndexRow(src, h.bitCount, img.width, img.indices.get() + std::size_t(y) * w));
    }
    if (largest >= colours) return Invalid(kBadIndex, largest);
    return {};
}

Status DecodeRows(const StoredRows& rows, const Header& h, const Fields& f,
                  const std::vector<std::uint32_t>& palette, std::uint32_t opaque,
                  DecodedImage& img) {
    const int w = img.width;
    // Palette, 24-bit and plain 32-bit rows are stored rows; 16 bits and masks are fields.
    const bool fields = h.bitCount == 16 || (h.bitCount == 32 && h.compression != BI_RGB);
    const pixel::RowReader read(h.bitCount, palette, opaque);
    unsigned largest = 0;
    // The picture grows a row at a time, top down, and growing leaves the new row unset:
    // each word is written once, while its row is in the cache.
    ReservePixels(img.bgra, std::size_t(w) * std::size_t(img.height));
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* src = rows(y);
        if (!src) return Truncated(kRowsCutShort);
        img.bgra.resize(img.bgra.size() + std::size_t(w));
        std::uint32_t* out = img.bgra.data() + img.bgra.size() - std::size_t(w);
        if (fields) DecodeFieldsRow(src, h.bitCount, w, f, opaque, out);
        else largest = std::max(largest, read(src, w, out));
    }
    if (h.bitCount <= 8 && largest >= read.Lut().count) return Invalid(kBadIndex, largest);
    return {};
}

// RLE4 and RLE8: runs, absolute runs, end of line, end of picture and deltas. Pixels
// never written keep palette entry 0; pixels past the right edge or the top are dropped.
// A run is clipped to its row in one step, so the walk costs one step per command plus
// one per pixel stored, however far past the edge the file's runs reach.
// Past a small size the walk runs twice: first with a checking sink, so that a stream that
// breaks off or names a missing palette entry fails before the picture is allocated, then
// storing, up to the last command that stores a pixel.
struct RleStep {
    std::int64_t x = 0;  // the first pixel stored, inside the row
    std::int64_t y = 0;  // rows from the bottom
    unsigned count = 0;  // pixels stored (already clipped)
};

// `lastStore`: where the last command that stores a pixel ends (set when not null); the
// walk stops there when `stopAt` says so, as nothing after it changes the picture.
template <class Sink>
Status WalkRle(ByteReader r, bool nibbles, std::int64_t width, std::int64_t height, Sink& sink,
               std::uint64_t* work, std::size_t stopAt = SIZE_MAX, std::size_t* lastStore = nullptr) {
    std::int64_t x = 0, y = 0;
    std::uint64_t steps = 0;
    auto clipped = [&](unsigned count) {
        const std::int64_t room = y < height && x < width ? width - x : 0;
        return RleStep{x, y, unsigned(std::min<std::int64_t>(count, room))};
    };
    Status status;
    while (y < height && r.position() < stopAt) {
        ++steps;
        std::uint8_t count = 0, value = 0;
        if (!r.u8(count) || !r.u8(value)) {
            status = Truncated("RLE data ends without an end mark");
            break;
        }
        if (count > 0) {
            const RleStep step = clipped(count);
            if (step.count && !sink.Run(step, value)) {
                status = sink.Refusal();
                break;
            }
            steps += step.count;
            if (step.count && lastStore) *lastStore = r.position();
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            std::uint8_t dx = 0, dy = 0;
            if (!r.u8(dx) || !r.u8(dy)) {
                status = Truncated("truncated RLE delta");
                break;
            }
            x += dx;
            y += dy;
        } else {
            const unsigned bytes = nibbles ? (value + 1u) / 2 : value;
            std::span<const std::uint8_t> data;
            if (!r.bytes(bytes, data) || !r.skip(bytes % 2)) {
                status = Truncated("truncated RLE run");
                break;
            }
            const RleStep step = clipped(value);
            if (step.count && !sink.Absolute(step, data.data())) {
                status = sink.Refusal();
                break;
            }
            steps += step.count;
            if (step.count && lastStore) *lastStore = r.position();
            x += value;
        }
    }
    if (work) *work += steps;
    return status;
}

// The index of pixel i of a run or an absolute run.
inline unsigned RunIndex(bool nibbles, std::uint8_t value, unsigned i) {
    return nibbles ? (i % 2 ? value & 0x0Fu : unsigned(value) >> 4) : value;
}
inline unsigned AbsoluteIndex(bool nibbles, const std::uint8_t* data, unsigned i) {
    return nibbles ? RunIndex(true, data[i / 2], i) : data[i];
}

// Refuses the first index past the palette, and says which it was.
class RleCheck {
public:
    RleCheck(bool nibbles, unsigned colours) : nibbles_(nibbles), colours_(colours) {}
    bool Run(const RleStep& s, std::uint8_t value) {
        return Known(RunIndex(nibbles_, value, 0)) && (s.count < 2 || Known(RunIndex(nibbles_, value, 1)));
    }
    bool Absolute(const RleStep& s, const std::uint8_t* data) {
        for (unsigned i = 0; i < s.count; ++i)
            if (!Known(AbsoluteIndex(nibbles_, data, i))) return false;
        return true;
    }
    Error Refusal() const { return Invalid(kBadIndex, bad_); }

private:
    bool Known(unsigned index) {
        if (index < colours_) return true;
        bad_ = index;
        return false;
    }
    bool nibbles_;
    unsigned colours_;
    unsigned bad_ = 0;
};

// Stores what each index stands for: `valueOf[index]`, a word or the index itself. The
// walk goes forward in row order, so each pixel it leaves out (line ends, deltas, the end
// mark) is filled with entry 0's value as the next store or Finish passes it: no pixel is
// written before the walk reaches it. A short run of one value writes a whole group,
// past its end where the row has room: those pixels are written again by whatever comes
// next in the row.
template <class T>
class RleStore {
public:
    RleStore(bool nibbles, const T* valueOf, T* pixels, const DecodedImage& img)
        : nibbles_(nibbles), valueOf_(valueOf), pixels_(pixels), width_(std::size_t(img.width)),
          height_(std::size_t(img.height)) {}
    bool Run(const RleStep& s, std::uint8_t value) {
        T* out = Reach(s);
        const T first = valueOf_[RunIndex(nibbles_, value, 0)];
        const T second = valueOf_[RunIndex(nibbles_, value, 1)];
        if (first != second) {
            for (unsigned i = 0; i < s.count; ++i) out[i] = i % 2 ? second : first;
        } else if (s.count <= kGroup && std::size_t(s.x) + kGroup <= width_) {
            std::fill_n(out, kGroup, first);
        } else {
            std::fill_n(out, s.count, first);
        }
        return true;
    }
    bool Absolute(const RleStep& s, const std::uint8_t* data) {
        T* out = Reach(s);
        for (unsigned i = 0; i < s.count; ++i) out[i] = valueOf_[AbsoluteIndex(nibbles_, data, i)];
        return true;
    }
    // After a walk that succeeded: the pixels past its last store.
    void Finish() { FillTo(height_, 0); }

    // Never asked: the check walk has refused every index past the palette.
    Error Refusal() const { return Invalid(kBadIndex); }

private:
    static constexpr std::size_t kGroup = 8;

    // Fills the pixels between the last store and s, and moves past s's pixels.
    T* Reach(const RleStep& s) {
        FillTo(std::size_t(s.y), std::size_t(s.x));
        x_ = std::size_t(s.x) + s.count;
        return Row(y_) + s.x;
    }
    void FillTo(std::size_t y, std::size_t x) {
        const T blank = valueOf_[0];
        for (; y_ < y; ++y_, x_ = 0) std::fill(Row(y_) + x_, Row(y_) + width_, blank);
        if (x > x_) std::fill(Row(y_) + x_, Row(y_) + x, blank);
    }
    T* Row(std::size_t y) const { return pixels_ + (height_ - 1 - y) * width_; }

    bool nibbles_;
    const T* valueOf_;
    T* pixels_;
    std::size_t width_, height_;
    std::size_t y_ = 0, x_ = 0;  // the first pixel not yet written, rows from the bottom
};

// Both at once, for pictures small enough that allocating them before the data is known
// to be sound costs nothing worth a second walk.
template <class T>
class RleCheckedStore {
public:
    RleCheckedStore(RleCheck& check, RleStore<T>& store) : check_(check), store_(store) {}
    bool Run(const RleStep& s, std::uint8_t value) { return check_.Run(s, value) && store_.Run(s, value); }
    bool Absolute(const RleStep& s, const std::uint8_t* data) {
        return check_.Absolute(s, data) && store_.Absolute(s, data);
    }
    Error Refusal() const { return check_.Refusal(); }

private:
    RleCheck& check_;
    RleStore<T>& store_;
};

// Pictures of up to this many pixels are checked and stored in one walk.
constexpr std::size_t kOneWalkPixels = std::size_t(1) << 18;

constexpr std::array<std::uint8_t, 256> kSameIndex = [] {
    std::array<std::uint8_t, 256> same{};
    for (unsigned i = 0; i < 256; ++i) same[i] = std::uint8_t(i);
    return same;
}();

Status DecodeRle(const ByteReader& r, const Header& h, const std::vector<std::uint32_t>& palette,
                 std::uint32_t opaque, const DibOptions& o, DecodedImage& img) {
    std::uint64_t* work = o.work;
    const bool nibbles = h.compression == BI_RLE4;
    const PaletteLut lut(palette, opaque);
    RleCheck check(nibbles, lut.count);
    const std::size_t count = std::size_t(h.width) * std::size_t(h.height);
    const bool oneWalk = count <= kOneWalkPixels;
    std::size_t lastStore = SIZE_MAX;
    if (!oneWalk)
        if (Status s = WalkRle(r, nibbles, h.width, h.height, check, work, SIZE_MAX, &lastStore); !s) return s;
    const auto walk = [&](auto& store) {
        RleCheckedStore both(check, store);
        Status s = oneWalk ? WalkRle(r, nibbles, h.width, h.height, both, work)
                           : WalkRle(r, nibbles, h.width, h.height, store, work, lastStore);
        if (s) store.Finish();
        return s;
    };
    if (o.keepIndices) {
        img.indices = NewIndices(count);
        RleStore<std::uint8_t> store(nibbles, kSameIndex.data(), img.indices.get(), img);
        return walk(store);
    }
    // Sized, not filled: the walk writes every pixel, and the words it skips are
    // filled by Finish, so nothing is written twice.
    ReservePixels(img.bgra, count);
    img.bgra.resize(count);
    RleStore<std::uint32_t> store(nibbles, lut.colour.data(), img.bgra.data(), img);
    return walk(store);
}

void ReadMask(std::span<const std::uint8_t> rows, DecodedImage& img) {
    const std::uint64_t stride = Stride(img.width, 1);
    img.mask.resize(std::size_t(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* src = rows.data() + stride * std::uint64_t(y);
        std::uint8_t* out = img.mask.data() + std::size_t(img.height - 1 - y) * img.width;
        for (int x = 0; x < img.width; ++x) out[x] = (src[x / 8] >> (7 - x % 8)) & 1;
    }
}

// A 32-bit entry whose AND mask is missing or cut short (writers that size the entry
// without it): its alpha is the mask. Without alpha there is nothing to take it from, and
// the entry is refused.
Status MaskFromAlpha(DecodedImage& img) {
    if (!pixel::AlphaLevelsOf(img.bgra.data(), img.bgra.size()).Any()) return Truncated("truncated AND mask");
    SetMaskFromAlpha(img);
    return {};
}

struct Parsed {
    Header h;
    Fields fields;
    std::vector<std::uint32_t> palette;
};

Status Parse(ByteReader& r, const DibOptions& o, Parsed& p) {
    if (Status s = ReadHeader(r, o.iconEntry, p.h); !s) return s;
    if (Status s = CheckFormat(p.h, r); !s) return s;
    if (!ImageSizeAllowed(p.h.width, p.h.height)) return ImageTooLarge(p.h.width, p.h.height);
    if (p.h.bitCount == 16 || p.h.bitCount == 32)
        if (Status s = MakeFields(p.h, p.fields); !s) return s;
    if (o.iconEntry && (p.h.compression == BI_RLE4 || p.h.compression == BI_RLE8))
        return Unsupported("RLE icon entry");
    return ReadPalette(r, p.h, o.bitsOffset, p.palette);
}

}  // namespace

bool ImageSizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

Error ImageTooLarge(std::int64_t width, std::int64_t height) {
    static_assert(kMaxImageSide == 32768 && kMaxImagePixels == 67108864, "the text says the limits");
    return TooLarge("image too large (at most 32768 a side and 67108864 pixels):", width, height);
}

Result<DibSize> PeekDibSize(std::span<const std::uint8_t> dib, bool iconEntry) {
    ByteReader r(dib);
    Header h;
    if (Status s = ReadHeader(r, iconEntry, h); !s) return s;
    return DibSize{int(std::min<std::int64_t>(h.width, INT32_MAX)),
                   int(std::min<std::int64_t>(h.height, INT32_MAX)), h.bitCount, h.compression};
}

Result<DecodedImage> DecodeDib(std::span<const std::uint8_t> dib, const DibOptions& o) {
    ByteReader r(dib);
    Parsed p;
    if (Status s = Parse(r, o, p); !s) return s;
    if (o.bitsOffset >= 0 && (std::uint64_t(o.bitsOffset) < r.position() || !r.seek(std::uint64_t(o.bitsOffset))))
        return Truncated("pixel data offset outside the file");

    const Header& h = p.h;
    DecodedImage img;
    img.width = int(h.width);
    img.height = int(h.height);
    img.bitsPerPixel = h.bitCount;
    img.hasAlpha = p.fields.alpha || (h.bitCount == 32 && h.compression == BI_RGB);
    img.firstPixel = h.topDown ? 0 : std::size_t(h.height - 1) * std::size_t(h.width);
    const std::uint32_t opaque = std::uint32_t(o.opaqueAlpha) << 24;
    if (h.compression == BI_RLE4 || h.compression == BI_RLE8) {
        if (Status s = DecodeRle(r, h, p.palette, opaque, o, img); !s) return s;
        img.palette = std::move(p.palette);
        return img;
    }
    const std::uint64_t bitsSize = Stride(h.width, h.bitCount) * std::uint64_t(h.height);
    const std::uint64_t maskSize = o.iconEntry ? Stride(h.width, 1) * std::uint64_t(h.height) : 0;
    std::span<const std::uint8_t> bits, mask;
    if (o.rows ? o.rows->Bytes() < bitsSize : !r.bytes(bitsSize, bits))
        return Truncated("truncated pixel data");
    const bool maskPresent = r.bytes(maskSize, mask);
    if (!maskPresent && h.bitCount != 32) return Truncated("truncated AND mask");
    if (o.work) *o.work += std::uint64_t(h.width) * std::uint64_t(h.height);
    const bool indices = o.keepIndices && h.bitCount <= 8 && !o.iconEntry;
    const StoredRows rows(bits, o.rows, h);
    if (Status s = indices ? DecodeIndexRows(rows, h, p.palette.size(), img)
                           : DecodeRows(rows, h, p.fields, p.palette, opaque, img);
        !s)
        return s;
    img.palette = std::move(p.palette);
    if (!o.iconEntry) return img;
    if (maskPresent) ReadMask(mask, img);
    else if (Status s = MaskFromAlpha(img); !s) return s;
    return img;
}

namespace {

// Whether memory that asks for large pages is given them without the caller waiting for the
// system to make them: only where its setting for making them (the one in brackets) is
// "defer" (made in the background; small pages meanwhile) or "never" (taken only when one
// is free). Everywhere else a fault in such memory may compact memory first, which held
// single 256 MiB loads for 0.5 s, twenty times their time with large pages and four times
// their time without. Read once.
bool LargePagesNeverStall() {
    static const bool never = [] {
        char text[128] = {};
        const int fd = ::open("/sys/kernel/mm/transparent_hugepage/defrag", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) return false;
        return std::strstr(text, "[defer]") != nullptr || std::strstr(text, "[never]") != nullptr;
    }();
    return never;
}

}  // namespace

void AdviseLargePages(void* memory, std::size_t bytes) {
    // Large memory faults in 4 KiB at a time unless the system is asked for large pages,
    // which costs more than decoding a picture into it; a refusal changes nothing.
    if (!LargePagesNeverStall()) return;
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    if (end >= first + kLargePage)
        ::madvise(reinterpret_cast<void*>(first), (end - first) & ~(kLargePage - 1), MADV_HUGEPAGE);
}

void ReservePixels(PixelWords& pixels, std::size_t count) {
    pixels.reserve(count);
    AdviseLargePages(pixels.data(), count * sizeof(std::uint32_t));
}

std::unique_ptr<std::uint8_t[]> NewIndices(std::size_t count) {
    auto indices = std::make_unique_for_overwrite<std::uint8_t[]>(count);
    AdviseLargePages(indices.get(), count);
    return indices;
}

void SetMaskFromAlpha(DecodedImage& image) {
    image.mask.resize(image.bgra.size());
    for (std::size_t i = 0; i < image.bgra.size(); ++i) image.mask[i] = (image.bgra[i] >> 24) == 0;
}

void DropEmptyAlpha(DecodedImage& image) {
    if (!image.hasAlpha || pixel::AlphaLevelsOf(image.bgra.data(), image.bgra.size()).Any()) return;
    for (std::uint32_t& px : image.bgra) px |= 0xFF000000u;
    image.hasAlpha = false;
}

std::vector<std::uint8_t> EncodeDib(int width, int height, const std::uint32_t* bgra,
                                    int bitsPerPixel, std::span<const std::uint32_t> palette,
                                    const std::uint8_t* mask) {
    const bool indexed = bitsPerPixel <= 8;
    const std::size_t colours =
        indexed ? std::min<std::size_t>(palette.size(), std::size_t(1) << bitsPerPixel) : 0;
    const std::uint64_t stride = Stride(width, bitsPerPixel);
    const std::uint64_t maskStride = Stride(width, 1);
    const std::uint64_t imageSize = (stride + (mask ? maskStride : 0)) * std::uint64_t(height);

    std::vector<std::uint8_t> out;
    out.reserve(40 + colours * 4 + imageSize);
    PutU32(out, 40);
    PutU32(out, std::uint32_t(width));
    PutU32(out, std::uint32_t(mask ? height * 2 : height));
    PutU16(out, 1);
    PutU16(out, std::uint16_t(bitsPerPixel));
    PutU32(out, BI_RGB);
    PutU32(out, std::uint32_t(imageSize));
    // 96 dots per inch, in dots per metre; icon entries say 0, as icon writers do (their
    // size is in pixels, with no resolution of its own).
    const std::uint32_t dotsPerMetre = mask ? 0 : 3780;
    PutU32(out, dotsPerMetre);
    PutU32(out, dotsPerMetre);
    PutU32(out, std::uint32_t(colours));
    PutU32(out, 0);
    for (std::size_t i = 0; i < colours; ++i) PutU32(out, palette[i] & 0xFFFFFF);

    const std::size_t bitsAt = out.size();
    out.resize(bitsAt + imageSize, 0);
    pixel::RowWriter write(bitsPerPixel, palette.first(colours));
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(height - 1 - y);
        write(bgra + std::size_t(y) * width, width, out.data() + bitsAt + row * stride);
    }
    if (mask) {
        std::uint8_t* rows = out.data() + bitsAt + stride * std::uint64_t(height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* dst = rows + std::size_t(height - 1 - y) * maskStride;
            for (int x = 0; x < width; ++x)
                if (mask[std::size_t(y) * width + x]) dst[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    }
    return out;
}

}  // namespace platform

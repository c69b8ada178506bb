#include "platform/imagefiles/png_encode.h"

#include "platform/pixels/size_limits.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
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

// The sums of magnitudes each filter (none, sub, up, average, Paeth) gives a row of
// bytes, `prev` the row above or zeros, `Bpp` bytes a pixel, in one pass; 16-bit
// arithmetic, so that it vectorises, summed in 32 bits a block.
template <std::size_t Bpp>
void FilterSums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint64_t (&sums)[5]) {
    constexpr std::size_t kBlock = 1 << 16;  // 255 x 2^16 stays within 32 bits
    std::uint64_t total[5] = {};
    for (std::size_t i = 0; i < Bpp && i < n; ++i) {  // no byte to the left
        const std::int16_t x = cur[i], b = prev[i];
        total[0] += std::uint64_t(Magnitude(x));
        total[1] += std::uint64_t(Magnitude(x));
        total[2] += std::uint64_t(Magnitude(std::int16_t(x - b)));
        total[3] += std::uint64_t(Magnitude(std::int16_t(x - (b >> 1))));
        total[4] += std::uint64_t(Magnitude(std::int16_t(x - b)));
    }
    for (std::size_t start = Bpp; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        std::uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::int16_t x = cur[i], b = prev[i], a = cur[i - Bpp], c = prev[i - Bpp];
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

// The filter whose bytes sum smallest.
int BestFilter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    std::uint64_t sums[5];
    if (bpp == 4) FilterSums<4>(cur, prev, n, sums);
    else if (bpp == 3) FilterSums<3>(cur, prev, n, sums);
    else FilterSums<1>(cur, prev, n, sums);
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[f] < sums[best]) best = f;
    return best;
}

void FilterRow(int f, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
               std::uint8_t* out) {
    const std::size_t head = std::min(bpp, n);
    switch (f) {
    case 0: std::memcpy(out, cur, n); break;
    case 1:
        std::memcpy(out, cur, head);
        for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = std::uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

// ---- the colour type ----------------------------------------------------------------------

constexpr std::size_t kMaxPalette = 256;

// A picture's distinct pixels, each with its palette entry: open addressing in a table
// never more than a quarter full.
class PaletteTable {
public:
    PaletteTable() { std::fill(std::begin(entry_), std::end(entry_), std::int16_t(-1)); }
    // The entry of `w`, a new one while there are fewer than 256; -1 past them.
    int Add(std::uint32_t w) {
        const std::size_t slot = Slot(w);
        if (entry_[slot] < 0) {
            if (entries_.size() == kMaxPalette) return -1;
            word_[slot] = w;
            entry_[slot] = std::int16_t(entries_.size());
            entries_.push_back(w);
        }
        return entry_[slot];
    }
    int Find(std::uint32_t w) const { return entry_[Slot(w)]; }
    const std::vector<std::uint32_t>& Entries() const { return entries_; }
    // The entries in the order given: order[e] is entry e's new place.
    void Reorder(const std::uint8_t* order) {
        std::vector<std::uint32_t> moved(entries_.size());
        for (std::size_t e = 0; e < entries_.size(); ++e) moved[order[e]] = entries_[e];
        for (std::int16_t& e : entry_)
            if (e >= 0) e = order[e];
        entries_ = std::move(moved);
    }

private:
    static constexpr std::size_t kSlots = 4 * kMaxPalette;
    std::size_t Slot(std::uint32_t w) const {
        std::size_t slot = (w * 0x9E3779B1u) >> 22;
        while (entry_[slot] >= 0 && word_[slot] != w) slot = (slot + 1) & (kSlots - 1);
        return slot;
    }
    std::uint32_t word_[kSlots] = {};
    std::int16_t entry_[kSlots];
    std::vector<std::uint32_t> entries_;
};
static_assert(4 * kMaxPalette == 1024, "Slot's hash gives 10 bits");

// How the pixels are stored: RGBA; RGB, transparent pixels in the key's colour; or
// palette indices of 1 to 8 bits.
struct Form {
    std::uint8_t colourType = 6;
    std::uint8_t bitDepth = 8;
    std::size_t bpp = 4;  // the bytes a filter looks back: a pixel's, at least one
    std::vector<std::uint8_t> plte, trns;
    PaletteTable palette;  // a palette picture's entries
    std::uint32_t key = 0;  // the colour of an RGB picture's transparent pixels
};

// A palette where the picture has at most 256 distinct pixels: entries with alpha below
// 255 first, so that tRNS, which lists the alpha of the first entries, stays short; the
// fewest bits an index that hold them. False for more.
bool TakePalette(std::size_t n, const std::uint32_t* bgra, Form& form) {
    for (std::size_t i = 0; i < n; ++i)
        if ((i == 0 || bgra[i] != bgra[i - 1]) && form.palette.Add(bgra[i]) < 0) return false;  // runs looked up once
    const std::vector<std::uint32_t>& entries = form.palette.Entries();
    std::uint8_t order[kMaxPalette];
    std::size_t place = 0, translucent = 0;
    for (const bool opaque : {false, true})
        for (std::size_t e = 0; e < entries.size(); ++e)
            if (((entries[e] >> 24) == 0xFF) == opaque) order[e] = std::uint8_t(place++), translucent += !opaque;
    form.palette.Reorder(order);
    for (const std::uint32_t w : form.palette.Entries()) {
        form.plte.insert(form.plte.end(), {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
        if (form.trns.size() < translucent) form.trns.push_back(std::uint8_t(w >> 24));
    }
    const std::size_t count = entries.size();
    form.colourType = 3;
    form.bitDepth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    form.bpp = 1;
    return true;
}

// RGB with a colour key where every pixel is opaque or fully transparent: the key is the
// first colour (from black up) that no opaque pixel has. False where a pixel has partial
// alpha or the opaque pixels take all 2^24 colours.
bool TakeColourKey(std::size_t n, const std::uint32_t* bgra, Form& form) {
    std::vector<std::uint64_t> used(std::size_t(1) << 18, 0);  // a bit a colour
    bool transparent = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = bgra[i] >> 24, rgb = bgra[i] & 0xFFFFFFu;
        if (a == 0) transparent = true;
        else if (a == 0xFF) used[rgb >> 6] |= std::uint64_t(1) << (rgb & 63);
        else return false;
    }
    const auto free = std::find_if(used.begin(), used.end(), [](std::uint64_t bits) { return ~bits != 0; });
    if (free == used.end()) return false;
    form.key = std::uint32_t(free - used.begin()) << 6 | std::uint32_t(std::countr_one(*free));
    form.colourType = 2;
    form.bpp = 3;
    if (transparent)
        form.trns = {0, std::uint8_t(form.key >> 16), 0, std::uint8_t(form.key >> 8), 0, std::uint8_t(form.key)};
    return true;
}

Form FormOf(std::size_t n, const std::uint32_t* bgra, const PngEncodeOptions& options) {
    Form form;
    if (options.palette && TakePalette(n, bgra, form)) return form;
    form = Form{};
    if (options.colourKey && TakeColourKey(n, bgra, form)) return form;
    return Form{};
}

std::size_t RowBytes(const Form& form, int width) {
    return (std::size_t(width) * form.bitDepth * (form.colourType == 3 ? 1 : form.bpp) + 7) / 8;
}

// Row y of the picture in the form's bytes.
void PackRow(const Form& form, int width, int y, const std::uint32_t* bgra, std::uint8_t* out) {
    const std::uint32_t* px = bgra + std::size_t(y) * std::size_t(width);
    if (form.colourType == 3) {
        const int perByte = 8 / form.bitDepth;
        std::memset(out, 0, RowBytes(form, width));
        std::uint32_t index = 0;
        for (int x = 0; x < width; ++x) {
            if (x == 0 || px[x] != px[x - 1]) index = std::uint32_t(form.palette.Find(px[x]));
            out[x / perByte] |= std::uint8_t(index << (8 - form.bitDepth * (x % perByte + 1)));
        }
    } else if (form.colourType == 2) {
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint32_t p = (px[x] >> 24) ? px[x] : form.key;
            out[0] = std::uint8_t(p >> 16), out[1] = std::uint8_t(p >> 8), out[2] = std::uint8_t(p);
        }
    } else {
        for (int x = 0; x < width; ++x, out += 4) {
            const std::uint32_t p = px[x];
            out[0] = std::uint8_t(p >> 16), out[1] = std::uint8_t(p >> 8), out[2] = std::uint8_t(p);
            out[3] = std::uint8_t(p >> 24);
        }
    }
}

// Each row as a filter byte and its filtered bytes, the filter the one whose bytes sum
// smallest, or none: always none for a palette, whose indices are no quantities that a
// difference makes smaller.
void FilterRows(const Form& form, int width, int height, const std::uint32_t* bgra, bool adaptive,
                std::vector<std::uint8_t>& raw) {
    const std::size_t n = RowBytes(form, width);
    adaptive = adaptive && form.colourType != 3;
    std::vector<std::uint8_t> rows(2 * n, 0);
    std::uint8_t *cur = rows.data(), *prev = cur + n;
    raw.resize(std::size_t(height) * (n + 1));
    for (int y = 0; y < height; ++y) {
        PackRow(form, width, y, bgra, cur);
        const int best = adaptive ? BestFilter(cur, prev, n, form.bpp) : 0;
        std::uint8_t* out = raw.data() + std::size_t(y) * (n + 1);
        out[0] = std::uint8_t(best);
        FilterRow(best, cur, prev, n, form.bpp, out + 1);
        std::swap(cur, prev);
    }
}

Result<std::vector<std::uint8_t>> Encode(int width, int height, const std::uint32_t* bgra,
                                         std::span<const PngText> texts, const PngEncodeOptions& options) {
    const Compressor compressor(libdeflate_alloc_compressor(options.level));
    if (!compressor) return OutOfMemory();
    const Form form = FormOf(std::size_t(width) * std::size_t(height), bgra, options);
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    PutBigEndian(header, std::uint32_t(width));
    PutBigEndian(header, std::uint32_t(height));
    header.insert(header.end(), {form.bitDepth, form.colourType, 0, 0, 0});  // deflate, adaptive filters, no interlace
    if (Status s = AppendChunk(out, "IHDR", header); !s) return s;
    if (!form.plte.empty())
        if (Status s = AppendChunk(out, "PLTE", form.plte); !s) return s;
    if (!form.trns.empty())
        if (Status s = AppendChunk(out, "tRNS", form.trns); !s) return s;
    for (const PngText& t : texts)
        if (Status s = AppendText(out, compressor.get(), t); !s) return s;
    std::vector<std::uint8_t> raw, packed;
    FilterRows(form, width, height, bgra, options.adaptiveFilters, raw);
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

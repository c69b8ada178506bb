#include "platform/pixels/pixel_rows.h"

#include <algorithm>
#include <cstring>

// The vector row readers are for x86 processors; elsewhere only the plain forms are built.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLATFORM_PIXEL_ROWS_X86 1
#endif

namespace platform::pixel {

PaletteLut::PaletteLut(std::span<const std::uint32_t> palette, std::uint32_t alpha,
                       std::uint32_t missing) {
    count = unsigned(std::min<std::size_t>(palette.size(), colour.size()));
    for (unsigned i = 0; i < count; ++i) colour[i] = alpha | palette[i];
    std::fill(colour.begin() + count, colour.end(), missing);
}

namespace {

// Each returns the largest index the row used.
template <int Bpp>
unsigned ReadIndexedRow(const std::uint8_t* src, int width, const PaletteLut& lut,
                        std::uint32_t* __restrict out) {
    constexpr int kPerByte = 8 / Bpp;
    constexpr unsigned kMask = (1u << Bpp) - 1;
    unsigned largest = 0;
    for (int x = 0; x < width; ++x) {
        const unsigned shift = 8 - Bpp * (x % kPerByte + 1);
        const unsigned idx = (src[x / kPerByte] >> shift) & kMask;
        largest = std::max(largest, idx);
        out[x] = lut.colour[idx];
    }
    return largest;
}

// The largest index of an 8-bit row, in a loop of its own (which the compiler makes a vector
// loop), so that the lookups run without a compare each.
std::uint8_t LargestIndex(const std::uint8_t* src, int width) {
    std::uint8_t largest = 0;
    for (int x = 0; x < width; ++x) largest = std::max(largest, src[x]);
    return largest;
}

// 8 bits a lookup at a time. `out` is restrict: the table lives in the reader, and without
// it the compiler must assume that stores to the row may change the table, and keeps the
// lookups one at a time.
unsigned ReadPal8Row(const std::uint8_t* src, int width, const PaletteLut& lut,
                     std::uint32_t* __restrict out) {
    for (int x = 0; x < width; ++x) out[x] = lut.colour[src[x]];
    return LargestIndex(src, width);
}

#ifdef PLATFORM_PIXEL_ROWS_X86

// 8 bits on AVX-512: sixteen lookups a step through two-register permutations, each of
// which looks up 32 entries; index bits 5-7 then choose among them. Chunks past the row's
// largest index are never read, so small palettes take fewer steps.
template <int Chunks>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Avx512LookUp(const __m512i* table,
                                                                                      __m512i idx) {
    __m512i p[8];
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) p[c] = _mm512_permutex2var_epi32(table[2 * c], idx, table[2 * c + 1]);
    if constexpr (Chunks == 1) return p[0];
    const __mmask16 b5 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(32));
#pragma GCC unroll 4
    for (int c = 0; c < Chunks / 2; ++c) p[c] = _mm512_mask_blend_epi32(b5, p[2 * c], p[2 * c + 1]);
    if constexpr (Chunks == 2) return p[0];
    const __mmask16 b6 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(64));
#pragma GCC unroll 2
    for (int c = 0; c < Chunks / 4; ++c) p[c] = _mm512_mask_blend_epi32(b6, p[2 * c], p[2 * c + 1]);
    if constexpr (Chunks == 4) return p[0];
    const __mmask16 b7 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(128));
    return _mm512_mask_blend_epi32(b7, p[0], p[1]);
}

template <int Chunks>
__attribute__((target("avx512f,avx512bw"))) void Avx512Pal8(const std::uint8_t* src, int width, const PaletteLut& lut,
                                                           std::uint32_t* __restrict out) {
    __m512i table[2 * Chunks];
    for (int t = 0; t < 2 * Chunks; ++t) table[t] = _mm512_loadu_si512(lut.colour.data() + 16 * t);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The zero-masked widening: the plain one starts from an undefined register, which
        // GCC 12 warns of.
        const __m512i idx =
            _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
        _mm512_storeu_si512(out + x, Avx512LookUp<Chunks>(table, idx));
    }
    for (; x < width; ++x) out[x] = lut.colour[src[x]];
}

__attribute__((target("avx512f,avx512bw"))) unsigned ReadPal8RowAvx512(const std::uint8_t* src, int width,
                                                                        const PaletteLut& lut,
                                                                        std::uint32_t* __restrict out) {
    const unsigned largest = LargestIndex(src, width);
    if (largest < 32) Avx512Pal8<1>(src, width, lut, out);
    else if (largest < 64) Avx512Pal8<2>(src, width, lut, out);
    else if (largest < 128) Avx512Pal8<4>(src, width, lut, out);
    else Avx512Pal8<8>(src, width, lut, out);
    return largest;
}

#endif

// 4 bits with all 16 entries (no index to check): one lookup per byte gives both pixels.
void ReadPal4PairsRow(const std::uint8_t* src, int width, const std::array<std::uint64_t, 256>& pairs,
                      const PaletteLut& lut, std::uint32_t* out) {
    int x = 0;
    for (; x + 2 <= width; x += 2) std::memcpy(out + x, &pairs[*src++], 8);
    if (x < width) out[x] = lut.colour[*src >> 4];  // the low nibble is padding
}

// Four pixels (12 bytes) at a time through three 32-bit loads, then the rest one by one.
void ReadRgb24Row(const std::uint8_t* src, int width, std::uint32_t alpha, std::uint32_t* out) {
    int x = 0;
    for (; x + 4 <= width; x += 4, src += 12) {
        std::uint32_t w0, w1, w2;
        std::memcpy(&w0, src, 4);
        std::memcpy(&w1, src + 4, 4);
        std::memcpy(&w2, src + 8, 4);
        out[x] = alpha | (w0 & 0xFFFFFF);
        out[x + 1] = alpha | (w0 >> 24) | ((w1 & 0xFFFF) << 8);
        out[x + 2] = alpha | (w1 >> 16) | ((w2 & 0xFF) << 16);
        out[x + 3] = alpha | (w2 >> 8);
    }
    for (; x < width; ++x, src += 3)
        out[x] = alpha | std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 | std::uint32_t(src[2]) << 16;
}

#ifdef PLATFORM_PIXEL_ROWS_X86

// Four pixels a step through one byte shuffle; it reads 16 bytes for 12, so it stops while
// six pixels (18 bytes) of the row remain and leaves the rest to the plain loop.
__attribute__((target("ssse3"))) void ReadRgb24RowSsse3(const std::uint8_t* src, int width,
                                                        std::uint32_t alpha, std::uint32_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i a = _mm_set1_epi32(int(alpha));
    int x = 0;
    for (; x + 6 <= width; x += 4, src += 12) {
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), spread);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(c, a));
    }
    ReadRgb24Row(src, width - x, alpha, out + x);
}

// Eight pixels a step, the same shuffle on both lanes: each lane loads 16 bytes for the
// 12 it uses, so the loop stops while ten pixels (30 bytes) of the row remain.
__attribute__((target("avx2"))) void ReadRgb24RowAvx2(const std::uint8_t* src, int width,
                                                      std::uint32_t alpha, std::uint32_t* out) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1,
                                            2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m256i a = _mm256_set1_epi32(int(alpha));
    int x = 0;
    for (; x + 10 <= width; x += 8, src += 24) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 12),
                                                  reinterpret_cast<const __m128i*>(src));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, spread), a));
    }
    ReadRgb24Row(src, width - x, alpha, out + x);
}

#endif

// Any depth pixel by pixel; the depth is known here, so ReadPixel's switch folds away.
template <int Bpp>
void ReadPixels(const std::uint8_t* src, int width, const PaletteLut& lut, std::uint32_t alpha,
                std::uint32_t* out) {
    for (int x = 0; x < width; ++x) out[x] = ReadPixel(src, std::size_t(x), Bpp, lut, alpha);
}

using Rgb24Row = void (*)(const std::uint8_t*, int, std::uint32_t, std::uint32_t*);

Rgb24Row BestRgb24Row() {
#ifdef PLATFORM_PIXEL_ROWS_X86
    static const Rgb24Row best = __builtin_cpu_supports("avx2")    ? ReadRgb24RowAvx2
                                 : __builtin_cpu_supports("ssse3") ? ReadRgb24RowSsse3
                                                                   : ReadRgb24Row;
    return best;
#else
    return ReadRgb24Row;
#endif
}

using Pal8Row = unsigned (*)(const std::uint8_t*, int, const PaletteLut&, std::uint32_t*);

Pal8Row BestPal8Row() {
#ifdef PLATFORM_PIXEL_ROWS_X86
    static const Pal8Row best = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                    ? ReadPal8RowAvx512
                                    : ReadPal8Row;
    return best;
#else
    return ReadPal8Row;
#endif
}

}  // namespace

RowReader::RowReader(int bitsPerPixel, std::span<const std::uint32_t> palette, std::uint32_t alpha,
                     std::uint32_t missing)
    : bitsPerPixel_(bitsPerPixel), alpha_(alpha), lut_(palette, alpha, missing) {
    pairs_ = bitsPerPixel == 4 && lut_.count == 16;
    if (pairs_)
        for (unsigned b = 0; b < 256; ++b)
            pair_[b] = lut_.colour[b >> 4] | std::uint64_t(lut_.colour[b & 15]) << 32;
}

unsigned RowReader::operator()(const std::uint8_t* src, int width, std::uint32_t* out) const {
    switch (bitsPerPixel_) {
    case 1: return ReadIndexedRow<1>(src, width, lut_, out);
    case 2: return ReadIndexedRow<2>(src, width, lut_, out);
    case 4:
        if (!pairs_) return ReadIndexedRow<4>(src, width, lut_, out);
        ReadPal4PairsRow(src, width, pair_, lut_, out);
        return 15;
    case 8: return BestPal8Row()(src, width, lut_, out);
    case 24: BestRgb24Row()(src, width, alpha_, out); return 0;
    case 16: ReadPixels<16>(src, width, lut_, alpha_, out); return 0;
    case 32: ReadPixels<32>(src, width, lut_, alpha_, out); return 0;
    default: return 0;
    }
}

namespace {

template <int Bpp>
unsigned UnpackIndexRow(const std::uint8_t* src, int width, std::uint8_t* out) {
    constexpr int kPerByte = 8 / Bpp;
    constexpr unsigned kMask = (1u << Bpp) - 1;
    unsigned largest = 0;
    for (int x = 0; x < width; ++x) {
        out[x] = std::uint8_t((src[x / kPerByte] >> (8 - Bpp * (x % kPerByte + 1))) & kMask);
        largest = std::max<unsigned>(largest, out[x]);
    }
    return largest;
}

// 8 bits: the row as it is, its largest index in a loop of its own (a vector loop).
unsigned CopyIndexRow(const std::uint8_t* src, int width, std::uint8_t* out) {
    std::memcpy(out, src, std::size_t(width));
    std::uint8_t largest = 0;
    for (int x = 0; x < width; ++x) largest = std::max(largest, src[x]);
    return largest;
}

}  // namespace

unsigned ReadIndexRow(const std::uint8_t* src, int bitsPerPixel, int width, std::uint8_t* out) {
    switch (bitsPerPixel) {
    case 1: return UnpackIndexRow<1>(src, width, out);
    case 2: return UnpackIndexRow<2>(src, width, out);
    case 4: return UnpackIndexRow<4>(src, width, out);
    case 8: return CopyIndexRow(src, width, out);
    default: return 0;
    }
}

namespace {

// The depth is known here, so WritePixel's switch folds away.
template <int Bpp>
void WritePixels(const std::uint32_t* bgra, int width, PaletteIndex& nearest, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) WritePixel(out, std::size_t(x), Bpp, bgra[x], nearest);
}

}  // namespace

namespace {

// Four pixels (12 bytes) at a time through three 32-bit stores, then the rest one by one:
// byte stores a pixel cost three times as much.
void WriteRgb24RowPlain(const std::uint32_t* bgra, std::size_t width, std::uint8_t* out) {
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, out += 12) {
        const std::uint32_t p0 = bgra[x], p1 = bgra[x + 1], p2 = bgra[x + 2], p3 = bgra[x + 3];
        const std::uint32_t w0 = (p0 & 0xFFFFFF) | p1 << 24;
        const std::uint32_t w1 = ((p1 >> 8) & 0xFFFF) | p2 << 16;
        const std::uint32_t w2 = ((p2 >> 16) & 0xFF) | p3 << 8;
        std::memcpy(out, &w0, 4);
        std::memcpy(out + 4, &w1, 4);
        std::memcpy(out + 8, &w2, 4);
    }
    for (; x < width; ++x, out += 3) store_bgr888(out, bgra[x]);
}

#ifdef PLATFORM_PIXEL_ROWS_X86

// Four pixels a step through one byte shuffle; each store writes 16 bytes for 12, so the
// loop stops while six pixels (18 bytes) of the row remain.
__attribute__((target("ssse3"))) void WriteRgb24RowSsse3(const std::uint32_t* bgra, std::size_t width,
                                                         std::uint8_t* out) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    std::size_t x = 0;
    for (; x + 6 <= width; x += 4, out += 12) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, pack));
    }
    WriteRgb24RowPlain(bgra + x, width - x, out);
}

#endif

}  // namespace

void WriteRgb24Row(const std::uint32_t* bgra, std::size_t width, std::uint8_t* out) {
    using Row = void (*)(const std::uint32_t*, std::size_t, std::uint8_t*);
    // No AVX2 form: eight pixels a step measured slower than four in the adds that write
    // these rows.
#ifdef PLATFORM_PIXEL_ROWS_X86
    static const Row best = __builtin_cpu_supports("ssse3") ? WriteRgb24RowSsse3 : WriteRgb24RowPlain;
#else
    static const Row best = WriteRgb24RowPlain;
#endif
    best(bgra, width, out);
}

void RowWriter::operator()(const std::uint32_t* bgra, int width, std::uint8_t* out) {
    switch (bitsPerPixel_) {
    case 1: WritePixels<1>(bgra, width, nearest_, out); break;
    case 2: WritePixels<2>(bgra, width, nearest_, out); break;
    case 4: WritePixels<4>(bgra, width, nearest_, out); break;
    case 8: WritePixels<8>(bgra, width, nearest_, out); break;
    case 16: WritePixels<16>(bgra, width, nearest_, out); break;
    case 24: WriteRgb24Row(bgra, std::size_t(std::max(width, 0)), out); break;
    case 32: WritePixels<32>(bgra, width, nearest_, out); break;
    default: break;
    }
}

}  // namespace platform::pixel

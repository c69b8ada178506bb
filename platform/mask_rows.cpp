#include "platform/internal/mask_rows.h"

#include "platform/pixel.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLATFORM_ROWS_X86 1
#endif

namespace platform::rows {
namespace {

std::uint32_t Load24(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);  // the padding makes the fourth byte readable
    return v & pixel::kRgbMask;
}

// Eight mask bits from `bit` on.
unsigned MaskByte(const std::uint8_t* mask, int bit) {
    unsigned two = unsigned(mask[bit >> 3]) | unsigned(mask[(bit >> 3) + 1]) << 8;
    return (two >> (bit & 7)) & 0xFFu;
}

// Pixels `from` .. width-1 of one row, one at a time.
void PlainRow(const MaskedCopy& j, std::uint32_t* out, const std::uint8_t* bgr,
              const std::uint8_t* mask, int from) {
    for (int i = from; i < j.width; ++i) {
        int bit = j.bit0 + i;
        bool on = (mask[bit >> 3] >> (bit & 7)) & 1;
        std::uint32_t c = Load24(bgr + 3 * std::size_t(i));
        if (j.colour == Colour::Blend50) c = pixel::blend50_bgra8888(c, j.fg);
        std::uint32_t keep = j.fillBk ? j.bk : out[i];
        out[i] = on ? c : keep;
    }
}

void Plain(const MaskedCopy& j) {
    for (int r = 0; r < j.height; ++r)
        PlainRow(j, j.out + std::size_t(r) * j.outStride, j.bgr + std::size_t(r) * j.bgrStride,
                 j.mask + std::size_t(r) * j.maskStride, 0);
}

// Pixels `from` .. width-1 of one row of an AlphaOver, one at a time.
void PlainAlphaRow(const AlphaOver& j, std::uint32_t* out, const std::uint8_t* bgra, int from) {
    for (int i = from; i < j.width; ++i) {
        std::uint32_t s;
        std::memcpy(&s, bgra + 4 * std::size_t(i), 4);
        if ((s >> 24) == 0) continue;
        std::uint32_t c = pixel::over_bgra8888(s, out[i]);
        out[i] = j.clearAlpha ? c & pixel::kRgbMask : c;
    }
}

void PlainAlpha(const AlphaOver& j) {
    for (int r = 0; r < j.height; ++r)
        PlainAlphaRow(j, j.out + std::size_t(r) * j.outStride, j.bgra + std::size_t(r) * j.bgraStride, 0);
}

#ifdef PLATFORM_ROWS_X86

// Lane masks for each mask byte: entry m has lane k all ones where bit k of m is set.
struct LaneMasks {
    alignas(32) std::uint32_t lanes[256][8];
    LaneMasks() {
        for (unsigned m = 0; m < 256; ++m)
            for (unsigned k = 0; k < 8; ++k) lanes[m][k] = (m >> k) & 1 ? 0xFFFFFFFFu : 0;
    }
};
const LaneMasks kLaneMasks;

// The constants of the AVX2 masked copy, made once a call.
struct Avx2Constants {
    __m256i spread, fg, bk, halves;
};

__attribute__((target("avx2"))) inline Avx2Constants MakeAvx2Constants(const MaskedCopy& j) {
    return {_mm256_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128, 0, 1, 2,
                             -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128),
            _mm256_set1_epi32(int(j.fg)), _mm256_set1_epi32(int(j.bk)),
            _mm256_set1_epi32(int(0xFEFEFEFEu))};
}

// Eight pixels: 24 bytes widened to eight words (and blended). Read from 4 bytes early,
// pixels 0-3 lie at bytes 4-15 of the low half and pixels 4-7 at bytes 0-11 of the high
// half: one load and one in-lane shuffle widen all eight.
template <bool Blend>
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2Widen(const std::uint8_t* from,
                                                                        const Avx2Constants& k) {
    __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 4));
    __m256i c = _mm256_shuffle_epi8(raw, k.spread);
    if constexpr (Blend)
        c = _mm256_add_epi32(_mm256_and_si256(c, k.fg),
                             _mm256_srli_epi32(_mm256_and_si256(_mm256_xor_si256(c, k.fg), k.halves), 1));
    return c;
}

// Eight words, with Halves as two 16-byte stores: a row's words start at any multiple of
// four bytes, and in wide rows a whole-width store would cross a cache line every other
// time; small images gain more from one store a group.
template <bool Halves>
__attribute__((target("avx2"), always_inline)) inline void Avx2Store(std::uint32_t* out, __m256i c) {
    if constexpr (Halves)
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 4), reinterpret_cast<__m128i*>(out), c);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), c);
}

// Eight words: c where mask bit k is set, else bk or the word there.
template <bool FillBk, bool Halves>
__attribute__((target("avx2"), always_inline)) inline void Avx2Select(std::uint32_t* out, __m256i c,
                                                                      unsigned m, const Avx2Constants& k) {
    __m256i on = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks.lanes[m]));
    __m256i keep = FillBk ? k.bk : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
    Avx2Store<Halves>(out, _mm256_blendv_epi8(keep, c, on));
}

// Eight pixels selected by eight mask bits. Pictures are mostly runs of opaque and of
// transparent pixels: a transparent group costs nothing, an opaque one needs no blend.
template <bool Blend, bool FillBk, bool Halves = true>
__attribute__((target("avx2"), always_inline)) inline void Avx2Group(std::uint32_t* out,
                                                                     const std::uint8_t* from,
                                                                     unsigned m,
                                                                     const Avx2Constants& k) {
    if (!FillBk && m == 0) return;
    const __m256i c = Avx2Widen<Blend>(from, k);
    if (m == 0xFF) return Avx2Store<Halves>(out, c);
    Avx2Select<FillBk, Halves>(out, c, m, k);
}

// Sixteen pixels selected by sixteen mask bits: half the tests of two groups, where a wide
// row has many, and a group at the edge of a run takes no test of its own.
template <bool Blend, bool FillBk>
__attribute__((target("avx2"), always_inline)) inline void Avx2Pair(std::uint32_t* out,
                                                                    const std::uint8_t* from,
                                                                    unsigned m,
                                                                    const Avx2Constants& k) {
    if (!FillBk && m == 0) return;
    const __m256i c0 = Avx2Widen<Blend>(from, k), c1 = Avx2Widen<Blend>(from + 24, k);
    if (m == 0xFFFF) {
        Avx2Store<true>(out, c0);
        return Avx2Store<true>(out + 8, c1);
    }
    Avx2Select<FillBk, true>(out, c0, m & 0xFFu, k);
    Avx2Select<FillBk, true>(out + 8, c1, m >> 8, k);
}

// Sixteen mask bits from two whole mask bytes.
unsigned MaskPair(const std::uint8_t* bytes) { return unsigned(bytes[0]) | unsigned(bytes[1]) << 8; }

// Sixteen pixels a step from a byte boundary, else eight. The choices are template
// arguments and the fields locals, so that the inner loop branches only on the mask and
// never reloads (stores through `out` could alias the job).
template <bool Blend, bool FillBk, bool ByteAligned>
__attribute__((target("avx2"), noinline)) void Avx2Rows(const MaskedCopy& j) {
    const Avx2Constants k = MakeAvx2Constants(j);
    const int bit0 = j.bit0;
    const std::size_t groups = std::size_t(j.width / 8);
    const int height = j.height;
    const bool tail = 8 * groups < std::size_t(j.width);
    const std::size_t outStride = j.outStride, bgrStride = j.bgrStride, maskStride = j.maskStride;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgr = j.bgr;
    const std::uint8_t* mask = j.mask;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* maskBytes = mask + (bit0 >> 3);
        std::size_t g = 0;
        if constexpr (ByteAligned) {
            for (; g + 2 <= groups; g += 2) {
                Avx2Pair<Blend, FillBk>(out + 8 * g, bgr + 24 * g, MaskPair(maskBytes + g), k);
            }
        }
        for (; g < groups; ++g) {
            const unsigned m = ByteAligned ? maskBytes[g] : MaskByte(mask, bit0 + int(8 * g));
            Avx2Group<Blend, FillBk>(out + 8 * g, bgr + 24 * g, m, k);
        }
        if (tail) PlainRow(j, out, bgr, mask, int(8 * groups));
        out += outStride;
        bgr += bgrStride;
        mask += maskStride;
    }
}

// Whole rows of the usual image widths, from the first mask bit of a byte (an image drawn
// unclipped on the left): a row is a fixed run of steps with nothing else to keep, which
// the compiler lays out straight.
template <bool Blend, bool FillBk, int Groups>
__attribute__((target("avx2"), noinline)) void Avx2RowsOf(const MaskedCopy& j) {
    const Avx2Constants k = MakeAvx2Constants(j);
    const std::size_t outStride = j.outStride, bgrStride = j.bgrStride, maskStride = j.maskStride;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgr = j.bgr;
    const std::uint8_t* mask = j.mask + (j.bit0 >> 3);
    for (int r = j.height; r > 0; --r) {
        if constexpr (Groups >= 6) {
#pragma GCC unroll 4
            for (int g = 0; g < Groups; g += 2)
                Avx2Pair<Blend, FillBk>(out + 8 * g, bgr + 24 * g, MaskPair(mask + g), k);
        } else {
            // In small images most groups lie at an edge, where the finer test pays.
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g)
                Avx2Group<Blend, FillBk, false>(out + 8 * g, bgr + 24 * g, mask[g], k);
        }
        out += outStride;
        bgr += bgrStride;
        mask += maskStride;
    }
}

// The row loops stay functions of their own (noinline): all of them inlined here made one
// large function whose entry cost a small draw about a fifth of its time.
template <bool Blend, bool FillBk>
__attribute__((target("avx2"))) void Avx2Sized(const MaskedCopy& j) {
    const bool byteAligned = (j.bit0 & 7) == 0;
    if (byteAligned) {
        switch (j.width) {
        case 16: return Avx2RowsOf<Blend, FillBk, 2>(j);
        case 24: return Avx2RowsOf<Blend, FillBk, 3>(j);
        case 32: return Avx2RowsOf<Blend, FillBk, 4>(j);
        case 48: return Avx2RowsOf<Blend, FillBk, 6>(j);
        case 64: return Avx2RowsOf<Blend, FillBk, 8>(j);
        default: return Avx2Rows<Blend, FillBk, true>(j);
        }
    }
    Avx2Rows<Blend, FillBk, false>(j);
}

__attribute__((target("avx2"))) void Avx2(const MaskedCopy& j) {
    bool blend = j.colour == Colour::Blend50;
    if (blend && j.fillBk) return Avx2Sized<true, true>(j);
    if (blend) return Avx2Sized<true, false>(j);
    if (j.fillBk) return Avx2Sized<false, true>(j);
    Avx2Sized<false, false>(j);
}

// Four pixels: 12 bytes widened to four words, selected by four mask bits.
template <bool Blend, bool FillBk>
__attribute__((target("ssse3"))) inline void Ssse3Four(std::uint32_t* out, const std::uint8_t* bgr,
                                                       unsigned nibble, __m128i fg, __m128i bk) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i halves = _mm_set1_epi32(int(0xFEFEFEFEu));
    __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)), spread);
    if constexpr (Blend)
        c = _mm_add_epi32(_mm_and_si128(c, fg),
                          _mm_srli_epi32(_mm_and_si128(_mm_xor_si128(c, fg), halves), 1));
    __m128i on = _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.lanes[nibble]));
    auto* dst = reinterpret_cast<__m128i*>(out);
    __m128i keep = FillBk ? bk : _mm_loadu_si128(dst);
    _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(on, c), _mm_andnot_si128(on, keep)));
}

// Eight pixels a step in two halves, shaped like the AVX2 kernel.
template <bool Blend, bool FillBk>
__attribute__((target("ssse3"))) void Ssse3Rows(const MaskedCopy& j) {
    const __m128i fg = _mm_set1_epi32(int(j.fg));
    const __m128i bk = _mm_set1_epi32(int(j.bk));
    const int bit0 = j.bit0;
    const bool byteAligned = (bit0 & 7) == 0;
    const std::size_t groups = std::size_t(j.width / 8);
    const int height = j.height;
    const bool tail = 8 * groups < std::size_t(j.width);
    const std::size_t outStride = j.outStride, bgrStride = j.bgrStride, maskStride = j.maskStride;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgr = j.bgr;
    const std::uint8_t* mask = j.mask;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* maskBytes = mask + (bit0 >> 3);
        for (std::size_t g = 0; g < groups; ++g) {
            unsigned m = byteAligned ? maskBytes[g] : MaskByte(mask, bit0 + int(8 * g));
            Ssse3Four<Blend, FillBk>(out + 8 * g, bgr + 24 * g, m & 0xFu, fg, bk);
            Ssse3Four<Blend, FillBk>(out + 8 * g + 4, bgr + 24 * g + 12, m >> 4, fg, bk);
        }
        if (tail) PlainRow(j, out, bgr, mask, int(8 * groups));
        out += outStride;
        bgr += bgrStride;
        mask += maskStride;
    }
}

__attribute__((target("ssse3"))) void Ssse3(const MaskedCopy& j) {
    bool blend = j.colour == Colour::Blend50;
    if (blend && j.fillBk) return Ssse3Rows<true, true>(j);
    if (blend) return Ssse3Rows<true, false>(j);
    if (j.fillBk) return Ssse3Rows<false, true>(j);
    Ssse3Rows<false, false>(j);
}

// Eight pixels a step: each channel s * a + d * (255 - a), the alpha channel taking 255 for
// s, which is over_bgra8888's alpha. The even bytes (blue, red) and the odd ones (green,
// alpha) are spread to 16-bit words by a mask and a shift rather than by unpacking, which
// would crowd the shuffle unit; each product fits 16 bits unsigned, so does their sum t plus
// the rounding term, and (t + 127) / 255 is then ((t + 127) * 0x8081) >> 23, exact for every
// 16-bit value.
// A pixel of alpha 0 comes out as the word there. Groups wholly opaque are copied, wholly
// transparent ones skipped.
struct Avx2AlphaConstants {
    __m256i alphaBits, rgbBits, evenBytes, oddBytes, unbias, by255, spreadAlpha;
};

__attribute__((target("avx2"))) inline Avx2AlphaConstants MakeAvx2AlphaConstants() {
    return {_mm256_set1_epi32(int(0xFF000000u)), _mm256_set1_epi32(int(pixel::kRgbMask)),
            _mm256_set1_epi16(0x00FF), _mm256_set1_epi16(int16_t(0xFF00)),
            _mm256_set1_epi16(127), _mm256_set1_epi16(int16_t(0x8081)),
            // Each pixel's alpha into the low byte of both its 16-bit words.
            _mm256_setr_epi8(3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15, -128,
                             3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15, -128)};
}

// s * a + d * (255 - a) + 127 in each 16-bit word.
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2Mix(__m256i s, __m256i d, __m256i a,
                                                                      __m256i rest,
                                                                      const Avx2AlphaConstants& k) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, rest));
    return _mm256_add_epi16(sum, k.unbias);
}

template <bool ClearAlpha>
__attribute__((target("avx2"), always_inline)) inline void Avx2AlphaGroup(std::uint32_t* out,
                                                                          const std::uint8_t* from,
                                                                          const Avx2AlphaConstants& k) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    auto* dst = reinterpret_cast<__m256i*>(out);
    if (_mm256_testz_si256(s, k.alphaBits)) return;
    if (_mm256_testc_si256(s, k.alphaBits)) {
        _mm256_storeu_si256(dst, ClearAlpha ? _mm256_and_si256(s, k.rgbBits) : s);
        return;
    }
    const __m256i d = _mm256_loadu_si256(dst);
    const __m256i so = _mm256_or_si256(s, k.alphaBits);  // the source's alpha weighs as 255
    const __m256i weight = _mm256_shuffle_epi8(s, k.spreadAlpha);  // a in both words of a pixel
    const __m256i rest = _mm256_xor_si256(weight, k.evenBytes);    // 255 - a
    const __m256i even =
        Avx2Mix(_mm256_and_si256(so, k.evenBytes), _mm256_and_si256(d, k.evenBytes), weight, rest, k);
    const __m256i odd = Avx2Mix(_mm256_srli_epi16(so, 8), _mm256_srli_epi16(d, 8), weight, rest, k);
    const __m256i qe = _mm256_srli_epi16(_mm256_mulhi_epu16(even, k.by255), 7);
    const __m256i qo = _mm256_and_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(odd, k.by255), 1), k.oddBytes);
    __m256i c = _mm256_or_si256(qe, qo);
    if (ClearAlpha) {
        // A pixel of alpha 0 stays as it is, alpha byte and all.
        const __m256i transparent =
            _mm256_cmpeq_epi32(_mm256_and_si256(s, k.alphaBits), _mm256_setzero_si256());
        c = _mm256_blendv_epi8(_mm256_and_si256(c, k.rgbBits), d, transparent);
    }
    _mm256_storeu_si256(dst, c);
}

// Groups = 0: as many steps as the width holds, then the rest one pixel at a time; other
// values: rows of exactly that many steps (the usual image widths), laid out straight.
template <bool ClearAlpha, int Groups = 0>
__attribute__((target("avx2"))) void Avx2AlphaRows(const AlphaOver& j) {
    const Avx2AlphaConstants k = MakeAvx2AlphaConstants();
    const int groups = Groups ? Groups : j.width / 8;
    const bool tail = !Groups && 8 * groups < j.width;
    const std::size_t outStride = j.outStride, bgraStride = j.bgraStride;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgra = j.bgra;
    for (int r = j.height; r > 0; --r) {
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) Avx2AlphaGroup<ClearAlpha>(out + 8 * g, bgra + 32 * g, k);
        if (tail) PlainAlphaRow(j, out, bgra, 8 * groups);
        out += outStride;
        bgra += bgraStride;
    }
}

template <bool ClearAlpha>
__attribute__((target("avx2"))) void Avx2AlphaSized(const AlphaOver& j) {
    switch (j.width) {
    case 16: return Avx2AlphaRows<ClearAlpha, 2>(j);
    case 24: return Avx2AlphaRows<ClearAlpha, 3>(j);
    case 32: return Avx2AlphaRows<ClearAlpha, 4>(j);
    case 48: return Avx2AlphaRows<ClearAlpha, 6>(j);
    case 64: return Avx2AlphaRows<ClearAlpha, 8>(j);
    default: return Avx2AlphaRows<ClearAlpha>(j);
    }
}

__attribute__((target("avx2"))) void Avx2Alpha(const AlphaOver& j) {
    if (j.clearAlpha) return Avx2AlphaSized<true>(j);
    Avx2AlphaSized<false>(j);
}

#endif

using Function = void (*)(const MaskedCopy&);

// The kernel's function, or null when this processor lacks it.
Function Find(Kernel kernel) {
    switch (kernel) {
#ifdef PLATFORM_ROWS_X86
    case Kernel::Avx2: return __builtin_cpu_supports("avx2") ? Avx2 : nullptr;
    case Kernel::Ssse3: return __builtin_cpu_supports("ssse3") ? Ssse3 : nullptr;
#endif
    case Kernel::Plain: return Plain;
    default: return nullptr;
    }
}

Function Best() {
    for (Kernel k : {Kernel::Avx2, Kernel::Ssse3})
        if (Function f = Find(k)) return f;
    return Plain;
}

}  // namespace

void Run(const MaskedCopy& job) {
    static const Function best = Best();
    best(job);
}

bool RunWith(Kernel kernel, const MaskedCopy& job) {
    Function f = Find(kernel);
    if (f) f(job);
    return f != nullptr;
}

namespace {

using AlphaFunction = void (*)(const AlphaOver&);

AlphaFunction FindAlpha(Kernel kernel) {
    switch (kernel) {
#ifdef PLATFORM_ROWS_X86
    case Kernel::Avx2: return __builtin_cpu_supports("avx2") ? Avx2Alpha : nullptr;
#endif
    case Kernel::Plain: return PlainAlpha;
    default: return nullptr;
    }
}

}  // namespace

void Run(const AlphaOver& job) {
    static const AlphaFunction best = FindAlpha(Kernel::Avx2) ? FindAlpha(Kernel::Avx2) : PlainAlpha;
    best(job);
}

bool RunWith(Kernel kernel, const AlphaOver& job) {
    AlphaFunction f = FindAlpha(kernel);
    if (f) f(job);
    return f != nullptr;
}

}  // namespace platform::rows

#include "platform/gdi/mask_rows.h"

#include "platform/pixels/pixel.h"

#include <algorithm>
#include <cstring>

// The vector kernels are for x86 processors; elsewhere only the plain forms are built.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLATFORM_ROWS_X86 1
#endif

namespace platform {

namespace rows {
namespace {

// ---- choosing a kernel -----------------------------------------------------------------

template <class Job>
using KernelFunction = void (*)(const Job&);

// The fastest form `find` gives on this processor, else the plain one: each job's find gives
// null for a kernel the job has no form of or the processor lacks.
template <class Job>
KernelFunction<Job> Fastest(KernelFunction<Job> (*find)(Kernel)) {
    for (Kernel k : {Kernel::Avx512, Kernel::Avx2, Kernel::Ssse3})
        if (KernelFunction<Job> f = find(k)) return f;
    return find(Kernel::Plain);
}

template <class Job>
bool RunFound(KernelFunction<Job> f, const Job& job) {
    if (f) f(job);
    return f != nullptr;
}

std::uint32_t Load24(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);  // the padding makes the fourth byte readable
    return v & pixel::kRgbMask;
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

// ---- the classes of a cell's groups ----------------------------------------------------

constexpr int kMaxRun = 63;

GroupKind KindOf(const std::uint8_t* bgra) {
    bool any = false, all = true;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t alpha = bgra[4 * i + 3];
        any |= alpha != 0;
        all &= alpha == 255;
    }
    return !any ? GroupKind::Transparent : all ? GroupKind::Opaque : GroupKind::Mixed;
}

#ifdef PLATFORM_ROWS_X86

// ---- the vector kernels (x86) -----------------------------------------------------------

// Eight mask bits from `bit` on.
unsigned MaskByte(const std::uint8_t* mask, int bit) {
    unsigned two = unsigned(mask[bit >> 3]) | unsigned(mask[(bit >> 3) + 1]) << 8;
    return (two >> (bit & 7)) & 0xFFu;
}

GroupKind RunKind(std::uint8_t run) { return GroupKind(run >> 6); }
int RunLength(std::uint8_t run) { return run & kMaxRun; }

// The runs of row `rows` on.
const std::uint8_t* SkipRows(const std::uint8_t* run, int rowGroups, int rows) {
    for (long left = long(rowGroups) * rows; left > 0; ++run) left -= RunLength(*run);
    return run;
}

// Rows of `minWidth` pixels and more go by their runs. Narrower ones test each group: their
// fixed-width rows are laid out straight, and a run's dispatch would cost them more than
// the tests it spares. (Six groups for the AVX2 kernel; the AVX-512 one, testing two groups
// at once, gains from runs only in rows of 32 groups and more.)
bool UsesRuns(const AlphaOver& j, int minWidth) { return j.groups.runs != nullptr && j.width >= minWidth; }

// The masked copies' row loops and the out-of-line alpha ones, where a draw spends most
// of its time, in a section of their own that starts a 4 KiB page, so that where each falls
// within its page is set by this file alone and not by how much code the program has
// before it: a 32 x 32 blended draw took 3-8% longer in a build whose unchanged loop had
// come to straddle a page boundary. The loops of the small images, each well under 1 KiB,
// also start a 1 KiB line each, so that none of them straddles a page whatever comes
// before it in the section.
#define CRVN_ROW_LOOP __attribute__((section(".text.crvn_row_loops")))
#define CRVN_SMALL_ROW_LOOP __attribute__((section(".text.crvn_row_loops"), aligned(1024)))
asm(".pushsection .text.crvn_row_loops,\"ax\",@progbits\n.balign 4096\n.popsection");

// Lane masks for each mask byte: entry m has lane k all ones where bit k of m is set.
struct LaneMasks {
    alignas(32) std::uint32_t lanes[256][8];
    LaneMasks() {
        for (unsigned m = 0; m < 256; ++m)
            for (unsigned k = 0; k < 8; ++k) lanes[m][k] = (m >> k) & 1 ? 0xFFFFFFFFu : 0;
    }
};
const LaneMasks kLaneMasks;

// Sixteen mask bits from two whole mask bytes.
unsigned MaskPair(const std::uint8_t* bytes) { return unsigned(bytes[0]) | unsigned(bytes[1]) << 8; }

#define CRVN_MASKED_NS avx2
#define CRVN_MASKED_TARGET "avx2"
#define CRVN_MASKED_STORES false
#include "masked_copy_kernel.inc"
#undef CRVN_MASKED_NS
#undef CRVN_MASKED_TARGET
#undef CRVN_MASKED_STORES

#define CRVN_MASKED_NS avx512vl
#define CRVN_MASKED_TARGET "avx2,avx512f,avx512vl,avx512bw"
#define CRVN_MASKED_STORES true
#include "masked_copy_kernel.inc"
#undef CRVN_MASKED_NS
#undef CRVN_MASKED_TARGET
#undef CRVN_MASKED_STORES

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

// Eight pixels a step: each channel round((s * a + d * (255 - a)) / 255), the alpha channel
// taking 255 for s, which is over_bgra8888's result. One multiply-add makes both products
// of a channel and their sum: the channel's source and target bytes are interleaved, less
// 128 each so that they read as signed bytes, and weighed by a and 255 - a; the sum is then
// t - 128 * 255, which lies within 16 bits signed, so nothing saturates. Flipping its sign
// bit makes it t + 128, and (t + 127) / 255 is ((t + 128) * 257) >> 16, exact for every t
// up to 255 * 255: a multiply's high half is the channel. Alpha 0 gives the word there,
// alpha 255 the source, so groups of any kind may take this path.
struct Avx2AlphaConstants {
    __m256i alphaBits, rgbBits, signs, weightsLow, weightsHigh, complement, unbias, by255;
};

__attribute__((target("avx2"))) inline Avx2AlphaConstants MakeAvx2AlphaConstants() {
    return {_mm256_set1_epi32(int(0xFF000000u)), _mm256_set1_epi32(int(pixel::kRgbMask)),
            _mm256_set1_epi8(int8_t(0x80)),
            // Each pixel's alpha into both bytes of its four channels' pairs: pixels 0, 1
            // of each lane for the low half, 2, 3 for the high one.
            _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3, 7, 7,
                             7, 7, 7, 7, 7, 7),
            _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15, 11, 11, 11,
                             11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15),
            _mm256_set1_epi16(int16_t(0xFF00)),  // a, a into a, 255 - a
            _mm256_set1_epi16(int16_t(0x8000)), _mm256_set1_epi16(257)};
}

// Half the channels of a group: pairs of signed source and target bytes and their weights.
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2Weigh(__m256i pairs, __m256i weights,
                                                                        const Avx2AlphaConstants& k) {
    const __m256i t = _mm256_xor_si256(_mm256_maddubs_epi16(weights, pairs), k.unbias);
    return _mm256_mulhi_epu16(t, k.by255);
}

template <bool ClearAlpha>
__attribute__((target("avx2"), always_inline)) inline __m256i Avx2Over(__m256i s, __m256i d,
                                                                       const Avx2AlphaConstants& k) {
    const __m256i so = _mm256_xor_si256(_mm256_or_si256(s, k.alphaBits), k.signs);
    const __m256i ds = _mm256_xor_si256(d, k.signs);
    const __m256i low = Avx2Weigh(_mm256_unpacklo_epi8(so, ds),
                                  _mm256_xor_si256(_mm256_shuffle_epi8(s, k.weightsLow), k.complement), k);
    const __m256i high = Avx2Weigh(_mm256_unpackhi_epi8(so, ds),
                                   _mm256_xor_si256(_mm256_shuffle_epi8(s, k.weightsHigh), k.complement), k);
    const __m256i c = _mm256_packus_epi16(low, high);
    if (!ClearAlpha) return c;
    // A pixel of alpha 0 stays as it is, alpha byte and all.
    const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(s, k.alphaBits), _mm256_setzero_si256());
    return _mm256_blendv_epi8(_mm256_and_si256(c, k.rgbBits), d, transparent);
}

template <bool ClearAlpha>
__attribute__((target("avx2"), always_inline)) inline void Avx2Copy(std::uint32_t* out, __m256i s,
                                                                    const Avx2AlphaConstants& k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ClearAlpha ? _mm256_and_si256(s, k.rgbBits) : s);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Avx2Load(const std::uint8_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// A group of unknown kind: wholly transparent ones are skipped, wholly opaque ones copied.
template <bool ClearAlpha>
__attribute__((target("avx2"), always_inline)) inline void Avx2AlphaGroup(std::uint32_t* out,
                                                                          const std::uint8_t* from,
                                                                          const Avx2AlphaConstants& k) {
    const __m256i s = Avx2Load(from);
    if (_mm256_testz_si256(s, k.alphaBits)) return;
    if (_mm256_testc_si256(s, k.alphaBits)) return Avx2Copy<ClearAlpha>(out, s, k);
    auto* dst = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(dst, Avx2Over<ClearAlpha>(s, _mm256_loadu_si256(dst), k));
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

// `count` groups of one kind, none tested.
template <bool ClearAlpha>
__attribute__((target("avx2"), always_inline)) inline void Avx2AlphaRun(GroupKind kind, std::uint32_t* out,
                                                                        const std::uint8_t* from, int count,
                                                                        const Avx2AlphaConstants& k) {
    if (kind == GroupKind::Opaque) {
        for (int g = 0; g < count; ++g) Avx2Copy<ClearAlpha>(out + 8 * g, Avx2Load(from + 32 * g), k);
    } else if (kind == GroupKind::Mixed) {
        for (int g = 0; g < count; ++g) {
            auto* dst = reinterpret_cast<__m256i*>(out + 8 * g);
            _mm256_storeu_si256(dst, Avx2Over<ClearAlpha>(Avx2Load(from + 32 * g), _mm256_loadu_si256(dst), k));
        }
    }
}

// Rows drawn by their runs: in each, the part of every run within the job's groups.
template <bool ClearAlpha>
__attribute__((target("avx2"), noinline)) CRVN_ROW_LOOP void Avx2AlphaRunRows(const AlphaOver& j) {
    const Avx2AlphaConstants k = MakeAvx2AlphaConstants();
    const int rowGroups = j.groups.rowGroups, first = j.groups.firstGroup, groups = j.width / 8;
    const int end = first + groups;
    const std::uint8_t* run = SkipRows(j.groups.runs, rowGroups, j.groups.firstRow);
    std::uint32_t* out = j.out;
    const std::uint8_t* bgra = j.bgra;
    for (int r = j.height; r > 0; --r) {
        for (int at = 0; at < rowGroups; ++run) {
            const int from = std::max(at, first), to = std::min(at + RunLength(*run), end);
            at += RunLength(*run);
            if (from < to)
                Avx2AlphaRun<ClearAlpha>(RunKind(*run), out + 8 * (from - first), bgra + 32 * (from - first),
                                         to - from, k);
        }
        if (8 * groups < j.width) PlainAlphaRow(j, out, bgra, 8 * groups);
        out += j.outStride;
        bgra += j.bgraStride;
    }
}

template <bool ClearAlpha>
__attribute__((target("avx2"))) void Avx2AlphaSized(const AlphaOver& j) {
    if (UsesRuns(j, 48)) return Avx2AlphaRunRows<ClearAlpha>(j);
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

// ---- the alpha kernel on 512 bits: two groups a step --------------------------------
//
// The same arithmetic as Avx2Over, on four lanes instead of two; every step the AVX2 one
// takes is within a 128-bit lane, so its constants serve both, broadcast. Groups keep their
// eight pixels: a pair of them is one step, and an odd group left over takes the AVX2 step.

struct Avx512AlphaConstants {
    __m512i alphaBits, rgbBits, signs, weightsLow, weightsHigh, complement, unbias, by255;
};

// Both lanes of an AVX2 constant in each half. (The zero-masked form: the plain one starts
// from an undefined register, which GCC 12 warns of.)
__attribute__((target("avx512f,avx512bw"))) inline __m512i Avx512Twice(__m256i v) {
    return _mm512_maskz_broadcast_i64x4(__mmask8(0xFF), v);
}

__attribute__((target("avx512f,avx512bw"))) inline Avx512AlphaConstants MakeAvx512AlphaConstants(
    const Avx2AlphaConstants& k) {
    return {Avx512Twice(k.alphaBits),   Avx512Twice(k.rgbBits),    Avx512Twice(k.signs),
            Avx512Twice(k.weightsLow),  Avx512Twice(k.weightsHigh), Avx512Twice(k.complement),
            Avx512Twice(k.unbias),      Avx512Twice(k.by255)};
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Avx512Weigh(
    __m512i pairs, __m512i weights, const Avx512AlphaConstants& k) {
    const __m512i t = _mm512_xor_si512(_mm512_maddubs_epi16(weights, pairs), k.unbias);
    return _mm512_mulhi_epu16(t, k.by255);
}

template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Avx512Over(
    __m512i s, __m512i d, const Avx512AlphaConstants& k) {
    const __m512i so = _mm512_xor_si512(_mm512_or_si512(s, k.alphaBits), k.signs);
    const __m512i ds = _mm512_xor_si512(d, k.signs);
    const __m512i low = Avx512Weigh(_mm512_unpacklo_epi8(so, ds),
                                    _mm512_xor_si512(_mm512_shuffle_epi8(s, k.weightsLow), k.complement), k);
    const __m512i high = Avx512Weigh(_mm512_unpackhi_epi8(so, ds),
                                     _mm512_xor_si512(_mm512_shuffle_epi8(s, k.weightsHigh), k.complement), k);
    const __m512i c = _mm512_packus_epi16(low, high);
    if (!ClearAlpha) return c;
    const __mmask16 transparent = _mm512_testn_epi32_mask(s, k.alphaBits);
    return _mm512_mask_blend_epi32(transparent, _mm512_and_si512(c, k.rgbBits), d);
}

struct Avx512Both {
    Avx2AlphaConstants narrow;
    Avx512AlphaConstants wide;
};

__attribute__((target("avx512f,avx512bw"))) inline Avx512Both MakeAvx512Both() {
    const Avx2AlphaConstants narrow = MakeAvx2AlphaConstants();
    return {narrow, MakeAvx512AlphaConstants(narrow)};
}

template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Avx512Blend(std::uint32_t* out,
                                                                                  __m512i s,
                                                                                  const Avx512Both& k) {
    _mm512_storeu_si512(out, Avx512Over<ClearAlpha>(s, _mm512_loadu_si512(out), k.wide));
}

// A pair of groups of unknown kind, tested together: wholly transparent, skipped; wholly
// opaque, copied; else blended, which gives a transparent or opaque pixel its right word.
template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Avx512AlphaPair(
    std::uint32_t* out, const std::uint8_t* from, const Avx512Both& k) {
    const __m512i s = _mm512_loadu_si512(from);
    const __mmask16 shown = _mm512_test_epi32_mask(s, k.wide.alphaBits);
    if (shown == 0) return;
    const __mmask16 opaque = _mm512_cmpeq_epi32_mask(_mm512_and_si512(s, k.wide.alphaBits), k.wide.alphaBits);
    if (opaque == 0xFFFF) return _mm512_storeu_si512(out, ClearAlpha ? _mm512_and_si512(s, k.wide.rgbBits) : s);
    Avx512Blend<ClearAlpha>(out, s, k);
}

// As Avx2AlphaRows, two groups a step.
template <bool ClearAlpha, int Groups = 0>
__attribute__((target("avx512f,avx512bw"))) CRVN_ROW_LOOP void Avx512AlphaRows(const AlphaOver& j) {
    const Avx512Both k = MakeAvx512Both();
    const int groups = Groups ? Groups : j.width / 8;
    const bool tail = !Groups && 8 * groups < j.width;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgra = j.bgra;
    for (int r = j.height; r > 0; --r) {
        int g = 0;
#pragma GCC unroll 4
        for (; g + 2 <= groups; g += 2) Avx512AlphaPair<ClearAlpha>(out + 8 * g, bgra + 32 * g, k);
        if (g < groups) Avx2AlphaGroup<ClearAlpha>(out + 8 * g, bgra + 32 * g, k.narrow);
        if (tail) PlainAlphaRow(j, out, bgra, 8 * groups);
        out += j.outStride;
        bgra += j.bgraStride;
    }
}

// `count` groups of one kind, none tested.
template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Avx512AlphaRun(
    GroupKind kind, std::uint32_t* out, const std::uint8_t* from, int count, const Avx512Both& k) {
    if (kind == GroupKind::Transparent) return;
    int g = 0;
    if (kind == GroupKind::Opaque) {
        for (; g + 2 <= count; g += 2) {
            const __m512i s = _mm512_loadu_si512(from + 32 * g);
            _mm512_storeu_si512(out + 8 * g, ClearAlpha ? _mm512_and_si512(s, k.wide.rgbBits) : s);
        }
        if (g < count) Avx2Copy<ClearAlpha>(out + 8 * g, Avx2Load(from + 32 * g), k.narrow);
        return;
    }
    for (; g + 2 <= count; g += 2) Avx512Blend<ClearAlpha>(out + 8 * g, _mm512_loadu_si512(from + 32 * g), k);
    if (g < count) {
        auto* dst = reinterpret_cast<__m256i*>(out + 8 * g);
        _mm256_storeu_si256(dst, Avx2Over<ClearAlpha>(Avx2Load(from + 32 * g), _mm256_loadu_si256(dst), k.narrow));
    }
}

// As Avx2AlphaRunRows, with its own copy of the walk: a walker shared by both, inlined
// into each, made the AVX2 kernel 5-8 % slower.
template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"), noinline)) CRVN_ROW_LOOP void Avx512AlphaRunRows(const AlphaOver& j) {
    const Avx512Both k = MakeAvx512Both();
    const int rowGroups = j.groups.rowGroups, first = j.groups.firstGroup, groups = j.width / 8;
    const int end = first + groups;
    const std::uint8_t* run = SkipRows(j.groups.runs, rowGroups, j.groups.firstRow);
    std::uint32_t* out = j.out;
    const std::uint8_t* bgra = j.bgra;
    for (int r = j.height; r > 0; --r) {
        for (int at = 0; at < rowGroups; ++run) {
            const int from = std::max(at, first), to = std::min(at + RunLength(*run), end);
            at += RunLength(*run);
            if (from < to)
                Avx512AlphaRun<ClearAlpha>(RunKind(*run), out + 8 * (from - first), bgra + 32 * (from - first),
                                           to - from, k);
        }
        if (8 * groups < j.width) PlainAlphaRow(j, out, bgra, 8 * groups);
        out += j.outStride;
        bgra += j.bgraStride;
    }
}

template <bool ClearAlpha>
__attribute__((target("avx512f,avx512bw"))) void Avx512AlphaSized(const AlphaOver& j) {
    if (UsesRuns(j, 256)) return Avx512AlphaRunRows<ClearAlpha>(j);
    switch (j.width) {
    case 16: return Avx512AlphaRows<ClearAlpha, 2>(j);
    case 24: return Avx512AlphaRows<ClearAlpha, 3>(j);
    case 32: return Avx512AlphaRows<ClearAlpha, 4>(j);
    case 48: return Avx512AlphaRows<ClearAlpha, 6>(j);
    case 64: return Avx512AlphaRows<ClearAlpha, 8>(j);
    default: return Avx512AlphaRows<ClearAlpha>(j);
    }
}

__attribute__((target("avx512f,avx512bw"))) void Avx512Alpha(const AlphaOver& j) {
    if (j.clearAlpha) return Avx512AlphaSized<true>(j);
    Avx512AlphaSized<false>(j);
}

#endif

// The kernel's function, or null when this processor lacks it.
KernelFunction<MaskedCopy> Find(Kernel kernel) {
    switch (kernel) {
#ifdef PLATFORM_ROWS_X86
    case Kernel::Avx512:
        return __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") ? avx512vl::Copy : nullptr;
    case Kernel::Avx2: return __builtin_cpu_supports("avx2") ? avx2::Copy : nullptr;
    case Kernel::Ssse3: return __builtin_cpu_supports("ssse3") ? Ssse3 : nullptr;
#endif
    case Kernel::Plain: return Plain;
    default: return nullptr;
    }
}

}  // namespace

void Run(const MaskedCopy& job) {
    static const KernelFunction<MaskedCopy> best = Fastest<MaskedCopy>(Find);
    best(job);
}

bool RunWith(Kernel kernel, const MaskedCopy& job) { return RunFound(Find(kernel), job); }

namespace {

KernelFunction<AlphaOver> FindAlpha(Kernel kernel) {
    switch (kernel) {
#ifdef PLATFORM_ROWS_X86
    case Kernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? Avx512Alpha : nullptr;
    case Kernel::Avx2: return __builtin_cpu_supports("avx2") ? Avx2Alpha : nullptr;
#endif
    case Kernel::Plain: return PlainAlpha;
    default: return nullptr;
    }
}

}  // namespace

namespace {

// Pixels `from` .. width-1 of one row.
void PlainCutRow(const KeyedCut& j, const std::uint32_t* src, std::uint8_t* bgr, std::uint8_t* mask, int from) {
    const bool anyTransparent = j.masked && !j.none;
    unsigned byte = 0;
    for (int x = from; x < j.width; ++x) {
        const std::uint32_t c = src[x];
        const bool opaque = !anyTransparent || (c & pixel::kRgbMask) != j.key;
        pixel::store_bgr888(bgr + 3 * x, opaque ? c : 0u);
        byte |= unsigned(opaque) << (x & 7);
        if ((x & 7) == 7 || x + 1 == j.width) {
            mask[x >> 3] = std::uint8_t(byte);
            byte = 0;
        }
    }
}

void PlainCut(const KeyedCut& j) {
    const std::size_t rowBytes = std::size_t(j.width) * 3, maskBytes = (std::size_t(j.width) + 7) / 8;
    for (int y = 0; y < j.height; ++y)
        PlainCutRow(j, j.src + std::size_t(y) * j.srcStride, j.bgr + std::size_t(y) * rowBytes,
                    j.mask + std::size_t(y) * maskBytes, 0);
}

#ifdef PLATFORM_ROWS_X86
// Eight pixels a step: each half's transparent lanes found by one comparison, cleared and
// packed to 12 bytes by a shuffle; the first half is stored 16 bytes wide (the second
// overwrites the 4 past it), the second as 8 and 4, so nothing lands past the row. The
// comparisons' signs are the mask byte. The job's fields are read into locals once: the
// byte stores could alias them.
__attribute__((target("ssse3"))) void Ssse3Cut(const KeyedCut& j) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const __m128i rgb = _mm_set1_epi32(int(pixel::kRgbMask));
    // A key no masked-out word can equal when nothing is transparent.
    const __m128i key = _mm_set1_epi32(j.masked && !j.none ? int(j.key & pixel::kRgbMask) : -1);
    const int width = j.width, whole = width & ~7;
    const std::size_t rowBytes = std::size_t(width) * 3, maskBytes = (std::size_t(width) + 7) / 8;
    const std::uint32_t* src = j.src;
    std::uint8_t* bgr = j.bgr;
    std::uint8_t* mask = j.mask;
    for (int y = 0; y < j.height; ++y, src += j.srcStride, bgr += rowBytes, mask += maskBytes) {
        for (int x = 0; x < whole; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
            const __m128i ta = _mm_cmpeq_epi32(_mm_and_si128(a, rgb), key);
            const __m128i tb = _mm_cmpeq_epi32(_mm_and_si128(b, rgb), key);
            const __m128i second = _mm_shuffle_epi8(_mm_andnot_si128(tb, b), pack);
            std::uint8_t* out = bgr + 3 * x;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_andnot_si128(ta, a), pack));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
            const std::uint32_t last = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(second, 8)));
            std::memcpy(out + 20, &last, 4);
            const int transparent =
                _mm_movemask_ps(_mm_castsi128_ps(ta)) | _mm_movemask_ps(_mm_castsi128_ps(tb)) << 4;
            mask[x >> 3] = std::uint8_t(~transparent);
        }
        if (whole < width) PlainCutRow(j, src, bgr, mask, whole);
    }
}
#endif

KernelFunction<KeyedCut> FindCut(Kernel kernel) {
    switch (kernel) {
#ifdef PLATFORM_ROWS_X86
    case Kernel::Ssse3: return __builtin_cpu_supports("ssse3") ? Ssse3Cut : nullptr;
#endif
    case Kernel::Plain: return PlainCut;
    default: return nullptr;
    }
}

}  // namespace

void Run(const KeyedCut& job) {
    static const KernelFunction<KeyedCut> best = Fastest<KeyedCut>(FindCut);
    best(job);
}

bool RunWith(Kernel kernel, const KeyedCut& job) { return RunFound(FindCut(kernel), job); }

std::vector<std::uint8_t> AlphaGroupRuns(const std::uint8_t* bgra, std::size_t bgraStride, int width,
                                         int height) {
    std::vector<std::uint8_t> runs;
    const int groups = width / 8;
    for (int y = 0; y < height; ++y, bgra += bgraStride) {
        for (int g = 0; g < groups;) {
            const GroupKind kind = KindOf(bgra + 32 * g);
            int n = 1;
            while (n < kMaxRun && g + n < groups && KindOf(bgra + 32 * (g + n)) == kind) ++n;
            runs.push_back(std::uint8_t(int(kind) << 6 | n));
            g += n;
        }
    }
    return runs;
}

void Run(const AlphaOver& job) {
    static const KernelFunction<AlphaOver> best = Fastest<AlphaOver>(FindAlpha);
    best(job);
}

bool RunWith(Kernel kernel, const AlphaOver& job) { return RunFound(FindAlpha(kernel), job); }

}  // namespace rows

}  // namespace platform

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

// Eight pixels a step: 24 bytes widened to eight words, selected by eight mask bits. The
// choices are template arguments and the fields locals, so that the inner loop has no
// branches and no reloads (stores through `out` could alias the job).
template <bool Blend, bool FillBk, std::size_t FixedGroups = 0>
__attribute__((target("avx2"))) void Avx2Rows(const MaskedCopy& j) {
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 3, 2, 3, 4, 5);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10,
                                            11, -128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12,
                                            -128, 13, 14, 15, -128);
    const __m256i fg = _mm256_set1_epi32(int(j.fg));
    const __m256i bk = _mm256_set1_epi32(int(j.bk));
    const __m256i halves = _mm256_set1_epi32(int(0xFEFEFEFEu));
    const int bit0 = j.bit0;
    const bool byteAligned = (bit0 & 7) == 0;
    const std::size_t groups = FixedGroups ? FixedGroups : std::size_t(j.width / 8);
    const int height = j.height;
    const bool tail = 8 * groups < std::size_t(j.width);
    const std::size_t outStride = j.outStride, bgrStride = j.bgrStride, maskStride = j.maskStride;
    std::uint32_t* out = j.out;
    const std::uint8_t* bgr = j.bgr;
    const std::uint8_t* mask = j.mask;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* maskBytes = mask + (bit0 >> 3);
#pragma GCC unroll 4
        for (std::size_t g = 0; g < groups; ++g) {
            __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 24 * g));
            __m256i c = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, order), spread);
            if constexpr (Blend)
                c = _mm256_add_epi32(_mm256_and_si256(c, fg),
                                     _mm256_srli_epi32(_mm256_and_si256(_mm256_xor_si256(c, fg), halves), 1));
            unsigned m = byteAligned ? maskBytes[g] : MaskByte(mask, bit0 + int(8 * g));
            __m256i on = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks.lanes[m]));
            auto* dst = reinterpret_cast<__m256i*>(out + 8 * g);
            __m256i keep = FillBk ? bk : _mm256_loadu_si256(dst);
            _mm256_storeu_si256(dst, _mm256_blendv_epi8(keep, c, on));
        }
        if (tail) PlainRow(j, out, bgr, mask, int(8 * groups));
        out += outStride;
        bgr += bgrStride;
        mask += maskStride;
    }
}

// Rows of 24 pixels (three steps) - the usual image size - get a loop of known length.
template <bool Blend, bool FillBk>
__attribute__((target("avx2"))) void Avx2Sized(const MaskedCopy& j) {
    if (j.width / 8 == 3) return Avx2Rows<Blend, FillBk, 3>(j);
    Avx2Rows<Blend, FillBk>(j);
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

}  // namespace platform::rows

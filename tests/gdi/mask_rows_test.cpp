#include "platform/internal/mask_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace platform::rows;

// Every kernel this processor has must match the plain one, for every start bit, width
// (to catch the tails, and the widths that have rows of their own) and option, over random
// pixels and masks whose bytes are often wholly set or clear, as pictures' masks are, or
// set but for the pixel at one end, as at a run's edge.
TEST(MaskRows, EveryKernelMatchesThePlainOne) {
    constexpr int kRows = 8, kStride = 80, kMaskStride = 11;
    std::mt19937 random(7);
    // Kernels may read 4 bytes before the first pixel and 16 past the last.
    std::vector<std::uint8_t> storage(4 + 3 * kStride * kRows + 16), mask(kMaskStride * kRows + 1);
    std::uint8_t* const bgr = storage.data() + 4;
    for (auto& b : storage) b = std::uint8_t(random());
    for (auto& m : mask) {
        const unsigned kind = random() % 4;
        // The fourth kind is a run's edge: all set but the first or the last pixel, which
        // must not pass for all set.
        m = kind == 0   ? 0x00
            : kind == 1 ? 0xFF
            : kind == 2 ? std::uint8_t(random())
                        : std::uint8_t(random() % 2 ? 0xFE : 0x7F);
    }
    std::vector<int> widths;
    for (int width = 1; width <= 31; ++width) widths.push_back(width);
    for (int width : {32, 40, 48, 56, 64, 72}) widths.push_back(width);
    int tried = 0;
    for (Kernel kernel : {Kernel::Ssse3, Kernel::Avx2}) {
        for (int bit0 = 0; bit0 < 9; ++bit0)
            for (int width : widths)
                for (int option = 0; option < 4; ++option) {
                    std::vector<std::uint32_t> expected(kStride * kRows, 0x11223344u), got = expected;
                    MaskedCopy job{expected.data(), kStride, bgr, 3 * kStride, mask.data(),
                                   kMaskStride, bit0, width, kRows,
                                   option & 1 ? Colour::Blend50 : Colour::Copy, 0x00FF8001u,
                                   (option & 2) != 0, 0x00ABCDEFu};
                    ASSERT_TRUE(RunWith(Kernel::Plain, job));
                    job.out = got.data();
                    if (!RunWith(kernel, job)) continue;
                    ++tried;
                    ASSERT_EQ(got, expected) << "kernel " << int(kernel) << " bit0 " << bit0
                                             << " width " << width << " option " << option;
                }
    }
    if (tried == 0) GTEST_SKIP() << "this processor has only the plain kernel";
}

// The alpha kernels likewise, over every alpha against random targets (so every rounding
// case of the blend is met), in groups wholly transparent, wholly opaque and mixed, for both
// kinds of target and for the widths that have rows of their own.
TEST(MaskRows, EveryAlphaKernelMatchesThePlainOne) {
    constexpr int kStride = 72, kHeight = 24;
    std::mt19937 random(11);
    std::vector<std::uint8_t> bgra(4 * kStride * kHeight);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = std::uint8_t(random());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kStride; ++x) {
            std::uint8_t& alpha = bgra[4 * std::size_t(y * kStride + x) + 3];
            if (y < 4) alpha = std::uint8_t(y * kStride + x);  // every alpha 0..255
            else if (y < 12) alpha = (y & 1) ? 0 : 255;
            else if (y < 16) alpha = x % (y - 10) == 0 ? 0 : alpha;  // some lanes of a group
        }
    int tried = 0;
    for (Kernel kernel : {Kernel::Ssse3, Kernel::Avx2}) {
        for (int width : {37, 16, 24, 32, 48, 64, 72}) {
            for (bool clearAlpha : {false, true}) {
                std::vector<std::uint32_t> expected(kStride * kHeight), got;
                for (auto& w : expected) w = std::uint32_t(random());
                got = expected;
                AlphaOver job{expected.data(), kStride, bgra.data(), 4 * kStride, width, kHeight, clearAlpha};
                ASSERT_TRUE(RunWith(Kernel::Plain, job));
                job.out = got.data();
                if (!RunWith(kernel, job)) continue;
                ++tried;
                ASSERT_EQ(got, expected) << "kernel " << int(kernel) << " width " << width
                                         << " clearAlpha " << clearAlpha;
            }
        }
    }
    if (tried == 0) GTEST_SKIP() << "this processor has only the plain alpha kernel";
}

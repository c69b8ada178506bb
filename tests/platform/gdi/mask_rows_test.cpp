#include "platform/gdi/mask_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace platform;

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
    for (Kernel kernel : {Kernel::Ssse3, Kernel::Avx2, Kernel::Avx512}) {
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
// kinds of target and for the widths that have rows of their own; each both testing its
// groups and led by the cell's runs (of odd and even lengths, in rows wide enough for every
// kernel to take them: 256 pixels for the AVX-512 one), also for a window of the cell that
// starts at a later group and row, as a clipped draw does.
TEST(MaskRows, EveryAlphaKernelMatchesThePlainOne) {
    constexpr int kStride = 272, kHeight = 28, kMargin = 16, kOutStride = kStride + 2 * kMargin;
    std::mt19937 random(11);
    std::vector<std::uint8_t> bgra(4 * kStride * kHeight);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = std::uint8_t(random());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kStride; ++x) {
            std::uint8_t& alpha = bgra[4 * std::size_t(y * kStride + x) + 3];
            if (y < 4) alpha = std::uint8_t(y * kStride + x);  // every alpha 0..255
            else if (y < 12) alpha = (y & 1) ? 0 : 255;
            else if (y < 16) alpha = x % (y - 10) == 0 ? 0 : alpha;  // some lanes of a group
            else if (y < 20) alpha = x / 8 % 3 == 0 ? 0 : x / 8 % 3 == 1 ? 255 : alpha;  // runs of one
            else if (y < 24) {  // runs of 2 .. 5 groups
                const int run = x / 8 / (y - 18);
                alpha = run % 3 == 0 ? 0 : run % 3 == 1 ? 255 : alpha;
            }
        }
    const std::vector<std::uint8_t> runs = AlphaGroupRuns(bgra.data(), 4 * kStride, kStride, kHeight);
    struct Window {
        int group, row, width;
    };
    const Window windows[] = {{0, 0, 37},  {0, 0, 16},  {0, 0, 24},   {0, 0, 32},  {0, 0, 48},
                              {0, 0, 64},  {0, 0, 72},  {2, 3, 48},   {1, 13, 53}, {8, 0, 8},
                              {0, 0, 136}, {0, 0, 112}, {1, 2, 127},  {3, 5, 112}, {0, 17, 133},
                              {0, 0, 272}, {1, 2, 263}, {2, 5, 256}};
    int tried = 0;
    for (Kernel kernel : {Kernel::Ssse3, Kernel::Avx2, Kernel::Avx512}) {
        for (const Window& w : windows) {
            for (int led = 0; led < 4; ++led) {
                const bool clearAlpha = led & 1, byRuns = led & 2;
                // A margin of words around the window shows a write outside it.
                std::vector<std::uint32_t> expected(kOutStride * (kHeight + 1)), got;
                for (auto& word : expected) word = std::uint32_t(random());
                got = expected;
                const std::size_t first = 4 * (std::size_t(w.row) * kStride + 8 * std::size_t(w.group));
                AlphaOver job{expected.data() + kMargin, kOutStride, bgra.data() + first, 4 * kStride, w.width,
                              kHeight - w.row, clearAlpha,
                              {byRuns ? runs.data() : nullptr, kStride / 8, w.row, w.group}};
                ASSERT_TRUE(RunWith(Kernel::Plain, job));
                job.out = got.data() + kMargin;
                if (!RunWith(kernel, job)) continue;
                ++tried;
                ASSERT_EQ(got, expected) << "kernel " << int(kernel) << " group " << w.group << " row "
                                         << w.row << " width " << w.width << " clearAlpha " << clearAlpha
                                         << " by runs " << byRuns;
            }
        }
    }
    if (tried == 0) GTEST_SKIP() << "this processor has only the plain alpha kernel";
}

// Runs of a cell: a row's whole groups each once, in order, in runs of one kind of at most
// 63 groups; the pixels short of a group are not classed.
TEST(MaskRows, AlphaGroupRunsClassEachWholeGroup) {
    constexpr int kWidth = 8 * 70 + 5;  // a run longer than one byte holds, and a short tail
    std::vector<std::uint8_t> bgra(4 * kWidth, 0x40);
    auto setAlpha = [&](int x, std::uint8_t a) { bgra[4 * std::size_t(x) + 3] = a; };
    for (int x = 0; x < kWidth; ++x) setAlpha(x, x < 8 ? 0 : x < 16 ? 255 : 128);  // 0, 255, mixed
    for (int x = 16; x < 24; ++x) setAlpha(x, x == 16 ? 0 : 255);  // one lane off: mixed
    for (int x = 24; x < 8 * 70; ++x) setAlpha(x, 0);               // 67 transparent groups
    const std::vector<std::uint8_t> runs = AlphaGroupRuns(bgra.data(), 0, kWidth, 2);
    const std::vector<std::uint8_t> row = {0 << 6 | 1, 1 << 6 | 1, 2 << 6 | 1, 0 << 6 | 63, 0 << 6 | 4};
    ASSERT_EQ(runs.size(), 2 * row.size());
    EXPECT_EQ(std::vector<std::uint8_t>(runs.begin(), runs.begin() + 5), row);
    EXPECT_EQ(std::vector<std::uint8_t>(runs.begin() + 5, runs.end()), row);
    EXPECT_TRUE(AlphaGroupRuns(bgra.data(), 0, 7, 3).empty());
}

// The cut kernels likewise, for every width up to past two steps and a wide one, with the
// key met in runs and alone, with nothing transparent, and for a list without a mask; the
// bytes around the cell and its mask show a write outside them. Words of the key's colour
// with another alpha are transparent too.
TEST(MaskRows, EveryCutKernelMatchesThePlainOne) {
    constexpr int kRows = 3, kMargin = 8;
    constexpr std::uint32_t kKey = 0x0000FFFFu;
    std::mt19937 random(13);
    int tried = 0;
    for (int width = 1; width <= 41; width += width < 20 ? 1 : 7) {
        const std::size_t stride = std::size_t(width) + 5, rowBytes = 3 * std::size_t(width);
        const std::size_t maskBytes = (std::size_t(width) + 7) / 8;
        std::vector<std::uint32_t> src(stride * kRows);
        for (std::size_t i = 0; i < src.size(); ++i) {
            const unsigned pick = random() % 4;
            src[i] = pick == 0 ? kKey : pick == 1 ? (kKey | std::uint32_t(random()) << 24) : std::uint32_t(random());
            if (i % 9 < 3) src[i] = kKey;  // runs of the key
        }
        for (int option = 0; option < 3; ++option) {
            const bool none = option == 1, masked = option != 2;
            std::vector<std::uint8_t> bgrWant(rowBytes * kRows + 2 * kMargin, 0xA5), maskWant(maskBytes * kRows + 2 * kMargin, 0x5A);
            KeyedCut job{src.data(), stride, bgrWant.data() + kMargin, maskWant.data() + kMargin, width, kRows,
                         kKey, none, masked};
            ASSERT_TRUE(RunWith(Kernel::Plain, job));
            for (Kernel kernel : {Kernel::Ssse3, Kernel::Avx2, Kernel::Avx512}) {
                std::vector<std::uint8_t> bgrGot(bgrWant.size(), 0xA5), maskGot(maskWant.size(), 0x5A);
                job.bgr = bgrGot.data() + kMargin;
                job.mask = maskGot.data() + kMargin;
                if (!RunWith(kernel, job)) continue;
                ++tried;
                ASSERT_EQ(bgrGot, bgrWant) << "kernel " << int(kernel) << " width " << width << " option " << option;
                ASSERT_EQ(maskGot, maskWant) << "kernel " << int(kernel) << " width " << width << " option " << option;
            }
        }
    }
    if (tried == 0) GTEST_SKIP() << "this processor has only the plain cut kernel";
}

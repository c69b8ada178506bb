// The key table's index against a plain scan of its entries, over random changes with
// texts that repeat (as blank keys do), so that the lowest holder moves every way.
#include "imagelist/key_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Numbered(std::int32_t p) { return std::string("k").append(std::to_string(p)); }

const std::vector<std::string> kTexts = {"", " ", "a", "b", "ab", "A", "long key text 1",
                                         "long key text 2"};

std::int32_t ScanFind(const KeyTable& t, const std::string& text, std::int32_t limit) {
    for (std::int32_t p = 0; p < std::min(limit, t.Size()); ++p)
        if (t.At(p) == text) return p;
    return -1;
}

bool ScanHeldElsewhere(const KeyTable& t, const std::string& text, std::int32_t p) {
    for (std::int32_t i = 0; i < t.Size(); ++i)
        if (i != p && t.At(i) == text) return true;
    return false;
}

void ExpectAsScan(const KeyTable& t, int step) {
    for (const std::string& text : kTexts) {
        for (std::int32_t limit = 0; limit <= t.Size() + 1; ++limit)
            ASSERT_EQ(t.Find(text, limit), ScanFind(t, text, limit))
                << "step " << step << " text '" << text << "' limit " << limit;
        ASSERT_EQ(t.Contains(text), ScanFind(t, text, t.Size()) >= 0) << "step " << step;
        for (std::int32_t p = 0; p < t.Size(); ++p)
            ASSERT_EQ(t.HeldElsewhere(text, p), ScanHeldElsewhere(t, text, p))
                << "step " << step << " text '" << text << "' p " << p;
    }
}

TEST(KeyTable, IndexAnswersAsAScanOverRandomChanges) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        auto below = [&](std::int32_t n) { return std::int32_t(random() % std::uint32_t(n)); };
        KeyTable t;
        for (int step = 0; step < 2000; ++step) {
            const int op = below(10);
            if (t.Size() == 0 || op == 0) {
                t.Resize(t.Size() + below(4));  // grows with empty entries
            } else if (op == 1) {
                t.Resize(below(t.Size() + 1));  // shrinks, also to nothing
            } else if (op <= 5) {
                t.Set(below(t.Size()), kTexts[std::size_t(below(std::int32_t(kTexts.size())))]);
            } else if (op <= 7) {
                t.Swap(below(t.Size()), below(t.Size()));
            } else {
                const std::int32_t p = below(t.Size());  // neighbours, as shifts move them
                if (p + 1 < t.Size()) t.Swap(p, p + 1);
            }
            ExpectAsScan(t, step);
            if (HasFatalFailure()) return;
        }
    }
}

// Enough distinct keys to grow the index many times, then taken away again, in an order
// that makes removed slots leave holes inside probe runs.
TEST(KeyTable, ManyKeysGrowAndShrinkTheIndex) {
    KeyTable t;
    constexpr std::int32_t kKeys = 5000;
    t.Resize(kKeys);
    for (std::int32_t p = 0; p < kKeys; ++p) t.Set(p, Numbered(p));
    for (std::int32_t p = 0; p < kKeys; p += 3) t.Set(p, "");
    for (std::int32_t p = 0; p < kKeys; ++p) {
        const std::string key = Numbered(p);
        ASSERT_EQ(t.Find(key, kKeys), p % 3 == 0 ? -1 : p) << key;
    }
    EXPECT_EQ(t.Find("", kKeys), 0);
    t.Resize(10);
    EXPECT_EQ(t.Find("k4999", kKeys), -1);
    EXPECT_EQ(t.Find("k7", kKeys), 7);
    EXPECT_TRUE(t.Contains(""));
    EXPECT_FALSE(t.HeldElsewhere("k7", 7));
    EXPECT_TRUE(t.HeldElsewhere("k7", 8));
}

}  // namespace

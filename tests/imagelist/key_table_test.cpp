// The key table's index against a plain scan of its entries, over random changes with
// texts that repeat (as blank keys do), so that the lowest holder moves every way.
#include <corvane/imagelist/key_table.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

namespace {

using imagelist::KeyTable;

std::string Numbered(std::int32_t p) { return std::string("k").append(std::to_string(p)); }

// Texts of every length class the index compares differently (below 8, 8 to 16, longer),
// with pairs that differ only at their first or their last byte.
const std::vector<std::string> kTexts = {"", " ", "a", "b", "ab", "A", "key5", "kez5",
                                         "8 bytes!", "8 bytes?", "long key text 1",
                                         "Long key text 1", "a key longer than sixteen 1",
                                         "a key longer than sixteen 2"};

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
            if ((t.Size() == 0 || op == 0) && random() % 2) {
                std::vector<std::string> expected = t.Entries();
                expected.push_back(kTexts[std::size_t(below(std::int32_t(kTexts.size())))]);
                t.Append(expected.back());
                ASSERT_EQ(t.Entries(), expected) << "step " << step << " append";
            } else if (t.Size() == 0 || op == 0) {
                t.Resize(t.Size() + below(4));  // grows with empty entries
            } else if (op == 1) {
                t.Resize(below(t.Size() + 1));  // shrinks, also to nothing
            } else if (op <= 5) {
                t.Set(below(t.Size()), kTexts[std::size_t(below(std::int32_t(kTexts.size())))]);
            } else if (op <= 7) {
                t.Swap(below(t.Size()), below(t.Size()));
            } else if (op == 8) {
                const std::int32_t p = below(t.Size());  // neighbours, as shifts move them
                if (p + 1 < t.Size()) t.Swap(p, p + 1);
                if (random() % 2) {
                    std::vector<std::string> expected = t.Entries();
                    expected.erase(expected.begin() + p);
                    t.Remove(p);
                    ASSERT_EQ(t.Entries(), expected) << "step " << step << " remove " << p;
                }
            } else {
                const std::int32_t from = below(t.Size()), to = below(t.Size());
                std::vector<std::string> expected = t.Entries();
                if (from < to)
                    std::rotate(expected.begin() + from, expected.begin() + from + 1,
                                expected.begin() + to + 1);
                else
                    std::rotate(expected.begin() + to, expected.begin() + from,
                                expected.begin() + from + 1);
                t.Move(from, to);
                ASSERT_EQ(t.Entries(), expected) << "step " << step << " move " << from << " to " << to;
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

// Two texts of the given length (at least 4) whose hashes are equal, so that only comparing
// the texts tells them apart; they differ in their first four bytes, or with `atEnd` in
// their last four. By the birthday bound a few hundred thousand candidates suffice. Empty
// texts when none was found.
std::pair<std::string, std::string> SameHash(std::size_t length, bool atEnd) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
    std::unordered_map<std::uint32_t, std::string> seen;
    for (std::uint32_t i = 0; i < (1u << 22); ++i) {
        std::string text(length, '.');
        for (std::size_t k = 0; k < 4; ++k)
            text[atEnd ? length - 4 + k : k] = kDigits[(i >> (6 * k)) & 63];
        const auto [it, added] = seen.emplace(KeyTable::HashOf(text), text);
        if (!added) return {it->second, text};
    }
    return {};
}

TEST(KeyTable, TextsOfOneHashAreToldApartAtEveryLength) {
    for (std::size_t length : {6u, 12u, 24u}) {
        for (bool atEnd : {false, true}) {
            const auto [first, second] = SameHash(length, atEnd);
            const std::string where = std::to_string(length) + (atEnd ? " at the end" : "");
            ASSERT_FALSE(first.empty()) << "no two texts share a hash: " << where;
            KeyTable t;
            t.Resize(3);
            t.Set(1, first);
            EXPECT_EQ(t.Find(second, 3), -1) << where;
            EXPECT_FALSE(t.HeldElsewhere(second, 0)) << where;
            t.Set(2, second);
            EXPECT_EQ(t.Find(first, 3), 1) << where;
            EXPECT_EQ(t.Find(second, 3), 2) << where;
            t.Set(1, "");
            EXPECT_EQ(t.Find(first, 3), -1) << where;
            EXPECT_EQ(t.Find(second, 3), 2) << where;
        }
    }
}

}  // namespace

// Every member that resolves or tests a key, after each step of a random run of adds,
// inserts, removes, swaps, copies, moves, replacements, key writes and changes made through
// hIml() behind the class's back, against a plain scan of the key table in position order.
#include "imagelist_fixtures.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>

#include <optional>
#include <random>

using namespace platform;

// Reads the class's key table, for the reference scans only.
struct imagelist::KeyTableAccess {
    static std::optional<std::vector<std::string>> Entries(const cCRVNImageList& il) {
        if (!il.m_Keys) return std::nullopt;
        return il.m_Keys->Entries();
    }
};

namespace ilt {
namespace {

using host::Variant;
using Table = std::vector<std::string>;

const std::vector<Variant> kKeys = {"k0", "k1", "k2", "k3", "k4", "K0", "", "  ", "k 1",
                                    Variant::Missing()};
const std::vector<std::string> kProbes = {"k0", "k1", "k2", "k3", "k4", "K0", "", "  ",
                                          "k 1", "absent"};

Table EntriesOf(const cCRVNImageList& il) {
    return imagelist::KeyTableAccess::Entries(il).value_or(Table{});
}

bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// What ItemIndex of a text must give: the first equal entry below both the count and the
// table's end; past a short table the host's own 9.
Raised ScanItemIndex(const Table& t, std::int32_t count, const std::string& key,
                     std::int32_t& index) {
    const std::int32_t present = std::min<std::int32_t>(count, std::int32_t(t.size()));
    for (std::int32_t p = 0; p < present; ++p)
        if (t[std::size_t(p)] == key) {
            index = p;
            return Nothing();
        }
    index = -1;
    return present < count ? HostError(9) : NoSuchImage();
}

// StoreKey by scan: the table grows to p, and a non-blank key another entry holds is refused.
Table ScanStoreKey(Table t, std::int32_t p, const std::string& text) {
    if (t.size() <= std::size_t(p)) t.resize(std::size_t(p) + 1);
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != std::size_t(p) && t[i] == text && !IsBlank(text)) return t;
    t[std::size_t(p)] = text;
    return t;
}

std::string TextOf(const Variant& key) {
    return key.IsMissing() || key.IsEmpty() ? std::string() : key.AsString();
}

void ExpectLookupsAsScan(const cCRVNImageList& il, int step) {
    const Table t = EntriesOf(il);
    const std::int32_t count = il.ImageCount();
    for (const std::string& key : kProbes) {
        std::int32_t expected = -1, got = -1;
        const Raised raised = ScanItemIndex(t, count, key, expected);
        ASSERT_EQ(RaisedBy([&] { got = il.ItemIndex(key); }), raised)
            << "step " << step << " key '" << key << "'";
        ASSERT_EQ(got, expected) << "step " << step << " key '" << key << "'";
    }
    for (std::int32_t i = 1; i <= count; ++i) {
        Variant got;
        const Raised raised = RaisedBy([&] { got = il.ItemKey(i); });
        if (std::size_t(i) > t.size()) {
            ASSERT_EQ(raised, HostError(9)) << "step " << step << " ItemKey " << i;
        } else {
            ASSERT_EQ(raised, Nothing()) << "step " << step << " ItemKey " << i;
            ASSERT_EQ(got.AsString(), t[std::size_t(i - 1)]) << "step " << step;
        }
    }
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = i + 1; j < t.size(); ++j)
            ASSERT_FALSE(t[i] == t[j] && !IsBlank(t[i]))
                << "step " << step << ": '" << t[i] << "' at " << i << " and " << j;
}

class RandomRun {
public:
    explicit RandomRun(unsigned seed) : random_(seed) { MakeList(il_); }
    ~RandomRun() { il_.Destroy(); }

    void Step(int step) {
        const std::int32_t count = il_.ImageCount();
        const int op = count > 30 ? 2 : Below(13);
        switch (op) {
        case 0: Append(); break;
        case 1: Insert(); break;
        case 2: Ignore([&] { il_.RemoveImage(AnyKeyOrIndex()); }); break;
        case 3: Ignore([&] { il_.SwapOrCopyImage(AnyKeyOrIndex(), AnyKeyOrIndex(), Below(2)); }); break;
        case 4: case 5: WriteKey(step); break;
        case 6: AddBehindTheBack(); break;
        case 7: ImageList_Remove(il_.hIml(), Below(count + 1)); break;  // may name no image
        case 8: CheckKeyExists(step); break;
        case 9: Ignore([&] { AddLetters(il_, "C", Variant::Null()); }); break;  // 94, table short
        case 10: Move(step); break;
        case 11: Replace(step); break;
        default:
            if (Below(20) == 0) {
                il_.Clear();
            } else {
                Append();
            }
            break;
        }
    }
    const cCRVNImageList& list() const { return il_; }

private:
    int Below(int n) { return int(random_() % unsigned(n)); }
    Variant AnyKey() { return kKeys[std::size_t(Below(int(kKeys.size())))]; }
    Variant AnyKeyOrIndex() {
        if (Below(2)) return std::int32_t(Below(il_.ImageCount() + 2));
        const Variant key = AnyKey();
        return key.IsMissing() ? Variant("absent") : key;
    }
    static void Ignore(const std::function<void()>& call) { RaisedBy(call); }

    // An append stores its key as StoreKey does at the new position, then the table
    // follows the count.
    void Append() {
        const Variant key = AnyKey();
        const Table before = EntriesOf(il_);
        const std::int32_t first = il_.ImageCount();
        const bool two = Below(3) == 0;
        ASSERT_TRUE(AddLetters(il_, two ? "AB" : "A", key));
        Table expected = ScanStoreKey(before, first, TextOf(key));
        expected.resize(std::size_t(il_.ImageCount()));
        EXPECT_EQ(EntriesOf(il_), expected) << "append";
    }
    void Insert() {
        Ignore([&] { AddLetters(il_, Below(2) ? "AB" : "D", AnyKey(), AnyKeyOrIndex()); });
    }
    void WriteKey(int step) {
        const std::int32_t i = Below(il_.ImageCount() + 1) + 1;  // one past the end too
        const Variant key = AnyKey();
        const Table before = EntriesOf(il_);
        host::Err().Clear();
        const Raised raised = RaisedBy([&] { il_.ItemKey(i, key); });
        if (raised != Nothing()) {
            EXPECT_EQ(EntriesOf(il_), before) << "step " << step << " refused write";
            return;
        }
        const Table expected = ScanStoreKey(before, i - 1, TextOf(key));
        EXPECT_EQ(EntriesOf(il_), expected) << "step " << step << " ItemKey(" << i << ")";
        const bool refused = expected[std::size_t(i - 1)] != TextOf(key);
        EXPECT_EQ(host::Err().Number == 457, refused) << "step " << step << " ItemKey(" << i << ")";
    }
    // Where a KeyOrIndex leads, by a scan: positions as numbers, texts as ItemIndex finds them.
    static Raised ScanPosition(const Table& t, std::int32_t count, const Variant& v,
                               std::int32_t& p) {
        if (!v.IsString()) {
            p = v.AsWhole() - 1;
            return p >= 0 && p < count ? Nothing() : NoSuchImage();
        }
        return ScanItemIndex(t, count, v.AsString(), p);
    }
    // The entry moves from its place to just in front of the one named, over a table first
    // brought to the count when it is short.
    void Move(int step) {
        const Variant src = AnyKeyOrIndex();
        const Variant before = Below(4) == 0 ? Variant::Missing() : AnyKeyOrIndex();
        Table expected = EntriesOf(il_);
        const std::int32_t count = il_.ImageCount();
        std::int32_t from = -1, at = count;
        Raised raised = ScanPosition(expected, count, src, from);
        const bool toEnd = before.IsMissing() || (!before.IsString() && before.AsWhole() == 0);
        if (raised == Nothing() && !toEnd) raised = ScanPosition(expected, count, before, at);
        ASSERT_EQ(RaisedBy([&] { il_.MoveImage(src, before); }), raised) << "step " << step;
        const std::int32_t to = at > from ? at - 1 : at;
        if (raised == Nothing() && to != from) {
            if (expected.size() < std::size_t(count)) expected.resize(std::size_t(count));
            const auto first = expected.begin() + std::min(from, to);
            const auto last = expected.begin() + std::max(from, to) + 1;
            if (from < to) std::rotate(first, first + 1, last);
            else std::rotate(first, last - 1, last);
        }
        EXPECT_EQ(EntriesOf(il_), expected) << "step " << step << " move";
    }
    // A new picture in place: the table and the count stay, whatever was raised.
    void Replace(int step) {
        const Variant vKey = AnyKeyOrIndex();
        const Table before = EntriesOf(il_);
        const std::int32_t count = il_.ImageCount();
        std::int32_t p = -1;
        const HBITMAP strip = LetterStrip(Below(2) ? "F" : "FG");
        ASSERT_EQ(RaisedBy([&] { il_.ReplaceImage(vKey, strip, IMAGE_BITMAP, kMagenta); }),
                  ScanPosition(before, count, vKey, p))
            << "step " << step;
        DeleteObject(strip);
        EXPECT_EQ(il_.ImageCount(), count) << "step " << step << " replace";
        EXPECT_EQ(EntriesOf(il_), before) << "step " << step << " replace";
    }
    void AddBehindTheBack() {
        const HBITMAP strip = LetterStrip(Below(2) ? "E" : "EF");
        ImageList_AddMasked(il_.hIml(), strip, kMagenta);
        DeleteObject(strip);
    }
    // KeyExists first brings the table to the count, then finds any equal entry.
    void CheckKeyExists(int step) {
        const std::string key = kProbes[std::size_t(Below(int(kProbes.size())))];
        Table expected = EntriesOf(il_);
        const std::int32_t count = il_.ImageCount();
        if (count > 0) expected.resize(std::size_t(count));
        const bool exists =
            count > 0 && std::find(expected.begin(), expected.end(), key) != expected.end();
        EXPECT_EQ(il_.KeyExists(key), exists) << "step " << step << " key '" << key << "'";
        if (count > 0) {
            EXPECT_EQ(EntriesOf(il_), expected) << "step " << step;
        }
    }

    std::mt19937 random_;
    cCRVNImageList il_;
};

class KeysRandom : public ImageListTest {};

TEST_F(KeysRandom, EveryLookupAnswersAsAScanOfTheTable) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        RandomRun run(seed);
        for (int step = 0; step < 1500; ++step) {
            run.Step(step);
            ExpectLookupsAsScan(run.list(), step);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace ilt

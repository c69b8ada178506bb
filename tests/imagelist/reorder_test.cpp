// Removing, swapping and copying images: the pictures and their keys move together.
#include "imagelist_fixtures.h"

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;

class Reorder : public ImageListTest {};

void MakeABCD(cCRVNImageList& il) { MakeList(il, "ABCD", {"a", "b", "c", "d"}); }

struct RemoveCase {
    const char* name;
    Variant vKey;
    Outcome outcome;
};

TEST_F(Reorder, RemoveImageShiftsTheImagesBehindItWithTheirKeys) {
    const RemoveCase cases[] = {
        {"position 2", 2, {Nothing(), "ACD", {"a", "c", "d"}}},
        {"key of the last image", "d", {Nothing(), "ABC", {"a", "b", "c"}}},
        {"key of the first image", "a", {Nothing(), "BCD", {"b", "c", "d"}}},
        {"position 0", 0, {NoSuchImage(), "ABCD", {"a", "b", "c", "d"}}},
        {"past the end", 5, {NoSuchImage(), "ABCD", {"a", "b", "c", "d"}}},
        {"unknown key", "zz", {NoSuchImage(), "ABCD", {"a", "b", "c", "d"}}},
    };
    for (const RemoveCase& c : cases) {
        cCRVNImageList il;
        MakeABCD(il);
        ExpectOutcome(il, RaisedBy([&] { il.RemoveImage(c.vKey); }), c.outcome, c.name);
        const Strings& keys = c.outcome.keys;
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(il.ItemIndex(keys[i]), std::int32_t(i)) << c.name << " key " << keys[i];
    }
}

TEST_F(Reorder, RemovingFromTheLastDownToTheFirstEmptiesTheList) {
    cCRVNImageList il;
    MakeABCD(il);
    for (std::int32_t i = il.ImageCount(); i >= 1; --i)
        EXPECT_EQ(RaisedBy([&] { il.RemoveImage(i); }), Nothing()) << i;
    EXPECT_EQ(il.ImageCount(), 0);
    EXPECT_NE(il.hIml(), 0u);
}

// A null key leaves the table one short of the list; the shift then stops at the table's
// end with the host's own error, each entry it reached holding the text behind it.
TEST_F(Reorder, RemoveImageOverAShortKeyTableStopsAtItsEnd) {
    const RemoveCase cases[] = {
        {"first image", "a", {HostError(9), "BX", {"b", "b"}}},
        {"image before the keyless one", "b", {HostError(9), "AX", {"a", "b"}}},
        {"the keyless image itself", 3, {Nothing(), "AB", {"a", "b"}}},
    };
    for (const RemoveCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "AB", {"a", "b"});
        ASSERT_EQ(RaisedBy([&] { AddLetters(il, "X", Variant::Null()); }), HostError(94));
        ExpectOutcome(il, RaisedBy([&] { il.RemoveImage(c.vKey); }), c.outcome, c.name);
    }
}

struct SwapCase {
    const char* name;
    Variant src, dst;
    std::int32_t eSwap;
    Outcome outcome;
};

TEST_F(Reorder, SwapOrCopyImageExchangesTheKeysInBothModes) {
    const SwapCase cases[] = {
        {"swap 1 and 3", 1, 3, ILCF_SWAP, {Nothing(), "CBAD", {"c", "b", "a", "d"}}},
        {"copy 3 over 1", 1, 3, ILCF_MOVE, {Nothing(), "CBCD", {"c", "b", "a", "d"}}},
        {"swap by keys", "a", "d", ILCF_SWAP, {Nothing(), "DBCA", {"d", "b", "c", "a"}}},
        {"swap an image with itself", 2, 2, ILCF_SWAP, {Nothing(), "ABCD", {"a", "b", "c", "d"}}},
        {"copy an image onto itself", 2, 2, ILCF_MOVE, {Nothing(), "ABCD", {"a", "b", "c", "d"}}},
        {"unknown source", "zz", 2, ILCF_SWAP, {NoSuchImage(), "ABCD", {"a", "b", "c", "d"}}},
        {"unknown destination", 1, 5, ILCF_SWAP, {NoSuchImage(), "ABCD", {"a", "b", "c", "d"}}},
    };
    for (const SwapCase& c : cases) {
        cCRVNImageList il;
        MakeABCD(il);
        const Raised raised = RaisedBy([&] { il.SwapOrCopyImage(c.src, c.dst, c.eSwap); });
        ExpectOutcome(il, raised, c.outcome, c.name);
    }
}

TEST_F(Reorder, SwapIsTheDefaultMode) {
    cCRVNImageList il;
    MakeABCD(il);
    il.SwapOrCopyImage(4, "b");
    EXPECT_EQ(Letters(il), "ADCB");
    EXPECT_EQ(Keys(il), (Strings{"a", "d", "c", "b"}));
}

}  // namespace
}  // namespace ilt

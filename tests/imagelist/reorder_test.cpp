// Removing, swapping and copying images: the pictures and their keys move together.
#include "imagelist_fixtures.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>

using namespace platform;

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

// A null key leaves the table one short of the list. The missing entry is the empty key a
// resize would give it, so the remove ends as over a resized table: no image behind the
// removed one takes a key from in front of it, and nothing is raised.
TEST_F(Reorder, RemoveImageOverAShortKeyTableTakesTheMissingEntryAsEmpty) {
    const RemoveCase cases[] = {
        {"first image", "a", {Nothing(), "BX", {"b", ""}}},
        {"image before the keyless one", "b", {Nothing(), "AX", {"a", ""}}},
        {"the keyless image itself", 3, {Nothing(), "AB", {"a", "b"}}},
    };
    for (const RemoveCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "AB", {"a", "b"});
        ASSERT_EQ(RaisedBy([&] { AddLetters(il, "X", Variant::Null()); }), HostError(94));
        ExpectOutcome(il, RaisedBy([&] { il.RemoveImage(c.vKey); }), c.outcome, c.name);
    }
}

// Images added through the handle leave no entry at all; the remove still shifts every
// key behind it down with its image.
TEST_F(Reorder, RemoveImageOverATableShortByMoreThanOne) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    const HBITMAP strip = LetterStrip("BC");
    ASSERT_EQ(ImageList_AddMasked(il.hIml(), strip, kMagenta), 1);
    DeleteObject(strip);
    il.ItemKey(2, "b");  // stores at position 1, so the table has two entries of three
    ExpectOutcome(il, RaisedBy([&] { il.RemoveImage(1); }), {Nothing(), "BC", {"b", ""}},
                  "first of three over two entries");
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

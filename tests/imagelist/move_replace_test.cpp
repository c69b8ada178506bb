// Moving an image to another place and replacing the picture of an image in place: the
// pictures and their keys stay together, every other image keeps its picture and key.
#include "imagelist_fixtures.h"

#include "platform/gdi.h"
#include "platform/image_list.h"

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;

class MoveImage : public ImageListTest {};

const Strings kAbcde = {"a", "b", "c", "d", "e"};

struct MoveCase {
    const char* name;
    Variant src, before;
    Outcome outcome;
};

TEST_F(MoveImage, TheImageGoesInFrontOfTheOneNamedAndTheOthersShiftByOne) {
    const Variant end = Variant::Missing();
    const MoveCase cases[] = {
        {"first to the end", 1, end, {Nothing(), "BCDEA", {"b", "c", "d", "e", "a"}}},
        {"first to the end by 0", 1, 0, {Nothing(), "BCDEA", {"b", "c", "d", "e", "a"}}},
        {"first in front of the last", 1, 5, {Nothing(), "BCDAE", {"b", "c", "d", "a", "e"}}},
        {"last to the front", 5, 1, {Nothing(), "EABCD", {"e", "a", "b", "c", "d"}}},
        {"forward by keys", "b", "d", {Nothing(), "ACBDE", {"a", "c", "b", "d", "e"}}},
        {"back by keys", "d", "b", {Nothing(), "ADBCE", {"a", "d", "b", "c", "e"}}},
        {"a text that reads as a position", "2", "5", {Nothing(), "ACDBE", {"a", "c", "d", "b", "e"}}},
        {"onto itself", 3, "c", {Nothing(), "ABCDE", kAbcde}},
        {"in front of the one just behind it", 3, 4, {Nothing(), "ABCDE", kAbcde}},
        {"the last to the end", "e", end, {Nothing(), "ABCDE", kAbcde}},
        {"the one before the last to the end", 4, end, {Nothing(), "ABCED", {"a", "b", "c", "e", "d"}}},
        {"unknown source", "zz", 1, {NoSuchImage(), "ABCDE", kAbcde}},
        {"source 0", 0, 1, {NoSuchImage(), "ABCDE", kAbcde}},
        {"unknown place", 1, "zz", {NoSuchImage(), "ABCDE", kAbcde}},
        {"place past the end", 1, 6, {NoSuchImage(), "ABCDE", kAbcde}},
        {"a key that differs by case", "A", 2, {NoSuchImage(), "ABCDE", kAbcde}},
    };
    for (const MoveCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "ABCDE", kAbcde);
        ExpectOutcome(il, RaisedBy([&] { il.MoveImage(c.src, c.before); }), c.outcome, c.name);
        const Strings& keys = c.outcome.keys;
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(il.ItemIndex(keys[i]), std::int32_t(i)) << c.name << " key " << keys[i];
    }
}

// Images added through the handle have no entry yet: they move as images without a key,
// and the image behind them keeps its own.
TEST_F(MoveImage, ImagesTheKeyTableLacksMoveWithoutAKey) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    const HBITMAP strip = LetterStrip("CD");
    ASSERT_EQ(ImageList_AddMasked(il.hIml(), strip, kMagenta), 2);
    DeleteObject(strip);
    ExpectOutcome(il, RaisedBy([&] { il.MoveImage(4, 1); }), {Nothing(), "DABC", {"", "a", "b", ""}},
                  "last to the front over a short table");
    ExpectOutcome(il, RaisedBy([&] { il.MoveImage("a"); }), {Nothing(), "DBCA", {"", "b", "", "a"}},
                  "then a keyed one to the end");
}

TEST_F(MoveImage, WithoutAListNothingHappensWhateverTheKeysName) {
    cCRVNImageList il;
    EXPECT_EQ(RaisedBy([&] { il.MoveImage("zz", 7); }), Nothing());
    MakeList(il);
    EXPECT_EQ(RaisedBy([&] { il.MoveImage(1); }), NoSuchImage()) << "an empty list";
}

}  // namespace
}  // namespace ilt

// Resolving a KeyOrIndex, testing for keys, reading and writing keys, and a key table that
// is shorter than the list.
#include "imagelist_fixtures.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;

// The four keys cover a pair that differs only by case, an image without a key and a key that is
// also a number. The tables below rely on this order, positions 1 to 4.
void MakeKeyed(cCRVNImageList& il) {
    MakeList(il, "ABCD", {"Open", "open", "", "12"});  // "12" reads as a position
}

// Inside a test of this fixture the name Keys means this class, so the tests write ilt::Keys(il)
// to reach the helper that lists an image list's keys.
class Keys : public ImageListTest {
protected:
    void SetUp() override {
        ImageListTest::SetUp();
        MakeKeyed(il);
    }
    void TearDown() override {
        // The list goes before the base TearDown runs; left to the member's destructor it would
        // outlive it.
        il.Destroy();
        ImageListTest::TearDown();
    }
    cCRVNImageList il;
};

struct IndexCase {
    const char* name;
    Variant key;
    std::int32_t index;  // -1 when `raised` is expected
    Raised raised;
};

// Positions count from 1 and the result from 0, so 4 gives 3. A value that reads as a number is
// never tried as a key: "12" is image 4's key, yet it asks for position 12 of 4 and raises.
TEST_F(Keys, ItemIndexResolvesNumbersFirstThenKeysExactly) {
    // A fraction is rounded before the range check: 2.5 becomes position 2 and index 1, 3.5
    // becomes position 4 and index 3. A number that does not fit 32 bits, such as 1e10, raises 6
    // instead of the error for an unknown image.
    const IndexCase cases[] = {
        {"first position", 1, 0, Nothing()},
        {"last position", 4, 3, Nothing()},
        {"16-bit number", std::int16_t(2), 1, Nothing()},
        {"position 0", 0, -1, NoSuchImage()},
        {"negative position", -1, -1, NoSuchImage()},
        {"past the end", 5, -1, NoSuchImage()},
        {"text that reads as a number", "2", 1, Nothing()},
        {"number text with blanks", " 3 ", 2, Nothing()},
        {"hexadecimal text", "&H2", 1, Nothing()},
        {"half rounds to even, down", 2.5, 1, Nothing()},
        {"half rounds to even, up", 3.5, 3, Nothing()},
        {"empty value counts as 0", Variant::Empty(), -1, NoSuchImage()},
        {"True counts as -1", true, -1, NoSuchImage()},
        {"null equals no key", Variant::Null(), -1, NoSuchImage()},
        {"number beyond 32 bits", 1e10, -1, HostError(6)},
        {"number text beyond 32 bits", "4294967296", -1, HostError(6)},
        {"key of the first image", "Open", 0, Nothing()},
        {"keys differ by case", "open", 1, Nothing()},
        {"no image holds this case", "OPEN", -1, NoSuchImage()},
        {"keys are not trimmed", " Open", -1, NoSuchImage()},
        {"empty text finds the first image without a key", "", 2, Nothing()},
        {"a key that reads as a number is a position", "12", -1, NoSuchImage()},
        {"unknown key", "nothing", -1, NoSuchImage()},
    };
    for (const IndexCase& c : cases) {
        // A call that raises never assigns, so the -1 set here is what the raising cases expect to
        // find afterwards.
        std::int32_t index = -1;
        EXPECT_EQ(RaisedBy([&] { index = il.ItemIndex(c.key); }), c.raised) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

// Image 3 is the only one without a key, so giving it one leaves empty text nothing to match.
TEST_F(Keys, EmptyTextFindsNothingWhenEveryImageHasAKey) {
    il.ItemKey(3, "c");
    EXPECT_EQ(RaisedBy([&] { il.ItemIndex(""); }), NoSuchImage());
    EXPECT_FALSE(il.KeyExists(""));
}

TEST_F(Keys, KeyExistsComparesTheTextAsItStands) {
    const std::pair<const char*, bool> cases[] = {
        {"Open", true}, {"open", true}, {"OPEN", false}, {" Open", false},
        {"", true},  // image 3 has no key
        {"12", true},  // found, although ItemIndex takes it as a position
        {"nothing", false},
    };
    for (const auto& [key, exists] : cases) EXPECT_EQ(il.KeyExists(key), exists) << key;
}

struct WriteCase {
    const char* name;
    std::int32_t index;
    Variant key;
    Raised raised;
    // This can be set although nothing was raised: a duplicate key is refused with 457 in the
    // record and no exception.
    std::int32_t record;  // host::Err().Number afterwards
    Strings keys;
};

// The value becomes text before it is compared, so the number 12 collides with image 4's "12". A
// refused or failing write must leave all four keys as they were.
TEST_F(Keys, ItemKeyWriteStoresUniqueKeysOnly) {
    const WriteCase cases[] = {
        {"new key", 3, "c", Nothing(), 0, {"Open", "open", "c", "12"}},
        {"key another image holds is refused quietly", 2, "Open", Nothing(), 457,
         {"Open", "open", "", "12"}},
        {"an image may take its own key again", 1, "Open", Nothing(), 0,
         {"Open", "open", "", "12"}},
        {"empty text removes the key", 1, "", Nothing(), 0, {"", "open", "", "12"}},
        {"empty value removes the key", 1, Variant::Empty(), Nothing(), 0,
         {"", "open", "", "12"}},
        {"blank key is stored unchanged", 1, "  ", Nothing(), 0, {"  ", "open", "", "12"}},
        {"number is stored as its text", 3, 5, Nothing(), 0, {"Open", "open", "5", "12"}},
        {"number equal to a text key is refused", 3, 12, Nothing(), 457,
         {"Open", "open", "", "12"}},
        {"fraction as the host writes it", 3, 2.5, Nothing(), 0, {"Open", "open", "2.5", "12"}},
        {"null raises and changes nothing", 3, Variant::Null(), HostError(94), 94,
         {"Open", "open", "", "12"}},
        {"position 0", 0, "x", NoSuchImage(), 9, {"Open", "open", "", "12"}},
        {"position past the end", 5, "x", NoSuchImage(), 9, {"Open", "open", "", "12"}},
    };
    for (const WriteCase& c : cases) {
        // A new list for each case keeps one write from showing in the next: the "c" stored by the
        // first case would spoil the keys the second expects.
        cCRVNImageList fresh;
        MakeKeyed(fresh);
        // The record outlasts the call that set it, so without this a 457 from one case would be
        // read as the next one's.
        host::Err().Clear();
        EXPECT_EQ(RaisedBy([&] { fresh.ItemKey(c.index, c.key); }), c.raised) << c.name;
        EXPECT_EQ(host::Err().Number, c.record) << c.name;
        EXPECT_EQ(ilt::Keys(fresh), c.keys) << c.name;
    }
}

// Two images may both hold the same blanks, where a second "Open" would be refused with 457.
TEST_F(Keys, BlankKeysNeverConflict) {
    il.ItemKey(1, "  ");
    il.ItemKey(2, "  ");
    EXPECT_EQ(host::Err().Number, 0);
    EXPECT_EQ(ilt::Keys(il), (Strings{"  ", "  ", "", "12"}));
    EXPECT_EQ(il.ItemIndex("  "), 0) << "the first match wins";
}

TEST_F(Keys, ItemKeyReadGivesATextCopyOrRaises9) {
    // An image without a key gives a Variant holding empty text, not an empty Variant.
    const Variant key = il.ItemKey(3);
    EXPECT_TRUE(key.IsString());
    EXPECT_EQ(key.AsString(), "");
    EXPECT_EQ(il.ItemKey(1).AsString(), "Open");
    for (std::int32_t bad : {0, -1, 5})
        EXPECT_EQ(RaisedBy([&] { il.ItemKey(bad); }), NoSuchImage()) << bad;
}

TEST_F(Keys, ATableShorterThanTheListGivesTheHostsOwnError9UntilKeyExistsResizesIt) {
    const HBITMAP strip = LetterStrip("E");  // added behind the class's back
    // The image goes in through the raw handle, so the list counts five images while the key table
    // still has four entries. The list copies the pixels, so the strip can be deleted at once.
    ASSERT_EQ(ImageList_AddMasked(il.hIml(), strip, kMagenta), 4);
    DeleteObject(strip);

    EXPECT_EQ(il.ItemIndex("open"), 1) << "found before the end of the table";
    EXPECT_EQ(il.ItemIndex(5), 4) << "a position reads no key";
    EXPECT_EQ(RaisedBy([&] { il.ItemIndex("nothing"); }), HostError(9));
    EXPECT_EQ(RaisedBy([&] { il.ItemKey(5); }), HostError(9));

    // Read all at once, the entry the table lacks is the empty key it will get.
    EXPECT_EQ(il.Keys(), (Strings{"Open", "open", "", "12", ""}));
    // This call lengthens the table to five entries, so it has to come after the two checks for
    // the host's error and before the last lookup.
    EXPECT_FALSE(il.KeyExists("nothing"));
    EXPECT_EQ(ilt::Keys(il), (Strings{"Open", "open", "", "12", ""}));
    EXPECT_EQ(RaisedBy([&] { il.ItemIndex("nothing"); }), NoSuchImage());
}

TEST_F(Keys, AfterTheLastImageGoesTheNextOneStartsWithoutAKey) {
    EXPECT_EQ(il.Keys(), (Strings{"Open", "open", "", "12"}));
    // Counting down keeps each position valid; counting up would ask for position 3 when only two
    // images are left.
    for (int i = 4; i >= 1; --i) il.RemoveImage(i);
    EXPECT_EQ(il.ImageCount(), 0);
    EXPECT_EQ(il.Keys(), Strings{}) << "the entries the table keeps name no image";
    EXPECT_EQ(host::Err().Number, 9) << "the table cannot be cut to no entries; it says so";
    for (const char* key : {"Open", "", "12"}) EXPECT_FALSE(il.KeyExists(key)) << key;
    EXPECT_EQ(RaisedBy([&] { il.ItemIndex("Open"); }), NoSuchImage());

    // The new image takes position 1, where the table last held "Open".
    ASSERT_TRUE(AddLetters(il, "E"));
    EXPECT_EQ(ilt::Keys(il), Strings{""}) << "no old key comes back";
    ASSERT_TRUE(AddLetters(il, "F", "Open"));
    EXPECT_EQ(ilt::Keys(il), (Strings{"", "Open"})) << "the removed image's key is free";
}

}  // namespace
}  // namespace ilt

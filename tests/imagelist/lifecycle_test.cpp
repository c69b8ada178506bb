// The instance: defaults, creating and destroying its list, its properties, the 16-bit count
// and what every member does without a list.
#include "imagelist_fixtures.h"

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>
#include <corvane/platform/screen.h>

#include <utility>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using platform::CallCount;

// No list is shared here: each test makes its own, so that the calls it counts are its own.
class Lifecycle : public ImageListTest {};

// The inner block ends the instance's life before the total is read, so its destructor is counted
// too. Setting a size, depth or DC only stores the value.
TEST_F(Lifecycle, NewInstanceHasDefaultsAndMakesNoCallUntilCreate) {
    platform::ResetCallCounts();
    {
        cCRVNImageList il;
        EXPECT_EQ(il.IconSizeX(), 16);
        EXPECT_EQ(il.IconSizeY(), 16);
        EXPECT_EQ(il.ColourDepth(), 0);
        EXPECT_EQ(il.hIml(), 0u);
        EXPECT_EQ(il.ImageCount(), 0);
        il.OwnerHDC(0x1234);
        il.IconSizeX(24);
        il.ColourDepth(ILC_COLOR24);
        il.Destroy();
    }
    EXPECT_EQ(platform::CallCountTotal(), 0u) << "neither use nor release of a list-less instance calls";
}

// Four lists are made, by MakeList, Create, Clear and the last Create. They are destroyed by
// Create, Clear, the first Destroy and the destructor, so both counts end at 4.
TEST_F(Lifecycle, EveryListIsDestroyedExactlyOnce) {
    platform::ResetCallCounts();
    {
        cCRVNImageList il;
        MakeList(il, "AB", {"a", "b"});
        // The handle is kept so that the test can ask for its image count once the instance has
        // moved on to another list.
        const HIMAGELIST first = il.hIml();
        ASSERT_TRUE(il.Create());
        EXPECT_EQ(CallCount("ImageList_Destroy"), 1u) << "Create drops the old list first";
        EXPECT_EQ(ImageList_GetImageCount(first), 0) << "the old handle is dead";
        EXPECT_EQ(il.ImageCount(), 0);
        EXPECT_FALSE(il.KeyExists("a"));

        il.Clear();
        EXPECT_EQ(CallCount("ImageList_Destroy"), 2u);
        EXPECT_NE(il.hIml(), 0u);
        il.Destroy();
        il.Destroy();
        EXPECT_EQ(CallCount("ImageList_Destroy"), 3u) << "a second Destroy makes no call";
        EXPECT_EQ(il.hIml(), 0u);
        ASSERT_TRUE(il.Create());
    }
    EXPECT_EQ(CallCount("ImageList_Destroy"), 4u) << "release destroys the last list";
    EXPECT_EQ(CallCount("ImageList_Create"), 4u);
}

// The old list is dropped before the new one is tried, so a width of -4 leaves the instance with
// neither. Once the width is valid again, Clear makes a list even though there was none to clear.
TEST_F(Lifecycle, RefusedCreateLeavesNoListAndTheOldOneGone) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    il.IconSizeX(-4);
    EXPECT_FALSE(il.Create());
    EXPECT_EQ(il.hIml(), 0u);
    EXPECT_EQ(il.ImageCount(), 0);
    il.IconSizeX(kCell);
    il.Clear();
    EXPECT_NE(il.hIml(), 0u);
    EXPECT_FALSE(il.KeyExists("a")) << "no key survives";
}

// The two sizes are only stored; the live list keeps the 16 x 16 it was made with until Clear
// builds a new one from the stored values.
TEST_F(Lifecycle, SizeAndDepthTakeEffectAtTheNextCreate) {
    cCRVNImageList il;
    il.ColourDepth(ILC_COLOR8);
    ASSERT_TRUE(il.Create());
    il.IconSizeX(24);
    il.IconSizeY(20);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(il.hIml(), &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    il.Clear();
    ImageList_GetIconSize(il.hIml(), &cx, &cy);
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(cy, 20);
    EXPECT_EQ(il.ColourDepth(), ILC_COLOR8);
}

// Moving hands over the handle and the keys together. The list first made in a is destroyed once,
// by c, although three instances held it in turn.
TEST_F(Lifecycle, MovedFromInstanceOwnsNoListNorKeys) {
    platform::ResetCallCounts();
    {
        cCRVNImageList a;
        MakeList(a, "AB", {"a", "b"});
        const HIMAGELIST list = a.hIml();
        cCRVNImageList b(std::move(a));
        EXPECT_EQ(a.hIml(), 0u);
        EXPECT_EQ(b.hIml(), list);
        EXPECT_EQ(b.ItemIndex("b"), 1);
        EXPECT_EQ(RaisedBy([&] { a.ItemIndex("b"); }), NoSuchImage());

        cCRVNImageList c;
        MakeList(c, "C");
        // The target already owns a list, which must be destroyed here, or its handle would be
        // lost when the new one replaces it.
        c = std::move(b);
        EXPECT_EQ(c.hIml(), list);
        EXPECT_EQ(Keys(c), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(CallCount("ImageList_Destroy"), 1u) << "c's own list went at the assignment";
    }
    EXPECT_EQ(CallCount("ImageList_Destroy"), 2u);
}

// A key has to be unique only within its own list, so "k" is accepted twice, and destroying one
// list leaves the other's keys alone.
TEST_F(Lifecycle, TwoInstancesNeverShareKeys) {
    cCRVNImageList a, b;
    MakeList(a, "A", {"k"});
    MakeList(b, "B", {"k"});
    EXPECT_EQ(Keys(a), std::vector<std::string>{"k"}) << "the same key in another instance";
    EXPECT_EQ(Keys(b), std::vector<std::string>{"k"});
    a.Destroy();
    EXPECT_TRUE(b.KeyExists("k"));
}

TEST_F(Lifecycle, SystemColourDepthIsTheScreensAndNeedsNoList) {
    for (int bits : {16, 24, 32}) {
        platform::screen::SetBitsPerPixel(bits);
        cCRVNImageList il;
        EXPECT_EQ(il.SystemColourDepth(), bits);
        EXPECT_EQ(il.hIml(), 0u);
    }
    // The screen's depth is shared by the whole process, so it is put back for the tests that
    // follow.
    platform::screen::Reset();
}

// 1 x 1 images so that tens of thousands stay cheap.
void FillWithTinyImages(cCRVNImageList& il, int count) {
    il.IconSizeX(1);
    il.IconSizeY(1);
    il.ColourDepth(ILC_COLOR24);
    ASSERT_TRUE(il.Create());
    // One strip of count x 1 pixels is cut into count images by a single add. Only the first image
    // gets the key; the others stay without one.
    const std::vector<COLORREF> pixels(static_cast<std::size_t>(count), LetterColour('A'));
    const HBITMAP strip = BitmapOf(count, 1, pixels);
    ASSERT_TRUE(il.AddFromHandle(strip, IMAGE_BITMAP, "first", kMagenta));
    DeleteObject(strip);
}

// 32767 is the largest signed 16-bit number, and the count is reported in that range although the
// list itself can hold more.
TEST_F(Lifecycle, ThirtyTwoThousandSevenHundredSixtySevenImagesIsTheLimit) {
    cCRVNImageList il;
    FillWithTinyImages(il, 32767);
    EXPECT_EQ(il.ImageCount(), 32767);
    EXPECT_EQ(il.ItemIndex(32767), 32766);
    EXPECT_EQ(il.ItemIndex("first"), 0);
    EXPECT_TRUE(il.KeyExists(""));

    // One more raises the count's overflow and is not kept: the list stays usable.
    const HBITMAP one = BitmapOf(1, 1, {LetterColour('B')});
    // The add that would make 32768 images raises 6 and is undone, so neither the image nor its
    // key remains.
    EXPECT_EQ(RaisedBy([&] { il.AddFromHandle(one, IMAGE_BITMAP, "second", kMagenta); }),
              HostError(6));
    EXPECT_EQ(ImageList_GetImageCount(il.hIml()), 32767);
    EXPECT_FALSE(il.KeyExists("second"));
    EXPECT_EQ(il.ItemIndex("first"), 0);

    // A list given more images from outside, through its handle, overflows at every
    // count read, as the count says.
    ASSERT_EQ(ImageList_AddMasked(il.hIml(), one, kMagenta), 32767);
    DeleteObject(one);
    // The list now really holds 32768 images, so even position 1 fails: each of these members
    // reads the count first. Clear still works and brings the instance back into use.
    EXPECT_EQ(RaisedBy([&] { il.ImageCount(); }), HostError(6));
    EXPECT_EQ(RaisedBy([&] { il.ItemIndex(1); }), HostError(6));
    EXPECT_EQ(RaisedBy([&] { il.RemoveImage(1); }), HostError(6));
    il.Clear();
    EXPECT_EQ(il.ImageCount(), 0);
}

// Without a list, adds, changes and KeyExists report failure or do nothing, even for unknown keys,
// while members that must name one image raise.
TEST_F(Lifecycle, WithoutAListAddsAndChangesDoNothingAndLookupsRaise9) {
    cCRVNImageList il;
    const HBITMAP strip = LetterStrip("A");
    platform::ResetCallCounts();
    EXPECT_FALSE(il.AddFromHandle(strip, IMAGE_BITMAP, "a"));
    EXPECT_EQ(il.AddFromFile("/nonexistent.bmp", IMAGE_BITMAP), 0);
    EXPECT_EQ(il.AddFromResourceID(101, 0, IMAGE_BITMAP), 0);
    EXPECT_EQ(CallCount("LoadImageA"), 0u) << "nothing is loaded without a list";
    il.RemoveImage("nothing");
    il.SwapOrCopyImage("no", "such");
    EXPECT_FALSE(il.ImagePictureStrip("no", "such"));
    EXPECT_FALSE(il.KeyExists(""));
    DeleteObject(strip);

    Surface surface(8, 8);
    // Each call is wrapped in a function so that one loop can run them all and name the member
    // that behaved differently.
    const std::vector<std::pair<const char*, std::function<void()>>> lookups = {
        {"ItemIndex", [&] { il.ItemIndex(1); }},
        {"ItemKey read", [&] { il.ItemKey(1); }},
        {"ItemKey write", [&] { il.ItemKey(1, "k"); }},
        {"DrawImage", [&] { il.DrawImage(1, surface.dc(), 0, 0); }},
        {"ItemPicture", [&] { il.ItemPicture(1); }},
        {"ItemCopyOfIcon", [&] { il.ItemCopyOfIcon(1); }},
    };
    for (const auto& [name, call] : lookups) EXPECT_EQ(RaisedBy(call), NoSuchImage()) << name;
}

}  // namespace
}  // namespace ilt

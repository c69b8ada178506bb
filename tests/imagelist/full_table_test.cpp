// Members that make several platform objects in one call, with the handle table all but
// full: each gives the result it gives with room to spare, or nothing at all, and leaves
// no object behind either way.
#include "imagelist_fixtures.h"

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/picture.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;

class FullTable : public ImageListTest {};

std::vector<COLORREF> Rendered(const platform::PictureRef& picture) {
    Surface surface(picture.Width(), picture.Height());
    picture->Render(surface.dc(), 0, 0, picture.Width(), picture.Height());
    return surface.Pixels();
}

std::vector<COLORREF> LastImage(cCRVNImageList& il) {
    Surface surface(kCell, kCell);
    il.DrawImage(Variant(il.ImageCount()), surface.dc(), 0, 0);
    return surface.Pixels();
}

// One member call: `act` makes it under the limit and says whether it gave anything;
// `observe` reads what it gave (with room to spare), `undo` frees it again.
struct Member {
    const char* name;
    std::uint32_t enough;  // free slots that let it succeed
    std::function<bool()> act;
    std::function<std::vector<COLORREF>()> observe;
    std::function<void()> undo;
};

TEST_F(FullTable, MembersGiveTheirWholeResultOrNothing) {
    cCRVNImageList il;
    MakeList(il);
    // A (solid) and one image whose top-left pixel is masked, so backgrounds show.
    AddLetters(il, "A");
    const HBITMAP holed = BitmapOf(kCell, kCell, std::vector<COLORREF>(kCell * kCell, LetterColour('B')));
    {
        const HDC m = CreateCompatibleDC(0);
        const HGDIOBJ old = SelectObject(m, holed);
        SetPixel(m, 0, 0, kMagenta);
        SelectObject(m, old);
        DeleteDC(m);
    }
    il.AddFromHandle(holed, IMAGE_BITMAP, Variant::Missing(), kMagenta);
    ASSERT_EQ(il.ImageCount(), 2);

    const std::string iconFile =
        std::filesystem::temp_directory_path() / ("full_table_" + std::to_string(::getpid()) + ".ico");
    ASSERT_TRUE(platform::SavePicture(il.ItemPicture(Variant(2)), iconFile, nullptr));
    // The region at (14, 6) holds 2 x 2 pixels of the box; the rest is background.
    std::vector<COLORREF> boxPixels(16 * 8, LetterColour('C'));
    for (int y = 0; y < 8; ++y) boxPixels[std::size_t(y) * 16 + 15] = LetterColour('D');
    const FakePictureBox box(16, 8, boxPixels);
    Surface canvas(kCell, kCell);
    const Surface white(kCell, kCell);
    il.OwnerHDC(canvas.dc());

    // A picture whose top-left colour masks it, for the members that read that pixel.
    std::vector<COLORREF> cornerPixels(kCell * kCell, LetterColour('E'));
    cornerPixels[0] = cornerPixels[kCell + 1] = kCyan;
    const HBITMAP corner = BitmapOf(kCell, kCell, cornerPixels);

    platform::PictureRef picture;
    HICON icon = 0;
    std::int32_t added = 0;
    const auto removeAdded = [&] {
        if (added) il.RemoveImage(Variant(il.ImageCount()));
    };
    const std::vector<Member> members = {
        {"ItemPicture (an icon)", 1, [&] { return bool(picture = il.ItemPicture(Variant(2))); },
         [&] { return Rendered(picture); }, [&] { picture.reset(); }},
        {"ItemCopyOfIcon (an icon)", 1, [&] { return (icon = il.ItemCopyOfIcon(Variant(2))) != 0; },
         [&] {
             Surface surface(kCell, kCell);
             DrawIconEx(surface.dc(), 0, 0, icon, 0, 0, 0, 0, DI_NORMAL);
             return surface.Pixels();
         },
         [&] { DestroyIcon(icon); }},
        {"ImagePictureStrip (context, bitmap, brush)", 3,
         [&] { return bool(picture = il.ImagePictureStrip(Variant::Missing(), Variant::Missing(), 0x80FF00)); },
         [&] { return Rendered(picture); }, [&] { picture.reset(); }},
        {"AddFromPictureBox (context, bitmap, brush)", 3,
         [&] { return (added = il.AddFromPictureBox(box.hDC(), box, Variant::Missing(), 14, 6, kMagenta)) != 0; },
         [&] { return LastImage(il); }, removeAdded},
        {"AddFromFile of an icon (two bitmaps and the icon)", 3,
         [&] { return (added = il.AddFromFile(iconFile, IMAGE_ICON)) != 0; },
         [&] { return LastImage(il); }, removeAdded},
        {"AddFromHandle masked by the top-left pixel (two contexts)", 2,
         [&] {
             added = il.AddFromHandle(corner, IMAGE_BITMAP, Variant::Missing(), cCRVNImageList::kTopLeftPixel);
             return added != 0;
         },
         [&] { return LastImage(il); }, removeAdded},
        {"ReplaceImage masked by the top-left pixel (two contexts)", 2,
         [&] { return il.ReplaceImage(Variant(2), corner, IMAGE_BITMAP, cCRVNImageList::kTopLeftPixel); },
         [&] {
             Surface surface(kCell, kCell);
             il.DrawImage(Variant(2), surface.dc(), 0, 0);
             return surface.Pixels();
         },
         [&] { il.ReplaceImage(Variant(2), holed, IMAGE_BITMAP, kMagenta); }},
        {"DrawImage disabled (an icon)", 1,
         [&] {
             BitBlt(canvas.dc(), 0, 0, kCell, kCell, white.dc(), 0, 0, SRCCOPY);
             il.DrawImage(Variant(2), canvas.dc(), 0, 0, Variant(false), Variant(false), Variant(true));
             return canvas.Pixels() != white.Pixels();
         },
         [&] { return canvas.Pixels(); }, [] {}},
    };
    for (const Member& member : members) {
        ASSERT_TRUE(member.act()) << member.name;
        const std::vector<COLORREF> whole = member.observe();
        member.undo();
        const std::uint64_t live = platform::LiveObjectsTotal();
        for (std::uint32_t slots = 0; slots <= member.enough; ++slots) {
            SCOPED_TRACE(testing::Message() << member.name << " with " << slots << " free slots");
            bool made = false;
            {
                platform::HandleTableLimit limit(slots);
                made = member.act();
            }
            if (slots == member.enough) {
                EXPECT_TRUE(made) << "enough slots";
            }
            if (made) {
                EXPECT_EQ(member.observe(), whole) << "what it gave is all it gives with room";
            }
            member.undo();
            EXPECT_EQ(platform::LiveObjectsTotal(), live) << "nothing is left behind";
            EXPECT_EQ(il.ImageCount(), 2);
        }
    }
    std::remove(iconFile.c_str());
    DeleteObject(holed);
    DeleteObject(corner);
}

}  // namespace
}  // namespace ilt

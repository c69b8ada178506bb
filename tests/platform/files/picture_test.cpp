// Picture objects: creation from a description, the interfaces they answer to, counted
// references and ownership of the handle, size, and drawing onto a context.
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/picture.h>

#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

using namespace platform;

namespace platform {
namespace {

// Pairs the type with whatever handle it is given. The failure cases below rely on this to
// describe a bitmap as an icon, or an icon handle of 0.
PICTDESC IconDesc(HICON icon) { return DescOf(PICTYPE_ICON, icon); }
PICTDESC BitmapDesc(HBITMAP bitmap) { return DescOf(PICTYPE_BITMAP, bitmap); }

// Needs w and h of at least 1, because element 0 of both arrays is written. Colours are 0xRRGGBB,
// so 0x0000FF is blue, and the caller must destroy the icon or give it to an owning picture.
HICON SolidIcon(int w, int h, std::uint32_t rgb) {
    std::vector<std::uint32_t> px(std::size_t(w) * h, rgb);
    std::vector<std::uint8_t> mask(px.size(), 0);
    mask[0] = 1;  // the top-left pixel is transparent: black under a white mask
    // Drawing keeps the background under a set mask bit and XORs the colour onto it, so only
    // colour 0 leaves that pixel unchanged.
    px[0] = 0;
    return MakeIcon(w, h, px, mask);
}

// Compares the number of live pictures before and after each test. TearDown runs once the test
// body's locals are gone, so references still held at the end of a body have been released by
// then.
class PictureTest : public testing::Test {
protected:
    void SetUp() override { pictures_ = LivePictures(); }
    void TearDown() override { EXPECT_EQ(LivePictures(), pictures_); }
    std::uint64_t pictures_ = 0;
};

TEST_F(PictureTest, OwningPictureDestroysItsHandleWithTheLastReference) {
    const HICON icon = SolidIcon(4, 4, 0x123456);
    {
        // The last argument is the ownership flag: -1 (true) makes the picture destroy the handle,
        // 0 leaves it to the caller.
        PictureRef a = PictureOf(PICTYPE_ICON, icon, -1);
        PictureRef b = a;  // two references
        // Copying the reference adds to the count of the same object, so two references still make
        // one live picture.
        EXPECT_EQ(LivePictures(), pictures_ + 1);
        a.reset();
        EXPECT_TRUE(IconSize(icon, nullptr, nullptr)) << "one reference is left";
        EXPECT_EQ(b.Handle(), icon);
        EXPECT_EQ(b.Type(), PICTYPE_ICON);
    }
    EXPECT_FALSE(IconSize(icon, nullptr, nullptr)) << "destroyed with the last reference";
}

TEST_F(PictureTest, PictureWithoutOwnershipLeavesTheHandle) {
    const HBITMAP bmp = CreateBitmapFromBgra(3, 2, 24, nullptr);
    // The temporary holds the only reference, so reset ends the picture at once while the bitmap
    // must survive it.
    PictureOf(PICTYPE_BITMAP, bmp, 0).reset();
    EXPECT_EQ(GetObjectType(bmp), OBJ_BITMAP);
    DeleteObject(bmp);
}

TEST_F(PictureTest, AnswersToItsThreeInterfacesOnly) {
    const HICON icon = SolidIcon(2, 2, 0);
    PictureRef pic = PictureOf(PICTYPE_ICON, icon, -1);
    for (const GUID* iid : {&IID_IUnknown, &IID_IPicture, &IID_IPictureDisp}) {
        void* out = nullptr;
        EXPECT_EQ(pic->QueryInterface(*iid, &out), S_OK);
        // The same pointer comes back for all three interfaces, which is also what makes the cast
        // from void* below valid.
        EXPECT_EQ(out, pic.get());
        PictureRef adopt(static_cast<IPicture*>(out));  // releases the added reference
    }
    const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Pointing out at itself gives it a non-null start, so the null check shows that the refusal
    // cleared it.
    void* out = &out;
    EXPECT_EQ(pic->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pic->QueryInterface(IID_IPicture, nullptr), E_POINTER);
}

// The cases share one icon and one bitmap, so a failed call that destroyed its handle would spoil
// the later cases and the check at the end.
TEST_F(PictureTest, CreationFailsWithoutMakingAnObject) {
    const HICON icon = SolidIcon(2, 2, 0);
    const HBITMAP bmp = CreateBitmapFromBgra(2, 2, 24, nullptr);
    PICTDESC wrongSize = IconDesc(icon);
    wrongSize.cbSizeofstruct = 16;
    PICTDESC metafile = IconDesc(icon);
    metafile.picType = PICTYPE_METAFILE;
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    struct Case {
        const char* name;
        PICTDESC desc;
        const GUID* iid;
        HRESULT want;
    } cases[] = {
        {"size field not 20", wrongSize, &IID_IPicture, E_INVALIDARG},
        {"metafile", metafile, &IID_IPicture, E_INVALIDARG},
        {"icon handle 0", IconDesc(0), &IID_IPicture, E_INVALIDARG},
        {"bitmap as an icon", IconDesc(bmp), &IID_IPicture, E_INVALIDARG},
        {"icon as a bitmap", BitmapDesc(icon), &IID_IPicture, E_INVALIDARG},
        {"forged handle", BitmapDesc(0x7FFF1234), &IID_IPicture, E_INVALIDARG},
        {"unknown interface", IconDesc(icon), &other, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = &out;
        // Ownership is asked for with -1 on purpose: even then a failed creation must not take the
        // handle.
        EXPECT_EQ(OleCreatePictureIndirect(&c.desc, *c.iid, -1, &out), c.want);
        EXPECT_EQ(out, nullptr);
    }
    void* out = nullptr;
    EXPECT_EQ(OleCreatePictureIndirect(nullptr, IID_IPicture, -1, &out), E_POINTER);
    EXPECT_TRUE(IconSize(icon, nullptr, nullptr)) << "a failed creation leaves the handle";
    DestroyIcon(icon);
    DeleteObject(bmp);
}

TEST_F(PictureTest, ReportsTheSizeOfItsHandle) {
    // Width and height differ, so swapped values would show. The picture owns the icon, which is
    // why nothing here destroys it.
    PictureRef icon = PictureOf(PICTYPE_ICON, SolidIcon(24, 16, 0), -1);
    EXPECT_EQ(icon.Width(), 24);
    EXPECT_EQ(icon.Height(), 16);
    PictureRef bmp = PictureOf(PICTYPE_BITMAP, CreateBitmapFromBgra(7, 5, 24, nullptr), -1);
    EXPECT_EQ(bmp.Width(), 7);
    EXPECT_EQ(bmp.Height(), 5);
    // An empty reference has no object to ask, yet it must answer with zeros and PICTYPE_NONE.
    PictureRef none;
    EXPECT_EQ(none.Width(), 0);
    EXPECT_EQ(none.Type(), PICTYPE_NONE);
    EXPECT_EQ(none.Handle(), 0u);
}

TEST_F(PictureTest, RendersIconsWithTheirMaskAndBitmapsByCopy) {
    const HDC dc = CreateSurfaceDC(8, 8);
    RECT all{0, 0, 8, 8};
    const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // The transparent pixel's colour is black, so a white ground is needed to tell a pixel left
    // alone from one painted over.
    FillRect(dc, &all, white);
    PictureRef icon = PictureOf(PICTYPE_ICON, SolidIcon(2, 2, 0x0000FF), -1);
    // Drawn at (1, 1) with size 2 x 2, the icon covers 1 to 2 on both axes: its transparent corner
    // falls on (1, 1) and a blue pixel on (2, 2).
    EXPECT_EQ(icon->Render(dc, 1, 1, 2, 2), S_OK);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255)) << "transparent pixel";
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 255));
    const std::vector<std::uint32_t> red(4, 0xFF0000);
    PictureRef bmp = PictureOf(PICTYPE_BITMAP, CreateBitmapFromBgra(2, 2, 24, red.data()), -1);
    // Covers 5 to 6 on both axes, so (6, 6) is the bitmap's last pixel and (7, 7) lies just
    // outside and stays white.
    EXPECT_EQ(bmp->Render(dc, 5, 5, 2, 2), S_OK);
    EXPECT_EQ(GetPixel(dc, 6, 6), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 7, 7), RGB(255, 255, 255));
    DeleteObject(white);
    DeleteDC(dc);
}

TEST_F(PictureTest, HandleDestroyedBehindThePictureGivesFailuresNotACrash) {
    const HICON icon = SolidIcon(2, 2, 0);
    // Without ownership the picture does not destroy the icon itself, so the test can do so first
    // and leave it holding a stale handle.
    PictureRef pic = PictureOf(PICTYPE_ICON, icon, 0);
    DestroyIcon(icon);
    int w = 0, h = 0;
    EXPECT_EQ(pic->get_SizePixels(&w, &h), E_FAIL);
    const HDC dc = CreateSurfaceDC(4, 4);
    EXPECT_EQ(pic->Render(dc, 0, 0, 2, 2), E_FAIL);
    DeleteDC(dc);
}

}  // namespace
}  // namespace platform

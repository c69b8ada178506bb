// Pictures when memory runs out: OleCreatePictureIndirect makes nothing and says
// E_OUTOFMEMORY, and the list's picture members then free the handle they were given only
// when it is of their own kind.
#include <corvane/imagelist/cCRVNImageList.h>
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/picture.h>

#include "tests/platform/files/alloc_limit.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

using alloc_limit::Armed;

// The two halves share one bitmap: the direct call must leave it alive, because BitmapToPicture is
// handed the same handle afterwards and must free it.
TEST(PictureMemory, NoMemoryForThePictureFreesOnlyAHandleOfTheMembersKind) {
    const HBITMAP bitmap = platform::CreateBitmapFromBgra(2, 2, 24, nullptr);
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    // Starts as a non-null value, so the null check below proves that the failing call cleared it.
    void* out = &desc;
    HRESULT status = S_OK;
    {
        // A threshold of one byte refuses every allocation that asks for memory. The block ends
        // before the checks, which may allocate themselves.
        const Armed limit(Armed::FailFrom{1});
        status = OleCreatePictureIndirect(&desc, IID_IPicture, -1, &out);
    }
    EXPECT_EQ(status, E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(platform::LivePictures(), 0u);
    EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP)) << "a failed call leaves the handle the caller's";

    cCRVNImageList il;
    const HBRUSH brush = CreateSolidBrush(0);
    ICONINFO info{1, 0, 0, bitmap, bitmap};
    // Made before the limit is armed, since creating an icon allocates too.
    const HICON icon = CreateIconIndirect(&info);
    bool anyPicture = true;
    {
        const Armed limit(Armed::FailFrom{1});
        // Each || goes on only after a false result, so all three calls run just when none of them
        // returns a picture.
        anyPicture = il.BitmapToPicture(bitmap) || il.BitmapToPicture(brush) || il.IconToPicture(icon);
    }
    EXPECT_FALSE(anyPicture);
    EXPECT_EQ(GetObjectType(bitmap), 0u) << "the bitmap given to BitmapToPicture is freed";
    EXPECT_FALSE(platform::IconSize(icon, nullptr, nullptr)) << "the icon given to IconToPicture is freed";
    EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH)) << "a brush was never BitmapToPicture's";
    DeleteObject(brush);
    EXPECT_EQ(platform::LiveObjectsTotal(), 0u);
}

}  // namespace

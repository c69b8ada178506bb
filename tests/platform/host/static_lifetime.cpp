// A program that keeps an image list, a bitmap, an icon and pictures in statics made
// before the platform's first call, so that they are destroyed after everything the
// platform set up on its first use. It must exit 0 (under the sanitizers too), and the
// witness, destroyed last, checks that every static freed what it held.
#include <corvane/imagelist/cCRVNImageList.h>
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/picture.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace platform;

namespace {

// Destroyed after every other static of this program: everything must be freed by then.
struct Witness {
    ~Witness() {
        const std::uint64_t left = platform::LiveObjectsTotal();
        if (left != 0) {
            std::fprintf(stderr, "%llu platform objects outlived the statics that held them\n",
                         static_cast<unsigned long long>(left));
            std::_Exit(2);
        }
    }
};

Witness g_witness;  // defined first, so made first and destroyed last

template <BOOL (*Free)(HANDLE32)>
struct Held {
    HANDLE32 handle = 0;
    ~Held() {
        if (handle && !Free(handle)) {
            std::fputs("a static could not free its handle at exit\n", stderr);
            std::_Exit(3);
        }
    }
};

// A static that still makes an object while the program exits, as one that saves its
// state at the end would: a 1-bit bitmap takes the platform's default palette.
struct LastWords {
    ~LastWords() {
        const HBITMAP mono = platform::CreateBitmapFromBgra(2, 2, 1, nullptr);
        if (!mono || !DeleteObject(mono)) {
            std::fputs("no bitmap could be made at exit\n", stderr);
            std::_Exit(4);
        }
    }
} g_lastWords;

Held<DeleteObject> g_bitmap;
Held<DestroyIcon> g_icon;
Held<ImageList_Destroy> g_rawList;
platform::PictureRef g_strip;

cCRVNImageList& KeptList() {
    static cCRVNImageList list;  // made before the platform's first call
    return list;
}

HBITMAP Strip(int images) {
    return platform::CreateBitmapFromBgra(16 * images, 16, 24, nullptr);
}

}  // namespace

int main() {
    cCRVNImageList& list = KeptList();
    static platform::PictureRef s_icon;
    list.IconSizeX(16);
    list.IconSizeY(16);
    list.ColourDepth(24);
    if (!list.Create()) return 10;
    const HBITMAP three = Strip(3);
    list.AddFromHandle(three, IMAGE_BITMAP);
    DeleteObject(three);
    if (list.ImageCount() != 3) return 11;

    s_icon = list.ItemPicture(host::Variant(std::int16_t(1)));
    g_icon.handle = list.ItemCopyOfIcon(host::Variant(std::int16_t(2)));
    g_bitmap.handle = Strip(1);
    DeleteObject(platform::CreateBitmapFromBgra(2, 2, 1, nullptr));  // the palette's first use
    g_strip = list.BitmapToPicture(Strip(2));
    g_rawList.handle = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1);
    if (!s_icon || !g_icon.handle || !g_bitmap.handle || !g_strip || !g_rawList.handle) return 12;
    std::puts("statics hold a list, a bitmap, an icon, an image list and two pictures");
    return 0;
}

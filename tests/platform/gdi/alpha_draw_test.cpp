// Drawing 32-bit images with alpha: what a cell keeps beside its pixels to be drawn faster
// must follow every change of its picture, and serve clipped draws as well as whole ones.
#include "fixtures.h"
#include <corvane/platform/image_list.h>
#include "platform/pixels/pixel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

using namespace gdi_test;

namespace {

constexpr int kSide = 24;  // three groups of eight pixels a row
constexpr std::uint32_t kGrey = 0x00808080u;

// A picture whose groups of eight, left to right, are of the three kinds in the order the
// `kinds` letters give them: t transparent, o opaque, m mixed.
std::vector<std::uint32_t> Picture(const char* kinds) {
    std::vector<std::uint32_t> px(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const char kind = kinds[x / 8];
            const std::uint32_t alpha = kind == 't' ? 0 : kind == 'o' ? 255 : std::uint32_t(20 + 9 * x + y);
            px[std::size_t(y * kSide + x)] = alpha << 24 | (std::uint32_t(0x102030 * (x + 1) + 0x10101 * y) & 0xFFFFFFu);
        }
    px[0] = (px[0] & 0xFFFFFFu) | 0x40000000u;  // so that every picture has alpha that varies
    return px;
}

HBITMAP BitmapFrom(const std::vector<std::uint32_t>& px) {
    return platform::CreateBitmapFromBgra(kSide, kSide, 32, px.data());
}

// The picture straight-alpha over grey at (x, y) of a w x h canvas, clipped to it.
std::vector<std::uint32_t> Expected(const std::vector<std::uint32_t>& px, int x, int y, int w, int h) {
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h), kGrey);
    for (int sy = 0; sy < kSide; ++sy)
        for (int sx = 0; sx < kSide; ++sx) {
            const int cx = x + sx, cy = y + sy;
            if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
            const std::uint32_t s = px[std::size_t(sy * kSide + sx)];
            if (s >> 24 == 0) continue;
            std::uint32_t& d = out[std::size_t(cy) * std::size_t(w) + std::size_t(cx)];
            d = platform::pixel::over_bgra8888(s, d);
        }
    return out;
}

struct AlphaList {
    HIMAGELIST handle = ImageList_Create(kSide, kSide, ILC_COLOR32 | ILC_MASK, 4, 4);
    ~AlphaList() { ImageList_Destroy(handle); }
    int Add(const std::vector<std::uint32_t>& px) {
        HBITMAP b = BitmapFrom(px);
        const int at = ImageList_AddMasked(handle, b, CLR_NONE);
        DeleteObject(b);
        return at;
    }
};

std::vector<std::uint32_t> Drawn(HIMAGELIST list, int index, int x, int y, int w, int h) {
    Canvas canvas(w, h, 32, kGrey);
    EXPECT_TRUE(ImageList_Draw(list, index, canvas.dc, x, y, ILD_TRANSPARENT));
    return canvas.Pixels();
}

}  // namespace

// Image 0 is first "tom", then gets "mto" by each way a cell's picture changes; a draw that
// met what the cell kept of its first picture would skip or copy the groups now mixed.
TEST(AlphaDraw, ACellDrawsItsNewPictureAfterEveryChange) {
    const std::vector<std::uint32_t> first = Picture("tom"), second = Picture("mto");
    struct Case {
        const char* name;
        void (*change)(AlphaList&, const std::vector<std::uint32_t>&);
    };
    const Case cases[] = {
        {"copied over by ILCF_MOVE",
         [](AlphaList& l, const std::vector<std::uint32_t>& px) {
             ASSERT_EQ(l.Add(px), 1);
             ASSERT_TRUE(ImageList_Copy(l.handle, 0, l.handle, 1, ILCF_MOVE));
         }},
        {"replaced in place",
         [](AlphaList& l, const std::vector<std::uint32_t>& px) {
             HBITMAP b = BitmapFrom(px);
             ASSERT_TRUE(ImageList_Replace(l.handle, 0, b, 0));
             DeleteObject(b);
         }},
        {"removed, its slot taken by a new image",
         [](AlphaList& l, const std::vector<std::uint32_t>& px) {
             ASSERT_TRUE(ImageList_Remove(l.handle, 0));
             ASSERT_EQ(l.Add(px), 0);
         }},
    };
    for (const Case& c : cases) {
        AlphaList list;
        ASSERT_EQ(list.Add(first), 0);
        ASSERT_EQ(Drawn(list.handle, 0, 0, 0, kSide, kSide), Expected(first, 0, 0, kSide, kSide));
        c.change(list, second);
        EXPECT_EQ(Drawn(list.handle, 0, 0, 0, kSide, kSide), Expected(second, 0, 0, kSide, kSide)) << c.name;
    }
}

// Clipped on each side, from a group's first pixel and from inside a group.
TEST(AlphaDraw, ClippedDrawsMatchThePixelRule) {
    const std::vector<std::uint32_t> px = Picture("mom");
    AlphaList list;
    ASSERT_EQ(list.Add(px), 0);
    struct Place {
        int x, y;
    };
    const Place places[] = {{0, 0}, {-8, 0}, {-16, -5}, {-3, 0}, {-11, -1}, {5, 7}, {20, -20}};
    for (const Place& p : places)
        EXPECT_EQ(Drawn(list.handle, 0, p.x, p.y, 30, 30), Expected(px, p.x, p.y, 30, 30))
            << "at " << p.x << ", " << p.y;
}

// Saving pictures: icons as .ico files that load back with the same pixels and mask and
// that an independent decoder (Pillow) reads the same; bitmaps as .bmp; and failures that
// are reported and leave an existing file as it was.
#include "platform/gdi.h"
#include "platform/icons.h"
#include "platform/load_image.h"
#include "platform/picture.h"

#include "tests/files/file_fixtures.h"
#include "tests/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace platform {
namespace {

struct Size {
    int w, h;
};
// At 13 x 7 a row of mask bits ends inside a byte, which the widths 16, 24 and 32 do not cover.
const Size kIconSizes[] = {{16, 16}, {24, 24}, {32, 32}, {13, 7}};

// Pillow prints the size, then each pixel as RRGGBBAA.
std::string PillowPixels(const std::string& path) {
    // The path reaches Python as one argument in single quotes, so it must not contain a single
    // quote. Python's error output is merged into the result, so a missing module shows up in the
    // text of the failed comparison.
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); print(im.size[0], im.size[1]); "
        "print(' '.join('%02x%02x%02x%02x' % p for p in im.convert('RGBA').getdata()))\" '" +
        path + "' 2>&1";
    std::string out;
    // If the command cannot be started the result stays empty, which never equals the expected
    // text.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Builds the text PillowPixels should return. The rgb entries must have a top byte of 0, or more
// than six digits would be printed for the colour. A nonzero mask entry means transparent:
// 0xFF6633 becomes ff6633ff with mask 0 and ff663300 with the mask set.
std::string PillowWants(const Size& s, const std::vector<std::uint32_t>& rgb,
                        const std::vector<std::uint8_t>& mask) {
    std::ostringstream want;
    want << s.w << ' ' << s.h << '\n';
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        char px[12];
        std::snprintf(px, sizeof px, "%06x%02x", rgb[i], mask[i] ? 0 : 0xFF);
        want << (i ? " " : "") << px;
    }
    want << '\n';
    return want.str();
}

TEST(SavePicture, IconRoundTripsThroughLoadImageAndPillowAgrees) {
    TempDir dir;
    for (const Size& s : kIconSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        std::vector<std::uint32_t> rgb;
        std::vector<std::uint8_t> mask;
        IconPattern(s.w, s.h, rgb, mask);
        // The same name serves each size, so from the second pass on the save also replaces the
        // icon of the pass before.
        const std::string path = dir.file("Test.ico");
        std::string error;
        ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(s.w, s.h, rgb, mask)), path, &error)) << error;
        // Width and height 0 without LR_DEFAULTSIZE ask for the size stored in the file, which the
        // checks below rely on.
        const HICON loaded = LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
        IconPixels got;
        ASSERT_TRUE(ReadIcon(loaded, got));
        EXPECT_EQ(got.width, s.w);
        EXPECT_EQ(got.height, s.h);
        // The whole vector is compared, so the colours of masked pixels have to survive as well.
        EXPECT_EQ(got.rgb, rgb);
        EXPECT_EQ(got.mask, mask);
        EXPECT_FALSE(got.cursor);
        DestroyIcon(loaded);
        EXPECT_EQ(PillowPixels(path), PillowWants(s, rgb, mask));
    }
}

TEST(SavePicture, CursorKeepsItsHotSpot) {
    TempDir dir;
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(16, 16, rgb, mask);
    const std::string path = dir.file("arrow.cur");
    // The two coordinates differ, so a swap of x and y would be caught.
    ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(16, 16, rgb, mask, true, 3, 9)), path, nullptr));
    const HCURSOR loaded = LoadImageA(0, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    IconPixels got;
    ASSERT_TRUE(ReadIcon(loaded, got));
    EXPECT_EQ(got.hotX, 3);
    EXPECT_EQ(got.hotY, 9);
    DestroyCursor(loaded);
}

TEST(SavePicture, BitmapRoundTripsAsBmp) {
    TempDir dir;
    // The colours in px all occur in this palette, so 4 and 8 bits can hold them exactly. Their
    // channels are 0 or 255, which also survive 16 bits: 255 is cut to 31 and widens back to 255.
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<std::uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFF0000, 0x0000FF};
    for (int bpp : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        const HBITMAP bmp = CreateBitmapFromBgra(3, 2, bpp, px.data(), bpp <= 8 ? palette.data() : nullptr,
                                                 bpp <= 8 ? 4 : 0);
        const std::string path = dir.file("strip.bmp");
        ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_BITMAP, bmp), path, nullptr));
        const HBITMAP loaded = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        BitmapPixels got;
        ASSERT_TRUE(ReadBitmap(loaded, got));
        // The top byte is left out of the comparison, as the entries of px have 0 there.
        for (std::uint32_t& p : got.bgra) p &= 0xFFFFFF;
        EXPECT_EQ(got.bgra, px);
        // Paletted bitmaps keep their depth through the file, while 16, 24 and 32 bits are all
        // expected to come back as 24.
        EXPECT_EQ(got.bitsPerPixel, bpp <= 8 ? bpp : 24);
        DeleteObject(loaded);
    }
}

// Counts the direct entries of a folder, subfolders included, without descending into them.
std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(SavePicture, FailureIsReportedAndLeavesTheExistingFile) {
    TempDir dir;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(dir.file("Test.ico"), old);
    WriteFileBytes(dir.file("plain"), old);
    std::filesystem::create_directory(dir.file("folder"));
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(24, 24, rgb, mask);
    const PictureRef icon = PictureOf(PICTYPE_ICON, MakeIcon(24, 24, rgb, mask));
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        // Tests may run as root, who writes anywhere: a parent that is a file and a target
        // that is a folder stop root too.
        {"parent is a regular file", dir.file("plain") + "/Test.ico"},
        {"target is a folder", dir.file("folder")},
        {"missing folder", dir.file("none") + "\\Test.ico"},
        {"empty path", ""},
    };
    // Each case must both fail and give a message; error is fresh in each pass, so a message from
    // an earlier case cannot satisfy the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(SavePicture(icon, c.path, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    EXPECT_EQ(ReadFileBytes(dir.file("plain")), old);
    // The three entries are Test.ico, plain and folder, all made above; a fourth would be a
    // leftover of a failed save.
    EXPECT_EQ(FilesIn(dir.path()), 3u) << "no temporary file is left behind";

    // A picture whose icon is gone cannot be saved; the file it would replace stays.
    const HICON gone = MakeIcon(24, 24, rgb, mask);
    // The picture takes the handle while the icon still exists, and only then is the icon
    // destroyed, so the save meets a handle that has gone stale.
    const PictureRef stale = PictureOf(PICTYPE_ICON, gone, 0);
    DestroyIcon(gone);
    std::string error;
    EXPECT_FALSE(SavePicture(stale, dir.file("Test.ico"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SavePicture(PictureRef(), dir.file("Test.ico"), &error));
    // The contents are compared, not just the file's presence, so a save that truncated the file
    // before failing would be caught.
    EXPECT_EQ(ReadFileBytes(dir.file("Test.ico")), old);
}

TEST(SavePicture, ReplacesAnExistingFile) {
    TempDir dir;
    WriteFileBytes(dir.file("Test.ico"), {'o', 'l', 'd'});
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    IconPattern(24, 24, rgb, mask);
    const std::string path = dir.path() + "\\Test.ico";  // as the program builds it
    ASSERT_TRUE(SavePicture(PictureOf(PICTYPE_ICON, MakeIcon(24, 24, rgb, mask)), path, nullptr));
    // 24 x 24 pixels of 4 bytes are 2304 bytes, and headers and mask come on top. If the backslash
    // were not taken as a separator, the old three bytes would still be here and the check would
    // fail.
    EXPECT_GT(ReadFileBytes(dir.file("Test.ico")).size(), 24u * 24u * 4u);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace platform

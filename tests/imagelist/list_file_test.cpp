// Whole lists saved to one PNG and added back: round trips that must give back every
// image's icon, mask, alpha, key and look; adds placed and keyed as the other adds are;
// damaged files refused with a reason and the list left as it was; and the file as
// other programs see it, a plain picture strip.
#include "imagelist_fixtures.h"

#include "imagelist/list_file.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/last_error.h>
#include <corvane/platform/picture.h>
#include "platform/imagefiles/png_decode.h"
#include "platform/imagefiles/png_encode.h"
#include <corvane/platform/runtime_error.h>
#include <corvane/platform/screen.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#ifdef CRVN_HAVE_QT
#include <QImage>
#endif

using namespace platform;

namespace ilt {
namespace {

using host::Variant;

constexpr int kW = 5;  // not square, so that a swap of the sides shows
constexpr int kH = 3;
// As a word this is 0xAARRGGBB with an alpha byte of 0, so that callers can OR in the alpha they
// want.
constexpr std::uint32_t kMagentaBgra = 0x00FF00FFu;

// The process id keeps test programs that run at the same time from writing each other's files.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("crvn-list-file-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Pixels of one test image, bgra8888, by kind: how its transparency is given.
enum class Kind { Masked, Alpha, AlphaZeroOrFull, Opaque32, ZeroAlpha32 };

// The pixels depend only on the kind and the seed, so two calls with the same arguments build the
// same image and every run sees the same colours.
std::vector<std::uint32_t> ImagePixels(Kind kind, int seed) {
    std::vector<std::uint32_t> px(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        const std::uint32_t rgb = std::uint32_t(40 * seed + 17 * i) << 16 | std::uint32_t(200 - 11 * i) << 8 |
                                  std::uint32_t(13 * seed + 7 * i);
        std::uint32_t a = 0xFF;
        switch (kind) {
        case Kind::Masked: a = 0; break;
        // Over the 15 pixels this climbs from 0 to 255: pixel 7 gets 7 * 255 / 14 = 127 and pixel
        // 14 gets 255, so both ends and many values between are tried.
        case Kind::Alpha: a = std::uint32_t(i * 255 / (kW * kH - 1)); break;
        // Pixels 0, 3, 6, 9 and 12 are fully transparent and the others opaque, so alpha is used
        // although no value lies between the ends.
        case Kind::AlphaZeroOrFull: a = i % 3 ? 0xFF : 0; break;
        case Kind::Opaque32: a = 0xFF; break;
        case Kind::ZeroAlpha32: a = 0; break;
        }
        // Red can grow past 255, for example 40 * 7 + 17 * 14 = 518 for the last pixel of the
        // seventh image; without the mask those extra bits would change the alpha.
        px[i] = (a << 24) | (rgb & 0xFFFFFF);
        // Every image without alpha has a few pixels of the mask colour.
        if (kind != Kind::Alpha && kind != Kind::AlphaZeroOrFull && i % 4 == 1) px[i] = kMagentaBgra | (a << 24);
    }
    return px;
}

struct ImageSpec {
    Kind kind;
    std::optional<std::string> key;  // none: added without a key
};

// Size and depth must be set before Create, which is when they take effect. With no specs the
// result is an empty list that a file can be added to.
void MakeListOf(cCRVNImageList& il, int depth, const std::vector<ImageSpec>& images) {
    il.IconSizeX(kW);
    il.IconSizeY(kH);
    il.ColourDepth(depth);
    ASSERT_TRUE(il.Create());
    int seed = 1;
    for (const ImageSpec& wanted : images) {
        // Each image gets its own seed, so images that change places in a file do not compare
        // equal.
        const std::vector<std::uint32_t> px = ImagePixels(wanted.kind, seed++);
        const HBITMAP bmp = platform::CreateBitmapFromBgra(kW, kH, 32, px.data());
        ASSERT_TRUE(bmp);
        // An image without a key is added with the argument left out, not with empty text, as a
        // caller who names no key would do it.
        const Variant key = wanted.key ? Variant(*wanted.key) : Variant::Missing();
        EXPECT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, key, kMagenta));
        DeleteObject(bmp);
    }
}

// What a list gives back of an image: its icon's colour bitmap (depth and pixels) and
// mask, its key, and each of the four looks drawn over a grey that is in no image.
struct ImageState {
    int colourDepth = 0;
    std::vector<std::uint32_t> colour, mask;
    std::string key;
    std::vector<std::vector<COLORREF>> looks;
    // Comparing every field lets one EXPECT_EQ cover depth, colours, mask, key and looks, and a
    // field added later is compared as well.
    bool operator==(const ImageState&) const = default;
};

// A bitmap that cannot be read gives no words and leaves the depth as the caller set it, which is
// 0 in a new ImageState.
std::vector<std::uint32_t> BitmapWords(HBITMAP bmp, int* depth = nullptr) {
    platform::BitmapPixels px;
    if (!platform::ReadBitmap(bmp, px)) return {};
    if (depth) *depth = px.bitsPerPixel;
    return px.bgra;
}

// The class counts images from 1 and the ImageList calls from 0, hence p - 1 for the icon and p
// for the key and the drawing.
std::vector<ImageState> StateOf(cCRVNImageList& il) {
    std::vector<ImageState> states;
    for (int p = 1; p <= il.ImageCount(); ++p) {
        ImageState s;
        const HICON icon = ImageList_GetIcon(il.hIml(), p - 1, ILD_NORMAL);
        ICONINFO info{};
        if (GetIconInfo(icon, &info)) {
            s.colour = BitmapWords(info.hbmColor, &s.colourDepth);
            s.mask = BitmapWords(info.hbmMask);
            // GetIconInfo hands out new bitmaps that belong to the caller, as does the icon from
            // ImageList_GetIcon; without these deletes each image would leave three objects
            // behind.
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        DestroyIcon(icon);
        s.key = host::CStr(il.ItemKey(p));
        // Look 0 sets no flag and looks 1, 2 and 3 set one each, so no two flags are ever
        // combined. The arguments are not in that order: the flag of look 3 stands before the flag
        // of look 2.
        for (int look = 0; look < 4; ++look) {
            // Each look starts on a new surface, since pixels of the look before would show
            // wherever this one draws nothing.
            const Surface surface(kW, kH, RGB(0x80, 0x80, 0x81));
            il.DrawImage(Variant(p), surface.dc(), 0, 0, Variant(look == 1), Variant(look == 3),
                         Variant(look == 2));
            s.looks.push_back(surface.Pixels());
        }
        states.push_back(std::move(s));
    }
    return states;
}

class ListFile : public ImageListTest {
protected:
    void TearDown() override {
        // Removing a file that does not exist is no error, so tests that never write path_ need no
        // special care.
        std::filesystem::remove(path_);
        ImageListTest::TearDown();
    }
    const std::string path_ = TempPath("list.png");
};

// ---- round trips ---------------------------------------------------------------------------

struct RoundTrip {
    const char* name;
    int depth;
    std::vector<ImageSpec> images;
};

// Later tests pick entries by index: 1 for the escaped keys and 2 for the 32-bit images, which
// must also match a stored data file. New entries therefore belong at the end. The key with a NUL
// is built with its length of 6, since a plain literal would stop at "nul".
const RoundTrip kRoundTrips[] = {
    {"24-bit, keys with blanks and numbers",
     24,
     {{Kind::Masked, "open"}, {Kind::Masked, "two words"}, {Kind::Opaque32, " lead and trail "},
      {Kind::Masked, "12"}, {Kind::Masked, "3.5"}, {Kind::Masked, std::nullopt}, {Kind::Alpha, "-0"}}},
    {"24-bit, non-ASCII and escaped keys",
     24,
     {{Kind::Masked, "Grüße ✓ 日本"}, {Kind::Masked, "quote \" back \\ x"}, {Kind::Masked, "line\nfeed\ttab\r"},
      {Kind::Masked, "\xFF\xFE not UTF-8 \xC3"}, {Kind::Masked, "\x01\x7F"}, {Kind::Masked, std::string("nul\0in", 6)}}},
    {"32-bit, images with and without alpha side by side",
     32,
     {{Kind::Alpha, "alpha"}, {Kind::Masked, "masked"}, {Kind::AlphaZeroOrFull, "zero or full"},
      {Kind::Opaque32, "opaque"}, {Kind::ZeroAlpha32, "zero alpha"}, {Kind::Alpha, std::nullopt}}},
    {"16-bit", 16, {{Kind::Masked, "a"}, {Kind::Alpha, "b"}}},
    {"8-bit", 8, {{Kind::Masked, "a"}, {Kind::Opaque32, "b"}}},
    {"24-bit, empty list", 24, {}},
    {"32-bit, empty list", 32, {}},
};

// Each case writes the same path again, so a save must also replace the longer or shorter file of
// the case before. The two lists share depth and cell size, so any difference in their states
// comes from the file.
TEST_F(ListFile, RoundTripsGiveBackEveryImageKeyAndLook) {
    for (const RoundTrip& t : kRoundTrips) {
        SCOPED_TRACE(t.name);
        cCRVNImageList saved, loaded;
        MakeListOf(saved, t.depth, t.images);
        ASSERT_EQ(saved.ImageCount(), int(t.images.size()));
        ASSERT_TRUE(saved.SaveToFile(path_));
        MakeListOf(loaded, t.depth, {});
        EXPECT_TRUE(loaded.AddFromListFile(path_));
        const std::vector<ImageState> before = StateOf(saved), after = StateOf(loaded);
        // The sizes are asserted first because the loop indexes both vectors with the same i.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "image " << i + 1;
    }
}

// Decoding the file directly shows what it records, which a round trip could not: a value lost on
// both ways would go unseen there. The alpha flag belongs to each image, not to the whole list, so
// two images of a 32-bit list can differ.
TEST_F(ListFile, TheDepthAndCellsOfTheListAreInTheChunk) {
    cCRVNImageList il;
    MakeListOf(il, 32, {{Kind::Alpha, "a"}, {Kind::Masked, "b"}});
    ASSERT_TRUE(il.SaveToFile(path_));
    std::ifstream in(path_, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const platform::Result<listfile::ListFile> file = listfile::DecodeListFile(bytes);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->cellWidth, kW);
    EXPECT_EQ(file->cellHeight, kH);
    EXPECT_EQ(file->depth, 32);
    ASSERT_EQ(file->images.size(), 2u);
    EXPECT_TRUE(file->images[0].alpha);
    EXPECT_FALSE(file->images[1].alpha);
}

// The keys travel compressed (the chunk's compression flag, after the keyword and its NUL,
// is 1), and a file whose keys are not, as an earlier writer wrote it, reads as it did:
// data/list-uncompressed-keys.png holds the 32-bit round trip's images and keys.
TEST_F(ListFile, KeysAreCompressedAndUncompressedKeysStillRead) {
    cCRVNImageList il;
    MakeListOf(il, 32, kRoundTrips[2].images);
    ASSERT_TRUE(il.SaveToFile(path_));
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Built from std::string pieces so that the NUL is part of the text searched for. The byte
    // that follows the match is the compression flag.
    const std::string keyword = std::string("iTXt") + listfile::kKeyword + '\0';
    const std::size_t chunk = bytes.find(keyword);
    ASSERT_NE(chunk, std::string::npos);
    EXPECT_EQ(bytes[chunk + keyword.size()], 1) << "compressed";
    // This is how the second image's line reads in the plain text, so finding it would mean that
    // the keys were not compressed whatever the flag says.
    EXPECT_EQ(bytes.find("mask \"masked\""), std::string::npos) << "no key in the clear";

    cCRVNImageList old;
    MakeListOf(old, 32, {});
    ASSERT_TRUE(old.AddFromListFile(CRVN_LIST_DATA "/list-uncompressed-keys.png")) << platform::LastErrorText();
    // The stored file and the list built here come from the same specs, so equal states show that
    // the plain form loses nothing against the compressed one.
    EXPECT_EQ(StateOf(old), StateOf(il));
}

// Keys longer than a reader inflates for so small a picture (1 MiB and 4 bytes a pixel)
// are stored as they stand, so that the file still reads.
TEST_F(ListFile, KeysPastWhatTheirPictureAllowsCompressedAreStoredAsTheyStand) {
    cCRVNImageList il;
    // Two keys of 600 KiB make 1,228,800 bytes. The strip has 10 x 3 pixels, so a reader would
    // inflate at most 1,048,576 + 4 * 30 = 1,048,696 bytes and refuse the text if it were
    // compressed.
    MakeListOf(il, 24, {{Kind::Masked, std::string(600 << 10, 'a')}, {Kind::Masked, std::string(600 << 10, 'b')}});
    ASSERT_TRUE(il.SaveToFile(path_));
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t chunk = bytes.find(std::string("iTXt") + listfile::kKeyword + '\0');
    ASSERT_NE(chunk, std::string::npos);
    // The flag lies behind the 4 letters of the chunk type, the keyword and the keyword's NUL,
    // hence the + 4 and the + 1.
    EXPECT_EQ(bytes[chunk + 4 + std::strlen(listfile::kKeyword) + 1], 0) << "not compressed";
    cCRVNImageList back;
    MakeListOf(back, 24, {});
    ASSERT_TRUE(back.AddFromListFile(path_)) << platform::LastErrorText();
    EXPECT_EQ(StateOf(back), StateOf(il));
}

// An empty list of the screen's depth says the depth its images would have, which a
// reader takes: never fewer than 4 bits.
TEST_F(ListFile, AnEmptyListOfTheScreensDepthWritesADepthThatReads) {
    // Depth 0 and ILC_COLORDDB both follow the screen: 16 and 24 bits are written as they are,
    // while a 1-bit screen is written as 4.
    const struct {
        int colourDepth, screenBits, depth;
    } cases[] = {{0, 1, 4}, {0, 16, 16}, {int(ILC_COLORDDB), 24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colourDepth + c.screenBits);
        // The screen's depth has to be set before the list is made and saved, since the list
        // brings no depth of its own.
        platform::screen::SetBitsPerPixel(c.screenBits);
        cCRVNImageList il;
        MakeListOf(il, c.colourDepth, {});
        ASSERT_TRUE(il.SaveToFile(path_));
        std::ifstream in(path_, std::ios::binary);
        const platform::Result<listfile::ListFile> file =
            listfile::DecodeListFile(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}));
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->depth, c.depth);
    }
    platform::screen::Reset();
}

// ---- adding into a list that has images --------------------------------------------------------

struct AddCase {
    const char* name;
    // The new images go in front of the image this names; a missing value or 0 puts them at the
    // end.
    Variant keyAfter;
    Raised raised;
    const char* letters;
    std::vector<std::string> keys;
};

TEST_F(ListFile, AddsArePlacedAndKeyedAsTheOtherAdds) {
    // The file holds X and Y with the keys "x" and "b"; the list already holds "b", so Y
    // comes without its key, as ItemKey would leave it.
    cCRVNImageList source;
    // The second key is chosen to clash: each list below already has a "b", so Y arrives with an
    // empty key wherever it is placed, and the older image keeps its own.
    MakeList(source, "XY", {"x", "b"});
    ASSERT_TRUE(source.SaveToFile(path_));
    const AddCase cases[] = {
        {"appended", Variant::Missing(), Nothing(), "ABCXY", {"a", "b", "c", "x", ""}},
        {"0 appends", Variant(0), Nothing(), "ABCXY", {"a", "b", "c", "x", ""}},
        {"before a key", Variant("c"), Nothing(), "ABXYC", {"a", "b", "x", "", "c"}},
        {"before a position", Variant(1), Nothing(), "XYABC", {"x", "", "a", "b", "c"}},
        {"an unknown key adds nothing", Variant("none"), NoSuchImage(), "ABC", {"a", "b", "c"}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        cCRVNImageList il;
        MakeList(il, "ABC", {"a", "b", "c"});
        bool added = false;
        const Raised raised = RaisedBy([&] { added = il.AddFromListFile(path_, c.keyAfter); });
        EXPECT_EQ(raised, c.raised);
        // When the call raises, the assignment never happens and `added` stays false, so one
        // comparison covers both outcomes.
        EXPECT_EQ(added, c.raised == Nothing());
        EXPECT_EQ(Letters(il), c.letters);
        EXPECT_EQ(Keys(il), c.keys);
    }
}

// ---- what fails -------------------------------------------------------------------------------

TEST_F(ListFile, CallsThatCannotWorkReturnFalseAndChangeNothing) {
    cCRVNImageList saved;
    MakeList(saved, "AB", {"a", "b"});
    ASSERT_TRUE(saved.SaveToFile(path_));
    cCRVNImageList noList, wrongSize, il;
    EXPECT_FALSE(noList.SaveToFile(path_));
    EXPECT_FALSE(noList.AddFromListFile(path_));
    // Only the width differs, by a single pixel, to show that one unequal side is enough for a
    // refusal.
    wrongSize.IconSizeX(kCell + 1);
    wrongSize.IconSizeY(kCell);
    ASSERT_TRUE(wrongSize.Create());
    EXPECT_FALSE(wrongSize.AddFromListFile(path_)) << "cells of another size";
    EXPECT_EQ(platform::LastErrorText(), "the list file's cells are not the list's size");
    EXPECT_EQ(wrongSize.ImageCount(), 0);
    MakeList(il, "C", {"c"});
    EXPECT_FALSE(il.AddFromListFile(TempPath("missing.png")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Taken as a C string this name would end at the NUL and open path_, which exists and would
    // load. The refusal shows that the whole name is checked.
    EXPECT_FALSE(il.AddFromListFile(std::string(path_) + '\0' + "x")) << "a NUL in the name";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "its own reason, not the last call's";
    EXPECT_EQ(platform::LastErrorText(), "a file name with a NUL in it");
    // For a save the same cut would overwrite path_ without a word; the last line of this test
    // relies on that file being untouched.
    EXPECT_FALSE(il.SaveToFile(std::string(path_) + '\0' + "x"));
    EXPECT_EQ(platform::LastErrorText(), "a file name with a NUL in it");
    EXPECT_FALSE(il.SaveToFile(""));
    EXPECT_EQ(platform::LastErrorText(), "no file name");
    EXPECT_FALSE(il.AddFromListFile(std::filesystem::temp_directory_path().string())) << "a folder";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a reader
    // that waited would hang the test instead of failing it.
    const std::string fifo = TempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(il.AddFromListFile(fifo)) << "a pipe, read without waiting for a writer";
    std::filesystem::remove(fifo);
    EXPECT_FALSE(il.SaveToFile(std::filesystem::temp_directory_path().string())) << "a folder";
    EXPECT_FALSE(il.SaveToFile(TempPath("no-such-folder") + "/list.png"));
    // Checked once, after all the failures, so a single image or key changed by one of them shows
    // here.
    EXPECT_EQ(Letters(il), "C");
    EXPECT_EQ(Keys(il), std::vector<std::string>{"c"});
    EXPECT_TRUE(il.AddFromListFile(path_)) << "the file is still whole";
}

TEST_F(ListFile, ThePngWriterRefusesWhatItCannotWrite) {
    // Four pixels are enough even for the case of 16384 x 8192, because the size must be refused
    // before any pixel is read.
    const std::uint32_t px[4] = {};
    const struct {
        const char* name;
        int width, height;
        platform::PngText text;
        int level;
    } cases[] = {
        {"no width", 0, 1, {"k", ""}, 6},
        {"past the pixel limit", 1 << 14, 1 << 13, {"k", ""}, 6},
        {"an empty keyword", 2, 2, {"", "t"}, 6},
        {"a keyword of 80 characters", 2, 2, {std::string(80, 'k'), "t"}, 6},
        {"a keyword with a control character", 2, 2, {"a\nb", "t"}, 6},
        {"a text with a NUL", 2, 2, {"k", std::string("a\0b", 3)}, 6},
        {"level 13", 2, 2, {"k", "t"}, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Result<std::vector<std::uint8_t>> png =
            platform::EncodePng(c.width, c.height, px, std::span<const platform::PngText>(&c.text, 1), {c.level});
        EXPECT_FALSE(png);
        EXPECT_EQ(png.kind(), platform::Failure::Invalid);
    }
    // PNG keywords are Latin-1, not UTF-8, so the single byte E9 is a valid letter here although
    // it would be broken UTF-8.
    const platform::PngText latin1{"Caf\xE9", "t"};
    EXPECT_TRUE(platform::EncodePng(2, 2, px, std::span<const platform::PngText>(&latin1, 1))) << "a Latin-1 keyword";
}

// A PNG with the given chunk text (or none), cells kW x kH, `cells` of them side by side.
std::vector<std::uint8_t> FileWithText(const char* text, int stripWidth = 2 * kW, int height = kH) {
    // All pixels have the same opaque colour, since these files are about their text and size. By
    // default the strip is two cells of 5 x 3, which fits kGood; cases with one image pass kW.
    const std::vector<std::uint32_t> px(std::size_t(stripWidth) * std::size_t(height), 0xFF102030u);
    std::vector<platform::PngText> texts;
    if (text) texts.push_back({listfile::kKeyword, text});
    return *platform::EncodePng(stripWidth, height, px.data(), texts);
}

// The bytes with a chunk inserted after IHDR (8 + 25 bytes in), or after the image data
// (in front of IEND, the last 12 bytes), its CRC made right unless `badCrc`.
enum class Place { AfterHeader, AfterImageData };

std::vector<std::uint8_t> WithChunk(std::vector<std::uint8_t> png, const char* type, const std::string& data,
                                    bool badCrc = false, Place place = Place::AfterHeader) {
    const auto bigEndian = [](std::uint32_t v) {
        // PNG stores its numbers with the high byte first, whatever the machine's own order.
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // A chunk's CRC covers its type and its data but not its length, so these two are joined first
    // and the length is put in front later.
    const std::string body = std::string(type, 4) + data;
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    // Flipping the lowest bit of the right CRC gives a wrong one for any data, so `badCrc` cannot
    // match by chance.
    const std::string chunk = bigEndian(std::uint32_t(data.size())) + body + bigEndian(crc ^ (badCrc ? 1u : 0u));
    png.insert(place == Place::AfterHeader ? png.begin() + 33 : png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

// The bytes after the keyword are its NUL, the compression flag, the compression method 0, and one
// NUL each to end an empty language tag and an empty translated keyword. The text then runs to the
// end of the chunk without a NUL of its own.
std::string Itxt(const std::string& keyword, const std::string& text, char compressed = 0) {
    return keyword + std::string(1, '\0') + compressed + std::string(1, '\0') + std::string(1, '\0') +
           std::string(1, '\0') + text;
}

// The cell of 5 x 3 and the two images match the default strip of FileWithText. Changing the text
// or the strip alone therefore breaks exactly that agreement.
const std::string kGood = "version 1\ncell 5 3\ndepth 24\nimages 2\nmask \"a\"\nalpha \"\"\n";

std::string Zlib(const std::string& text) {
    // compressBound gives the most room the packed text can need; compress2 then sets size to what
    // it used, and the string is cut to that so that no padding follows the stream.
    uLongf size = compressBound(uLong(text.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    packed.resize(size);
    return packed;
}

struct Damaged {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The exact text is compared, both as the decoder gives it and as the last error of an add, so
    // changing a message means changing it here too.
    const char* why;
};

std::vector<Damaged> DamagedFiles() {
    const std::vector<std::uint8_t> good = FileWithText(kGood.c_str());
    std::vector<std::uint8_t> truncated = good;
    // The last 20 bytes are the 12 of IEND, the image data's CRC of 4 and the zlib check of 4, so
    // the file ends just behind the compressed pixels.
    truncated.resize(truncated.size() - 20);
    std::vector<std::uint8_t> badPixels = good;
    // The same count from the end leads to the first byte of the zlib check. The pixels still
    // inflate, but the sum no longer agrees with them.
    badPixels[badPixels.size() - 20] ^= 0x55;  // the image data's check, read before its CRC
    // Neighbouring cases draw the limits: 4000000000 fits 64 bits and fails as a count, while
    // 99999999999999999999 does not fit and fails as a number. A cell of 30000 x 30000 has two
    // allowed sides but too large an area. The 2 MiB of blanks pack small yet inflate past the 1
    // MiB and 120 bytes allowed for 10 x 3 pixels.
    return {
        {"not a PNG", {'B', 'M', 0, 0}, "not a PNG"},
        {"no chunk", FileWithText(nullptr), "no PNG text chunk of the keyword"},
        {"a chunk of another keyword", WithChunk(FileWithText(nullptr), "iTXt", Itxt("Comment", kGood)),
         "no PNG text chunk of the keyword"},
        {"two chunks", WithChunk(good, "iTXt", Itxt(listfile::kKeyword, kGood)),
         "two PNG text chunks of the same keyword"},
        {"two chunks, the second after the image data",
         WithChunk(good, "iTXt", Itxt(listfile::kKeyword, kGood), false, Place::AfterImageData),
         "two PNG text chunks of the same keyword"},
        {"the only chunk after the image data, with a bad CRC",
         WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, kGood), true, Place::AfterImageData),
         "iTXt: CRC error"},
        {"the only chunk after the image data, of a newer version",
         WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, "version 2\n"), false,
                   Place::AfterImageData),
         "list file of a newer version"},
        {"compressed text cut short", WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, "x", 1)),
         "compressed PNG text cut short"},
        {"compressed text that is no zlib stream",
         WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, "no zlib", 1)), "bad compressed PNG text"},
        {"compressed text past what its picture allows",
         WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, Zlib(kGood + std::string(2 << 20, ' ')), 1)),
         "compressed PNG text larger than its picture allows"},
        {"compression flag 2", WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, kGood, 2)),
         "bad PNG text compression flag"},
        {"chunk with a bad CRC", WithChunk(FileWithText(nullptr), "iTXt", Itxt(listfile::kKeyword, kGood), true),
         "iTXt: CRC error"},
        {"cut short", truncated, "truncated PNG"},
        {"damaged pixels", badPixels, "IDAT: incorrect data check"},
        {"newer version", FileWithText("version 2\ncell 5 3\ndepth 24\nimages 0\n"), "list file of a newer version"},
        {"fields out of order", FileWithText("version 1\ndepth 24\ncell 5 3\nimages 0\n"),
         "list file header out of order"},
        {"header cut short", FileWithText("version 1\ncell 5 3\n"), "list file header cut short"},
        {"no line end", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 0"), "list file header cut short"},
        {"cell of 0", FileWithText("version 1\ncell 0 3\ndepth 24\nimages 0\n"), "list file number out of range"},
        {"cell too wide", FileWithText("version 1\ncell 40000 3\ndepth 24\nimages 0\n"),
         "list file number out of range"},
        {"cells too large", FileWithText("version 1\ncell 30000 30000\ndepth 24\nimages 0\n"),
         "list file cells too large"},
        {"a sign", FileWithText("version 1\ncell +5 3\ndepth 24\nimages 0\n"), "bad list file number"},
        {"two blanks", FileWithText("version 1\ncell 5  3\ndepth 24\nimages 0\n"), "bad list file number"},
        {"a third size", FileWithText("version 1\ncell 5 3 1\ndepth 24\nimages 0\n"), "bad list file header line"},
        {"huge count", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 4000000000\n"),
         "list file of more images than a list holds for its cells"},
        {"more images than a list holds", FileWithText("version 1\ncell 1 1\ndepth 24\nimages 32768\n"),
         "list file of more images than a list holds for its cells"},
        {"a count past 64 bits", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 99999999999999999999\n"),
         "list file number out of range"},
        {"depth 7", FileWithText("version 1\ncell 5 3\ndepth 7\nimages 0\n"), "list file depth not 4, 8, 16, 24 or 32"},
        {"a leading zero", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 05\n"),
         "list file number with a leading zero"},
        {"fewer keys than images", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 3\nmask \"\"\n"),
         "list file has fewer keys than images"},
        {"more lines than images", FileWithText((kGood + "mask \"\"\n").c_str()),
         "list file has more lines than images"},
        {"an unknown kind", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nglow \"\"\n", kW),
         "bad list file image line"},
        {"a key without quotes", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask a\n", kW),
         "list file key not quoted"},
        {"an unknown escape", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask \"\\q\"\n", kW),
         "bad character in a list file key"},
        {"a cut hex escape", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask \"\\x4\"\n", kW),
         "bad character in a list file key"},
        {"a quote inside", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask \"a\"b\"\n", kW),
         "bad character in a list file key"},
        {"a raw tab", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask \"a\tb\"\n", kW),
         "bad character in a list file key"},
        {"bytes that are not UTF-8", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 1\nmask \"\xC3\"\n", kW),
         "bad character in a list file key"},
        {"strip not a whole number of cells", FileWithText(kGood.c_str(), 2 * kW + 1),
         "list file strip not a whole number of cells"},
        {"strip of other cells than its keys", FileWithText(kGood.c_str(), 3 * kW),
         "list file strip does not hold its images"},
        {"strip of another height", FileWithText(kGood.c_str(), 2 * kW, kH + 1),
         "list file strip not as high as its cells"},
        {"empty list of no cell", FileWithText("version 1\ncell 5 3\ndepth 24\nimages 0\n", 2 * kW),
         "list file strip does not hold its images"},
    };
}

TEST_F(ListFile, DamagedFilesAreRefusedWithTheirReason) {
    for (const Damaged& d : DamagedFiles()) {
        SCOPED_TRACE(d.name);
        const platform::Result<listfile::ListFile> file = listfile::DecodeListFile(d.bytes);
        // The reason can be read only from a failed result, so a file that decodes after all must
        // stop the test here.
        ASSERT_FALSE(file);
        EXPECT_STREQ(file.error(), d.why);
    }
}

// The same files go through the disk and a real list. Whatever the decoder's reason, the add
// reports one code, ERROR_INVALID_DATA, and passes the reason on as the text.
TEST_F(ListFile, ADamagedFileAddsNothing) {
    for (const Damaged& d : DamagedFiles()) {
        SCOPED_TRACE(d.name);
        {
            // The inner block closes the stream, so all bytes have reached the file before the add
            // opens it.
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(d.bytes.data()), std::streamsize(d.bytes.size()));
        }
        cCRVNImageList il;
        MakeListOf(il, 24, {{Kind::Masked, "a"}});
        EXPECT_FALSE(il.AddFromListFile(path_));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_EQ(platform::LastErrorText(), d.why);
        EXPECT_EQ(il.ImageCount(), 1);
    }
}

// If kGood itself were refused, the cases derived from it could fail for that reason and prove
// nothing about their own damage.
TEST_F(ListFile, TheGoodFixtureOfTheDamagedOnesReads) {
    const platform::Result<listfile::ListFile> file = listfile::DecodeListFile(FileWithText(kGood.c_str()));
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->images.size(), 2u);
    EXPECT_EQ(file->images[0].key, "a");
    EXPECT_TRUE(file->images[1].alpha);
}

// The fuzz target's seeds are list files that must read; what once crashed it must not.
TEST_F(ListFile, FuzzSeedsReadAndRegressionsAreRefusedOrRead) {
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path root = std::filesystem::path(CRVN_FUZZ_DIR) / folder / "fuzz_list_file";
        // A folder that does not exist is passed over, so the test also runs where no regression
        // has been stored.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            platform::Result<listfile::ListFile> file = listfile::DecodeListFile(bytes);
            // A seed from the corpus must decode. A regression may do either, as the test is only
            // that it neither crashes nor adds a wrong number of images.
            EXPECT_TRUE(file || folder == std::string("regressions")) << file.error();
            if (!file) continue;
            // The list takes its cell size from the file, since images can be appended only to
            // cells of their own size; 32 bits with a mask has room for both kinds of image.
            const HIMAGELIST list = ImageList_Create(file->cellWidth, file->cellHeight, ILC_COLOR32 | ILC_MASK, 0, 4);
            const std::size_t images = file->images.size();
            // The result is the index of the first new image, 0 in this empty list, and a negative
            // number when the file held none. A plain test for success would misread the empty
            // file.
            EXPECT_EQ(listfile::AppendImages(list, *file) >= 0, images > 0);
            EXPECT_EQ(ImageList_GetImageCount(list), int(images));
            ImageList_Destroy(list);
        }
    }
}

// ---- as other programs see it -------------------------------------------------------------------

// A list of three cells: an opaque colour with a masked corner, a half-transparent colour,
// and a cell all of the mask colour; what a plain PNG reader must see at each cell's two corners.
struct Corner {
    int x, y;
    std::uint32_t rgba;  // 0xRRGGBBAA
};

void MakeViewerList(cCRVNImageList& il) {
    il.IconSizeX(kW);
    il.IconSizeY(kH);
    il.ColourDepth(32);
    ASSERT_TRUE(il.Create());
    // These words are 0xAARRGGBB while a Corner is written 0xRRGGBBAA, so the second fill,
    // 80CC8844, is expected as CC884480.
    const std::uint32_t fills[3] = {0xFF336699u, 0x80CC8844u, kMagentaBgra | 0xFF000000u};
    for (const std::uint32_t fill : fills) {
        std::vector<std::uint32_t> px(kW * kH, fill);
        // One pixel of the mask colour in an otherwise opaque cell shows that transparency is kept
        // for single pixels and not only for whole cells.
        if (fill == fills[0]) px[0] = kMagentaBgra | 0xFF000000u;
        const HBITMAP bmp = platform::CreateBitmapFromBgra(kW, kH, 32, px.data());
        EXPECT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, Variant("k"), kMagenta));
        DeleteObject(bmp);
    }
}

// The cells are 5 wide and 3 high, so the pairs of corners lie at x 0 and 4, 5 and 9, 10 and 14,
// with y 0 and 2. Had colours been multiplied by alpha, the red of the second cell would be 66
// instead of CC.
const Corner kCorners[] = {
    {0, 0, 0x00000000u},          {kW - 1, kH - 1, 0x336699FFu},      // masked corner, opaque colour
    {kW, 0, 0xCC884480u},         {2 * kW - 1, kH - 1, 0xCC884480u},  // alpha kept straight
    {2 * kW, 0, 0x00000000u},     {3 * kW - 1, kH - 1, 0x00000000u},
};

#ifdef CRVN_HAVE_QT
TEST_F(ListFile, QtReadsAPlainPictureStrip) {
    cCRVNImageList il;
    MakeViewerList(il);
    ASSERT_TRUE(il.SaveToFile(path_));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path_)));
    EXPECT_EQ(image.width(), 3 * kW);
    EXPECT_EQ(image.height(), kH);
    EXPECT_TRUE(image.hasAlphaChannel());
    // The format Qt loads depends on the form the PNG was saved in. ARGB32 gives every form the
    // same layout with colours not multiplied by alpha, so that they compare with the table.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (const Corner& c : kCorners) {
        const QRgb px = image.pixel(c.x, c.y);
        const std::uint32_t rgba = std::uint32_t(qRed(px)) << 24 | std::uint32_t(qGreen(px)) << 16 |
                                   std::uint32_t(qBlue(px)) << 8 | std::uint32_t(qAlpha(px));
        EXPECT_EQ(rgba, c.rgba) << "at " << c.x << ", " << c.y;
    }
}
#endif

TEST_F(ListFile, PillowReadsAPlainPictureStrip) {
    const char* python = "/usr/bin/python3";
    std::string probe = python;
    probe += " -c 'import PIL' 2>/dev/null";
    // The import is tried in a process of its own and its exit code tells whether Pillow is there,
    // so a machine without it skips the test rather than failing it.
    if (std::system(probe.c_str()) != 0)
        GTEST_SKIP() << "no Python with Pillow at " << python;
    cCRVNImageList il;
    MakeViewerList(il);
    ASSERT_TRUE(il.SaveToFile(path_));
    const std::string out = TempPath("pillow.txt");
    // The script prints the size and then one line of eight hex digits for each x, y pair of its
    // arguments. It uses only single quotes, because the shell command wraps it in double ones.
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
        "print(im.size[0], im.size[1]); "
        "[print('%02x%02x%02x%02x' % im.getpixel((int(x), int(y)))) for x, y in zip(sys.argv[2::2], sys.argv[3::2])]";
    std::string command = python;
    command += " -c \"";
    command += script;
    command += "\" '";
    command += path_;
    command += "'";
    // The corners go in as arguments in table order, and the loop below reads the answers in that
    // same order, so neither side has to name a corner.
    for (const Corner& c : kCorners) {
        command += ' ';
        command += std::to_string(c.x);
        command += ' ';
        command += std::to_string(c.y);
    }
    command += " > '";
    command += out;
    command += "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    int width = 0, height = 0;
    in >> width >> height;
    EXPECT_EQ(width, 3 * kW);
    EXPECT_EQ(height, kH);
    for (const Corner& c : kCorners) {
        std::string hex;
        in >> hex;
        // Eight digits and the closing NUL; %08x keeps the leading zeros that a transparent black
        // pixel consists of.
        char want[9];
        std::snprintf(want, sizeof want, "%08x", c.rgba);
        EXPECT_EQ(hex, want) << "at " << c.x << ", " << c.y;
    }
    std::filesystem::remove(out);
}


// ---- saved again by other programs ------------------------------------------------------------

// The bytes of a regular file; none of anything else.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The stream closes on return, so the file is complete for whoever opens it next, and older
// content is dropped even when it was longer.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Where the chunk of the keyword and the image data start, or npos.
std::size_t ChunkAt(const std::vector<std::uint8_t>& png, const std::string& start) {
    // The text searched for starts with the chunk type, which follows a length of 4 bytes, so
    // stepping back 4 gives the start of the whole chunk.
    const auto at = std::search(png.begin(), png.end(), start.begin(), start.end());
    return at == png.end() ? std::string::npos : std::size_t(at - png.begin()) - 4;
}
// With the NUL at its end this matches only the exact keyword, not a longer one that begins the
// same way.
const std::string kKeysChunk = std::string("iTXt") + listfile::kKeyword + '\0';

// The file with its keys chunk moved behind the image data, as programs that save a PNG
// again often move text.
std::vector<std::uint8_t> KeysMovedBehindTheImageData(std::vector<std::uint8_t> png) {
    const std::size_t at = ChunkAt(png, kKeysChunk);
    // The length counts only the data. The whole chunk is 12 bytes longer: 4 for the length, 4 for
    // the type and 4 for the CRC.
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | std::size_t(png[at + 3]);
    // The chunk is copied before it is erased, since erasing moves everything behind it. It
    // travels with its CRC, which stays right because type and data do not change.
    const std::vector<std::uint8_t> chunk(png.begin() + std::ptrdiff_t(at), png.begin() + std::ptrdiff_t(at + 12 + length));
    png.erase(png.begin() + std::ptrdiff_t(at), png.begin() + std::ptrdiff_t(at + 12 + length));
    // The last 12 bytes are IEND, which must stay last, so the chunk goes right in front of it.
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

TEST_F(ListFile, KeysBehindTheImageDataRead) {
    cCRVNImageList il;
    MakeListOf(il, 32, kRoundTrips[2].images);
    ASSERT_TRUE(il.SaveToFile(path_));
    const std::vector<std::uint8_t> moved = KeysMovedBehindTheImageData(ReadBytes(path_));
    // This makes sure that the move took place; otherwise the test would pass on a file in its
    // usual order.
    ASSERT_GT(ChunkAt(moved, kKeysChunk), ChunkAt(moved, "IDAT"));
    WriteBytes(path_, moved);
    cCRVNImageList back;
    MakeListOf(back, 32, {});
    ASSERT_TRUE(back.AddFromListFile(path_)) << platform::LastErrorText();
    EXPECT_EQ(StateOf(back), StateOf(il));
}

// Pillow saves the picture again in its own way (its filters, its deflate, its own
// compressed text); the file reads as it is and with the chunk moved behind the image data.
TEST_F(ListFile, AFileSavedAgainByPillowReads) {
    const char* python = "/usr/bin/python3";
    if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no Python with Pillow at " << python;
    cCRVNImageList il;
    // The keys with escapes, control characters and broken UTF-8 are used because Pillow decodes
    // the text and encodes it again, which could alter them.
    MakeListOf(il, 24, kRoundTrips[1].images);  // keys with escapes and non-ASCII text
    ASSERT_TRUE(il.SaveToFile(path_));
    const std::string script = TempPath("resave.py"), resaved = TempPath("resaved.png");
    {
        std::ofstream out(script);
        // Text is not carried over by itself when Pillow saves, so the script copies each entry
        // into a new PngInfo. zip=True has it compressed by Pillow, and load() reads the whole
        // picture before the text is asked for.
        out << "import sys\n"
               "from PIL import Image, PngImagePlugin\n"
               "im = Image.open(sys.argv[1]); im.load()\n"
               "info = PngImagePlugin.PngInfo()\n"
               "for k, v in im.text.items():\n"
               "    info.add_itxt(k, v, zip=True)\n"
               "im.save(sys.argv[2], pnginfo=info)\n";
    }
    ASSERT_EQ(std::system((std::string(python) + " '" + script + "' '" + path_ + "' '" + resaved + "'").c_str()), 0);
    const std::vector<std::uint8_t> bytes = ReadBytes(resaved);
    // If the bytes were equal, the rest would only read our own file once more.
    EXPECT_NE(bytes, ReadBytes(path_)) << "saved again in Pillow's own way";
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "keys moved behind the image data" : "as Pillow saved it");
        // The second round starts again from the bytes Pillow wrote, held in memory, and replaces
        // the file on disk.
        if (moved) WriteBytes(resaved, KeysMovedBehindTheImageData(bytes));
        cCRVNImageList back;
        MakeListOf(back, 24, {});
        EXPECT_TRUE(back.AddFromListFile(resaved)) << platform::LastErrorText();
        EXPECT_EQ(StateOf(back), StateOf(il));
    }
    std::filesystem::remove(script);
    std::filesystem::remove(resaved);
}

// ---- the forms the writer chooses ----------------------------------------------------------------

std::uint8_t BitDepthOf(const std::vector<std::uint8_t>& png) { return png[24]; }
// The header's data starts at byte 16, after the signature of 8, the length and the type. Width
// and height take 8 bytes, so the bit depth is at 24 and the colour type at 25: 2 is RGB, 3 a
// palette, 6 RGBA.
std::uint8_t ColourTypeOf(const std::vector<std::uint8_t>& png) { return png[25]; }

// The filter byte of each row of a picture of one IDAT chunk, `rowBytes` wide.
std::vector<int> FiltersOf(const std::vector<std::uint8_t>& png, std::size_t rowBytes, int height) {
    const std::size_t at = ChunkAt(png, "IDAT");
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | std::size_t(png[at + 3]);
    // In the inflated data each row is led by one byte that names its filter. Ten rows of 13 RGB
    // pixels therefore take 10 * (39 + 1) = 400 bytes.
    std::vector<std::uint8_t> raw(std::size_t(height) * (rowBytes + 1));
    uLongf size = uLongf(raw.size());
    // Any other size means a wrong row width or image data split over several chunks. The empty
    // result then fails the caller's search for each filter.
    if (uncompress(raw.data(), &size, &png[at + 8], uLong(length)) != Z_OK || size != raw.size()) return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y) filters.push_back(raw[std::size_t(y) * (rowBytes + 1)]);
    return filters;
}

// a is the byte to the left, b the one above and c the one above left; the result is whichever is
// nearest to a + b - c, with ties going to a, then b. For 10, 20 and 12 the target is 18 and the
// distances are 8, 2 and 6, so b is chosen.
std::uint8_t PaethOf(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Bands of two rows, each band made so that one filter (none, up, average, Paeth, sub, in
// that order) leaves nothing, or next to nothing, of it: `bpp` bytes a pixel (3: opaque
// RGB, 4: RGBA), as bgra words.
std::vector<std::uint32_t> FilterBands(int width, std::size_t bpp) {
    const std::size_t n = std::size_t(width) * bpp;
    std::vector<std::vector<std::uint8_t>> rows;
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes in every run, so the filters chosen do not vary. The byte
    // is taken from the upper half because the low bits of such a generator repeat after a few
    // steps.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, std::uint8_t(seed >> 16); };
    for (const int filter : {0, 2, 3, 4, 1}) {
        for (int r = 0; r < 2; ++r) {
            // The row above the first counts as zeros, as PNG defines it, and every later row is
            // built on the finished one before it, across the bands too.
            const std::vector<std::uint8_t> up = rows.empty() ? std::vector<std::uint8_t>(n, 0) : rows.back();
            std::vector<std::uint8_t> row(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Left of the first pixel there is nothing, which also counts as 0. The distance
                // is a whole pixel, bpp bytes, so red is compared with red.
                const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
                const std::uint8_t small[3] = {0, 1, 255};
                switch (filter) {
                // 255 stands for -1 here, so these bytes are as small as they can be, and taking a
                // neighbour away tends to enlarge them: 1 - 255 gives 2.
                case 0: row[i] = small[next() % 3]; break;
                // The first pixel is random and the rest of the row repeats it, so the difference
                // to the left is 0 everywhere else. The average and Paeth bands below start their
                // rows the same way.
                case 1: row[i] = i < bpp ? next() : std::uint8_t(a); break;
                case 2: row[i] = std::uint8_t(b); break;
                // The half is rounded down as the average filter does it; rounding up would leave
                // a 1 wherever a + b is odd.
                case 3: row[i] = i < bpp ? next() : std::uint8_t((a + b) >> 1); break;
                default: row[i] = i < bpp ? next() : PaethOf(a, b, c); break;
                }
            }
            rows.push_back(std::move(row));
        }
    }
    // A row holds red, green and blue in the file's order, so its first byte goes to the word's
    // red. With 3 bytes a pixel there is no alpha and 0xFF is put in.
    std::vector<std::uint32_t> px;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < n; i += bpp)
            px.push_back((bpp == 4 ? std::uint32_t(row[i + 3]) : 0xFFu) << 24 | std::uint32_t(row[i]) << 16 |
                         std::uint32_t(row[i + 1]) << 8 | row[i + 2]);
    return px;
}

// Every ninth of the first `count` pixels transparent.
std::vector<std::uint32_t> Masked(std::vector<std::uint32_t> px, std::size_t count) {
    // The word 0 is transparent black. Rows past `count` stay opaque, so the bands of the later
    // filters are not disturbed.
    for (std::size_t i = 0; i < count; i += 9) px[i] = 0;
    return px;
}

// `colours` distinct pixels in turn, the first transparent black where `transparent`,
// then opaque ones from black up, every other with alpha 0x80 where `soft`.
std::vector<std::uint32_t> Colours(int count, int colours, bool transparent, bool soft) {
    std::vector<std::uint32_t> px;
    for (int i = 0; i < count; ++i) {
        const auto c = std::uint32_t(i % colours);
        // The factor is odd, so cutting the product to 24 bits never makes two colours equal. With
        // `transparent` set, colour 1 is opaque black, which keeps black from serving as the key
        // for the transparent pixels.
        const std::uint32_t rgb = (c - std::uint32_t(transparent)) * 0x010203u & 0xFFFFFFu;
        if (transparent && c == 0) px.push_back(0);
        else px.push_back((soft && c % 2 ? 0x80000000u : 0xFF000000u) | rgb);
    }
    return px;
}

// Each file read by Pillow, where it is installed (in one run), holds its bgra pixels.
void ExpectPillowReads(const std::vector<std::pair<std::string, std::vector<std::uint32_t>>>& files) {
    const std::string python = "/usr/bin/python3";
    const bool pillow = std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
    // All files go to a single run, because starting Python for each would be slow. It prints one
    // line a file in argument order, which is the order the loop below reads them in.
    std::string command = python + " -c \"import sys; from PIL import Image; "
                                   "[print(' '.join('%02x%02x%02x%02x' % p for p in Image.open(f).convert('RGBA').getdata())) "
                                   "for f in sys.argv[1:]]\"";
    for (const auto& file : files) command += " '" + file.first + "'";
    const std::string out = TempPath("pillow-forms.txt");
    command += " > '" + out + "'";
    EXPECT_TRUE(!pillow || std::system(command.c_str()) == 0) << command;
    std::ifstream in(out);
    for (const auto& [path, bgra] : files) {
        std::string want, line;
        for (const std::uint32_t p : bgra) {
            char hex[10];
            // Pillow prints red, green, blue and alpha, so the alpha in the word's top byte comes
            // last. Each pixel has a blank in front, which is why the line is compared with one
            // added.
            std::snprintf(hex, sizeof hex, " %02x%02x%02x%02x", p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF, p >> 24);
            want += hex;
        }
        // Without Pillow the output is never read and the else branch passes; with it, a line that
        // is not there is a failure. The files are removed either way.
        if (pillow && std::getline(in, line)) EXPECT_EQ(" " + line, want) << "Pillow, " << path;
        else EXPECT_FALSE(pillow) << "Pillow read nothing of " << path;
        std::filesystem::remove(path);
    }
    std::filesystem::remove(out);
}

// Every form the writer may choose reads back as the pixels it was given, by our reader
// and by Qt's and Pillow's where the tests have them: palettes of each index size, with and without
// alpha entries; RGB with a colour key, whose transparent pixels come back in the key's
// colour (with alpha 0, and the key a colour no opaque pixel has); RGB without one;
// RGBA. The rows of RGB and RGBA take each of the five filters where it leaves least.
TEST_F(ListFile, EachFormTheWriterChoosesReadsBackAsItsPixels) {
    // A row of 13 one-bit indices takes 2 bytes with 3 bits unused, and one of 4-bit indices takes
    // 6.5 bytes rounded up to 7, so the filling at a row's end is tried.
    constexpr int kWidth = 13;  // no whole number of bytes of packed indices a row
    // The two differ only in the third switch: with it on, four colours become a palette (type 3),
    // with it off the same pixels become RGB with a key (type 2). The cases with default options
    // stay RGBA even for two colours.
    const platform::PngEncodeOptions reduce{7, true, true, true}, keyOnly{7, true, false, true};
    const struct {
        const char* name;
        int height;
        std::vector<std::uint32_t> px;
        platform::PngEncodeOptions options;
        int colourType, bitDepth;
        bool allFilters;
    } cases[] = {
        {"2 colours: 1-bit palette", 3, Colours(39, 2, true, false), reduce, 3, 1, false},
        {"4 colours: 2-bit palette", 3, Colours(39, 4, true, true), reduce, 3, 2, false},
        {"16 colours of soft alpha: 4-bit palette", 4, Colours(52, 16, false, true), reduce, 3, 4, false},
        {"256 opaque colours: 8-bit palette", 20, Colours(260, 256, false, false), reduce, 3, 8, false},
        {"257 colours, masked: RGB and a key", 20, Colours(260, 257, true, false), reduce, 2, 8, false},
        {"few colours without a palette: RGB and a key", 3, Colours(39, 4, true, false), keyOnly, 2, 8, false},
        {"opaque, the filters: RGB", 10, FilterBands(kWidth, 3), keyOnly, 2, 8, true},
        {"masked, the filters: RGB and a key", 10, Masked(FilterBands(kWidth, 3), 4 * kWidth), keyOnly, 2, 8, true},
        {"257 colours of soft alpha: RGBA", 20, Colours(260, 257, true, true), reduce, 6, 8, false},
        {"masked, as asked: RGBA", 3, Colours(39, 2, true, false), {}, 6, 8, false},
        {"the filters: RGBA", 10, FilterBands(kWidth, 4), {}, 6, 8, true},
    };
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> pillowFiles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pictures are counted by hand in the table, 13 x 3 = 39 and 13 x 20 = 260, and the
        // encoder gets only a pointer, so a wrong height would read past the pixels.
        ASSERT_EQ(c.px.size(), std::size_t(kWidth * c.height));
        const platform::Result<std::vector<std::uint8_t>> png =
            platform::EncodePng(kWidth, c.height, c.px.data(), {}, c.options);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(int(ColourTypeOf(*png)), c.colourType);
        EXPECT_EQ(int(BitDepthOf(*png)), c.bitDepth);
        if (c.allFilters) {
            // The filter bytes can be found only with the true row width: 39 bytes for RGB and 52
            // for RGBA.
            const std::size_t rowBytes = std::size_t(kWidth) * (c.colourType == 2 ? 3 : 4);
            const std::vector<int> filters = FiltersOf(*png, rowBytes, c.height);
            for (int f = 0; f < 5; ++f) EXPECT_NE(std::find(filters.begin(), filters.end(), f), filters.end()) << "filter " << f;
        }
        const platform::Result<platform::DecodedImage> back = platform::DecodePng(*png);
        ASSERT_TRUE(back) << back.error();
        std::vector<std::uint32_t> want = c.px;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (want[i] >> 24 == 0 && c.colourType == 2) {
                // A colour key cannot keep the black that a transparent pixel had, so the colour
                // read back is accepted here once these two checks hold.
                EXPECT_EQ(back->bgra[i] >> 24, 0u) << "transparent";
                // If an opaque pixel had the key's colour, it would turn transparent when read, so
                // the count must be 0.
                EXPECT_EQ(std::count(c.px.begin(), c.px.end(), back->bgra[i] | 0xFF000000u), 0) << "a key no pixel has";
                want[i] = back->bgra[i];
            }
        EXPECT_EQ(std::vector<std::uint32_t>(back->bgra.begin(), back->bgra.end()), want);
#ifdef CRVN_HAVE_QT
        QImage qt;
        ASSERT_TRUE(qt.loadFromData(png->data(), int(png->size()), "PNG"));
        qt = qt.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(qt.width(), kWidth);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(qt.pixel(x, y), want[std::size_t(y * kWidth + x)]) << "Qt, at " << x << ", " << y;
#endif
        // The case's place in the array names the file. Each needs its own, since all of them wait
        // on disk for the one Pillow run after the loop, which also deletes them.
        const std::string path = TempPath("form-" + std::to_string(&c - cases) + ".png");
        WriteBytes(path, *png);
        // The pixels kept are those with the key's colour filled in, because another reader sees
        // that colour too.
        pillowFiles.push_back({path, want});
    }
    ExpectPillowReads(pillowFiles);
}

// A list takes the smallest form that keeps its images: a palette for few colours, RGB
// and a key for masked images only (whose transparent pixels come back black, as the list
// keeps them), RGBA where an image has alpha; each comes back whole.
TEST_F(ListFile, ListsTakeTheSmallestFormThatKeepsTheirImages) {
    std::vector<ImageSpec> masked, withAlpha;
    // Each image has 15 pixels, 4 of them in the mask colour. 24 images bring 24 * 11 = 264
    // coloured pixels, enough to pass the 256 entries of a palette, while a 4-bit list keeps no
    // more than 16 colours of them.
    for (int i = 0; i < 24; ++i) {
        masked.push_back({Kind::Masked, "m" + std::to_string(i)});
        // Every other image has alpha, so one form must serve both kinds: the masked ones must not
        // come back as alpha images.
        withAlpha.push_back({i % 2 ? Kind::Alpha : Kind::Masked, "a" + std::to_string(i)});
    }
    const struct {
        const char* name;
        int depth;
        std::vector<ImageSpec> images;
        int colourType;
    } cases[] = {
        {"4-bit: palette", 4, masked, 3},
        {"24-bit, masked: RGB and a key", 24, masked, 2},
        {"32-bit, with alpha: RGBA", 32, withAlpha, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cCRVNImageList saved, loaded;
        MakeListOf(saved, c.depth, c.images);
        ASSERT_TRUE(saved.SaveToFile(path_));
        EXPECT_EQ(int(ColourTypeOf(ReadBytes(path_))), c.colourType);
        MakeListOf(loaded, c.depth, {});
        ASSERT_TRUE(loaded.AddFromListFile(path_)) << platform::LastErrorText();
        EXPECT_EQ(StateOf(loaded), StateOf(saved));
    }
}

// ---- what a save refuses, and why a save fails ---------------------------------------------------

// A writer writes no file that its reader refuses for its size: at the bound it writes,
// past it it refuses, with the size.
TEST_F(ListFile, NoFileLargerThanAReaderTakesIsWritten) {
    cCRVNImageList il;
    MakeListOf(il, 24, {{Kind::Masked, "a"}, {Kind::Alpha, std::string(5000, 'k')}});
    listfile::ListFile file;
    // ReadList works on the raw handle, which knows no keys, so they are passed beside it in list
    // order.
    ASSERT_TRUE(listfile::ReadList(il.hIml(), 24, {"a", std::string(5000, 'k')}, file));
    // The first encoding has no real limit and is made only to learn the size. The same content
    // then has to pass with exactly that many bytes and fail with one less.
    const platform::Result<std::vector<std::uint8_t>> unbounded = listfile::EncodeListFile(file, UINT64_MAX);
    ASSERT_TRUE(unbounded);
    const std::uint64_t size = unbounded->size();
    EXPECT_TRUE(listfile::EncodeListFile(file, size)) << "at the bound";
    const platform::Result<std::vector<std::uint8_t>> over = listfile::EncodeListFile(file, size - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.kind(), platform::Failure::TooLarge);
    // The failure carries the size the file would have had, not the bound it broke, so a message
    // can name it.
    EXPECT_EQ(over.failure().value, std::int64_t(size));
    EXPECT_EQ(listfile::kMaxFileBytes, std::uint64_t(256) << 20) << "the reader's bound";
}

// Both saves, SaveToFile and SavePicture, into `path`: each one's code and reason, and
// whether the file there kept what it held.
std::string SavesInto(cCRVNImageList& il, const std::string& path) {
    // Read before the first save. A path that is a folder or does not exist gives no bytes before
    // or after, and so counts as kept.
    const std::vector<std::uint8_t> before = ReadBytes(path);
    std::string out;
    const auto report = [&](const char* name, bool saved) {
        // The save runs while report's arguments are evaluated, so its error is read directly
        // after it, before another call can replace it.
        out += std::string(name) + ": " + (saved ? "saved" : std::to_string(GetLastError()) + " " + LastErrorText()) + "\n";
    };
    report("SaveToFile", il.SaveToFile(path));
    std::string why;
    report("SavePicture", SavePicture(il.ItemPicture(Variant(1)), path, &why));
    // SavePicture also returns its reason as text. It is added only when it differs from the last
    // error, so any mismatch shows as an extra line that Expected does not have.
    if (why != LastErrorText()) out += "SavePicture's message: " + why + "\n";
    out += ReadBytes(path) == before ? "file kept\n" : "file changed\n";
    return out;
}

// Both saves must fail with the same code and words and leave the file alone. Because everything
// is one text, a difference shows in full when the comparison fails.
std::string Expected(DWORD code, const std::string& why) {
    const std::string line = std::to_string(code) + " " + why + "\n";
    return "SaveToFile: " + line + "SavePicture: " + line + "file kept\n";
}

class SaveFailure : public ListFile {
protected:
    void SetUp() override {
        ListFile::SetUp();
        std::filesystem::create_directories(folder_);
        MakeListOf(list_, 24, {{Kind::Masked, "a"}, {Kind::Alpha, "b"}});
    }
    void TearDown() override {
        list_.Destroy();
        // A folder without write permission cannot be emptied, so the permission comes back before
        // remove_all.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder_);
        ListFile::TearDown();
    }
    const std::string folder_ = TempPath("saves");
    cCRVNImageList list_;
};

TEST_F(SaveFailure, EachCauseKeepsItsCodeAndReason) {
    const std::string missing = TempPath("no-such-folder");
    struct Case {
        const char* name;
        std::string path;
        std::string want;
    };
    std::vector<Case> cases = {
        {"a folder that is not there", missing + "/list.png",
         Expected(ERROR_PATH_NOT_FOUND, "cannot open the folder " + missing + ": No such file or directory")},
        {"a folder in the file's place", folder_, Expected(ERROR_ACCESS_DENIED, folder_ + " is a folder, not a file")},
        {"a name under a file", path_ + "/list.png",
         Expected(ERROR_PATH_NOT_FOUND, "cannot reach " + path_ + "/list.png: Not a directory")},
    };
    // path_ has to be a regular file before the loop runs. Only then does a name under it fail
    // with "Not a directory"; with nothing there the system would report that it does not exist.
    WriteBytes(path_, {1, 2, 3});
    // Root writes into a folder without write permission; a read-only file system stops it
    // (the test below).
    const std::string readOnly = folder_ + "/read-only";
    if (::geteuid() != 0) {
        std::filesystem::create_directories(readOnly);
        // The old file is saved while the folder can still be written, so "file kept" compares
        // real content and not two empty reads.
        ASSERT_TRUE(list_.SaveToFile(readOnly + "/list.png"));
        // Read and execute still let the process enter the folder and read the old file; what
        // fails is creating the temporary file.
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({"a read-only folder", readOnly + "/list.png",
                         Expected(ERROR_ACCESS_DENIED,
                                  "cannot create a temporary file in the folder " + readOnly + ": Permission denied")});
    } else {
        std::printf("[ NOTE ] a read-only folder is not checked as root, who writes into it\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavesInto(list_, c.path), c.want);
    }
    // TearDown restores only folder_ itself, so this folder needs its permission back here, or the
    // file inside it could not be removed.
    if (::geteuid() != 0) std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// `body` run in a child process in a mount namespace of its own, with a memory file system
// of `options` at `folder`; what it returns, or nullopt where the system lets no process
// mount one (no user namespaces, not root).
std::optional<std::string> InOwnFileSystem(const std::string& folder, const char* options,
                                           const std::function<std::string()>& body) {
    // The child has its own copy of memory, so the text it produces has to come back through a
    // pipe.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto put = [&](const std::string& text) { (void)!::write(fds[1], text.data(), text.size()); };
        // Both ids are read before the new user namespace exists. Inside it they have no mapping
        // yet and would read as the system's placeholder id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // A user namespace lets an ordinary user mount. Where it is refused, the mount namespace
        // alone is tried, which works only with the rights of root.
        bool own = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (own) {
            // An unprivileged process may write gid_map only after setgroups is denied, so this
            // comes first. Each stream is a temporary that closes at its semicolon, which keeps
            // the three writes in order.
            std::ofstream("/proc/self/setgroups") << "deny";
            // The line maps a single id: 0 inside the namespace is the caller's own id outside, so
            // the child may mount but gains nothing outside.
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        } else {
            own = ::unshare(CLONE_NEWNS) == 0;
        }
        // Making every mount private first keeps the new file system from spreading to the
        // namespace the tests run in.
        if (!own || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", folder.c_str(), "tmpfs", 0, options) != 0) {
            // The exclamation mark tells the parent that the text is a reason and not the body's
            // result. _exit, here and after the body, keeps the child from running the test
            // program's own cleanup a second time.
            put(std::string("!") + std::strerror(errno));
            ::_exit(1);
        }
        put(body());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    // The loop ends when no one holds the writing end any more, which is why the parent has closed
    // its own copy. It reads before it waits, since a child with more text than the pipe holds
    // would otherwise never finish.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || out.starts_with('!')) {
        // The mark is skipped when printing; with no text at all, as when fork failed, there is
        // nothing to skip.
        std::printf("[ NOTE ] no file system of its own: %s\n", out.c_str() + (out.empty() ? 0 : 1));
        return std::nullopt;
    }
    return out;
}

TEST_F(SaveFailure, AFullOrReadOnlyFileSystemKeepsItsCodeAndReason) {
    const std::string file = folder_ + "/list.png";
    // The old file is saved, then the file system filled up (or made read-only) under it.
    const std::optional<std::string> full = InOwnFileSystem(folder_, "size=256k", [&] {
        // The body runs in the child, where a failed assertion would not reach the parent, so
        // trouble is returned as text and shows up in the comparison.
        if (!list_.SaveToFile(file)) return "the old file was not saved: " + LastErrorText() + "\n";
        std::ofstream filler(folder_ + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // 1024 blocks of 4096 bytes are 4 MiB, far more than the 256 KiB there are, so the loop
        // ends at the first write that fails. Flushing each block makes that failure show at once
        // instead of leaving the data in the stream's buffer.
        for (int i = 0; i < 1024 && filler.write(block.data(), std::streamsize(block.size())).flush(); ++i) {
        }
        return SavesInto(list_, file);
    });
    // Only the first run may skip. Once it has worked, the second one can mount as well, so there
    // a missing result is a failure.
    if (!full) GTEST_SKIP() << "the system lets this process mount no file system";
    // The full disk is noticed while the new content is written to a file of its own, so the old
    // list.png is still whole.
    EXPECT_EQ(*full, Expected(ERROR_DISK_FULL, "cannot write the new content of " + file + " in the folder " +
                                                   folder_ + ": No space left on device"));
    // This run gets a new, empty file system; the filler vanished with the first child's
    // namespace.
    const std::optional<std::string> readOnly = InOwnFileSystem(folder_, "size=256k", [&] {
        if (!list_.SaveToFile(file)) return "the old file was not saved: " + LastErrorText() + "\n";
        // The remount changes the same file system in place, so the old file stays readable for
        // the comparison while nothing can be written.
        if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("no read-only remount: ") + std::strerror(errno) + "\n";
        return SavesInto(list_, file);
    });
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(*readOnly, Expected(ERROR_ACCESS_DENIED, "cannot write " + file + ": Read-only file system"));
}

}  // namespace
}  // namespace ilt

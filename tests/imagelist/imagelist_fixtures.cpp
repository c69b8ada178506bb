/*
 * Builds small solid-colour bitmaps, feeds them to an image list and reads the list back as text,
 * so a test can compare strings instead of pixels. A letter becomes a colour in LetterColour, a
 * strip in LetterStrip and list images through AddLetters; Letters draws the images and maps the
 * colours back. ExpectOutcome joins that reading with the keys and with an error caught earlier by
 * RaisedBy. ImageListTest brackets a test with counts of live platform objects and pictures.
 */
#include "imagelist_fixtures.h"

#include <corvane/platform/app.h>
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/runtime_error.h>

using namespace platform;

namespace ilt {

namespace {

// COLORREF 0x00BBGGRR to the platform's bgra8888 word 0xAARRGGBB (opaque).
std::uint32_t BgraFromColorref(COLORREF c) {
    // Red and blue trade places: 0x00112233 has red 0x33 and blue 0x11, and becomes 0xFF332211.
    return 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) |
           GetBValue(c);
}

COLORREF ColorrefFromBgra(std::uint32_t p) {
    return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
}

}  // namespace

COLORREF LetterColour(char letter) {
    const int i = letter - 'A';
    // No channel wraps for 'A' to 'Z': 'A' gives (16, 200, 40) and 'Z', with i = 25, gives (241,
    // 25, 165). Red rises by 9 a letter, which keeps the colours distinct, and stays below 255, so
    // none equals white or the magenta mask.
    return RGB(BYTE(16 + 9 * i), BYTE(200 - 7 * i), BYTE(40 + 5 * i));
}

// The vector must hold width * height entries, since only its pointer is passed on, without a
// length.
HBITMAP BitmapOf(int width, int height, const std::vector<COLORREF>& pixels) {
    std::vector<std::uint32_t> bgra(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) bgra[i] = BgraFromColorref(pixels[i]);
    return platform::CreateBitmapFromBgra(width, height, 24, bgra.data());
}

HBITMAP LetterStrip(const std::string& letters, int cell) {
    const int width = static_cast<int>(letters.size()) * cell;
    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * cell);
    // With "AB" and a cell of 4 the rows are 8 wide: x 0 to 3 take 'A', x 4 to 7 take 'B'.
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = LetterColour(letters[x / cell]);
    return BitmapOf(width, cell, pixels);
}

void MakeList(cCRVNImageList& il, const std::string& letters,
              const std::vector<std::string>& keys) {
    il.IconSizeX(kCell);
    il.IconSizeY(kCell);
    il.ColourDepth(ILC_COLOR24);
    // A failed ASSERT returns from this function only; the calling test runs on unless it checks
    // for fatal failures.
    ASSERT_TRUE(il.Create());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const host::Variant key =
            i < keys.size() ? host::Variant(keys[i]) : host::Variant::Missing();
        ASSERT_TRUE(AddLetters(il, letters.substr(i, 1), key));
    }
}

bool AddLetters(cCRVNImageList& il, const std::string& letters, const host::Variant& vKey,
                const host::Variant& vKeyAfter) {
    struct Strip {
        HBITMAP h;
        ~Strip() { DeleteObject(h); }  // also when the add raises
    } strip{LetterStrip(letters)};
    return il.AddFromHandle(strip.h, IMAGE_BITMAP, vKey, kMagenta, vKeyAfter);
}

std::string Letters(HIMAGELIST list) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    std::string letters;
    const int count = ImageList_GetImageCount(list);
    for (int i = 0; i < count; ++i) {
        // A fresh white surface for each image keeps the previous drawing from showing through
        // masked pixels; a masked centre reads white and so gives '?'.
        const Surface surface(cx, cy);
        ImageList_Draw(list, i, surface.dc(), 0, 0, ILD_TRANSPARENT);
        const COLORREF c = surface.Pixel(cx / 2, cy / 2);
        char found = '?';
        for (char l = 'A'; l <= 'Z'; ++l)
            if (LetterColour(l) == c) found = l;
        letters += found;
    }
    return letters;
}

std::string Letters(const cCRVNImageList& il) { return Letters(il.hIml()); }

// ItemKey counts from 1 and raises error 9 for an image beyond a short key table; that error
// leaves this function uncaught.
std::vector<std::string> Keys(const cCRVNImageList& il) {
    std::vector<std::string> keys;
    for (std::int32_t i = 1; i <= il.ImageCount(); ++i) keys.push_back(il.ItemKey(i).AsString());
    return keys;
}

Surface::Surface(int width, int height, COLORREF fill)
    : dc_(platform::CreateSurfaceDC(width, height)), width_(width), height_(height) {
    const HBRUSH brush = CreateSolidBrush(fill);
    const RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
}

Surface::~Surface() { DeleteDC(dc_); }

COLORREF Surface::Pixel(int x, int y) const { return GetPixel(dc_, x, y); }

std::vector<COLORREF> Surface::Pixels() const {
    platform::BitmapPixels read;
    platform::ReadBitmap(platform::SelectedBitmap(dc_), read);
    std::vector<COLORREF> out(read.bgra.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ColorrefFromBgra(read.bgra[i]);
    return out;
}

FakePictureBox::FakePictureBox(int width, int height, const std::vector<COLORREF>& pixels)
    : bmp_(BitmapOf(width, height, pixels)) {
    const HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    dc_ = CreateCompatibleDC(screen);
    DeleteDC(screen);
    // The previous bitmap is kept because the destructor must select it back before deleting bmp_:
    // GDI does not delete a bitmap that is still selected into a context.
    old_ = SelectObject(dc_, bmp_);
}

FakePictureBox::~FakePictureBox() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
}

std::ostream& operator<<(std::ostream& os, const Raised& r) {
    if (r.number == 0) return os << "no error";
    return os << "error " << r.number << " from \"" << r.source << "\"";
}

Raised RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const host::RuntimeError& e) {
        return {e.Number(), e.Source()};
    }
    return {};
}

// HostError(9) has the same number but an empty source, so comparing both fields tells the two
// errors apart.
Raised NoSuchImage() { return {9, host::AppExeName() + ".crvnImageList"}; }

void ExpectOutcome(const cCRVNImageList& il, const Raised& raised, const Outcome& expected,
                   const char* name) {
    EXPECT_EQ(raised, expected.raised) << name;
    EXPECT_EQ(Letters(il), expected.letters) << name;
    EXPECT_EQ(Keys(il), expected.keys) << name;
}

void ImageListTest::SetUp() {
    // An error number left by an earlier test could otherwise pass for one set by this test.
    host::Err().Clear();
    objects_ = platform::LiveObjectsTotal();
    pictures_ = platform::LivePictures();
}

void ImageListTest::TearDown() {
    // Locals of the test body are already destroyed here, but members of a derived fixture are not
    // and would still count.
    EXPECT_EQ(platform::LiveObjectsTotal(), objects_) << "platform objects left behind";
    EXPECT_EQ(platform::LivePictures(), pictures_) << "pictures left behind";
}

}  // namespace ilt

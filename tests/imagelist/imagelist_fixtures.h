// Helpers for the image list tests: small solid-colour strips whose images are named by a
// letter, reading a list back as its letters and keys, catching run-time errors, and a test
// base that fails when a test leaves a platform object or a picture behind.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ilt {

constexpr int kCell = 4;                    // image size of the letter lists
constexpr platform::COLORREF kMagenta = 0x00FF00FFu;  // mask colour no letter uses
constexpr platform::COLORREF kCyan = 0x00FFFF00u;     // COLORREF of cyan (blue and green)
constexpr platform::COLORREF kWhite = 0x00FFFFFFu;

// The COLORREF of the solid image that stands for a letter; distinct for 'A'..'Z'.
platform::COLORREF LetterColour(char letter);

// A 24-bit bitmap of cells side by side, one a letter, each filled with its letter's colour.
platform::HBITMAP LetterStrip(const std::string& letters, int cell = kCell);
// A 24-bit bitmap from COLORREF pixels, rows top-down.
platform::HBITMAP BitmapOf(int width, int height, const std::vector<platform::COLORREF>& pixels);

// A list of kCell x kCell 24-bit images; with letters, each added as one image with its
// key (keys[i], or none when keys is shorter).
void MakeList(cCRVNImageList& il, const std::string& letters = {},
              const std::vector<std::string>& keys = {});
// Adds a strip of letters as one bitmap through AddFromHandle with the magenta mask.
bool AddLetters(cCRVNImageList& il, const std::string& letters,
                const platform::host::Variant& vKey = platform::host::Variant::Missing(),
                const platform::host::Variant& vKeyAfter = platform::host::Variant::Missing());

// The letters of the list's images in order ('?' for a colour that is no letter), read by
// drawing each image of `list` onto white.
std::string Letters(platform::HIMAGELIST list);
std::string Letters(const cCRVNImageList& il);
// The keys of images 1..ImageCount, read through ItemKey.
std::vector<std::string> Keys(const cCRVNImageList& il);

// A memory surface of the screen's format, filled with one colour; freed with the object.
class Surface {
public:
    Surface(int width, int height, platform::COLORREF fill = kWhite);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    platform::HDC dc() const { return dc_; }
    platform::COLORREF Pixel(int x, int y) const;
    std::vector<platform::COLORREF> Pixels() const;  // rows top-down
    int width() const { return width_; }
    int height() const { return height_; }

private:
    platform::HDC dc_;
    int width_;
    int height_;
};

// A picture control: its own context, with the bitmap it shows (made from COLORREF
// pixels, rows top-down) selected into it; frees both.
class FakePictureBox : public imagelist::PictureControl {
public:
    FakePictureBox(int width, int height, const std::vector<platform::COLORREF>& pixels);
    ~FakePictureBox();
    FakePictureBox(const FakePictureBox&) = delete;
    FakePictureBox& operator=(const FakePictureBox&) = delete;
    platform::HDC hDC() const override { return dc_; }
    platform::HANDLE32 PictureHandle() const override { return bmp_; }

private:
    platform::HBITMAP bmp_;
    platform::HDC dc_ = 0;
    platform::HGDIOBJ old_ = 0;
};

// The run-time error a call raised: number 0 when it raised none.
struct Raised {
    std::int32_t number = 0;
    std::string source;
    bool operator==(const Raised&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Raised& r);
Raised RaisedBy(const std::function<void()>& call);
Raised NoSuchImage();                   // 9 with the class's source text
inline Raised HostError(std::int32_t n) { return {n, ""}; }
inline Raised Nothing() { return {}; }

// What a change should leave: the error it raised, the list's letters and its keys.
struct Outcome {
    Raised raised;
    const char* letters;
    std::vector<std::string> keys;
};
void ExpectOutcome(const cCRVNImageList& il, const Raised& raised, const Outcome& expected,
                   const char* name);

// Fails a test that leaves a platform object or a picture object alive.
class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::uint64_t objects_ = 0;
    std::uint64_t pictures_ = 0;
};

}  // namespace ilt

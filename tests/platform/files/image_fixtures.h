// Helpers for the tests of loading, pictures and saving: a temporary folder, reading an
// icon's pictures back, and making icons from plain pixels.
#pragma once

#include <corvane/platform/gdi.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct IconPixels {
    int width = 0;
    int height = 0;
    bool cursor = false;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> rgb;   // 0x00RRGGBB
    std::vector<std::uint8_t> mask;   // 1 = transparent
};
// False for a handle that is no icon or cursor; the bitmaps it reads are freed again.
bool ReadIcon(platform::HICON icon, IconPixels& out);
// The words of an icon's colour bitmap as drawn (0xAARRGGBB, alpha kept, top-down); empty
// for a handle that is no icon or cursor. The bitmaps it reads are freed again.
platform::BitmapPixels IconColourWords(platform::HICON icon);

// An icon (or cursor) of 24-bit colour and a mask, both width * height, top-down.
platform::HICON MakeIcon(int width, int height, const std::vector<std::uint32_t>& rgb,
               const std::vector<std::uint8_t>& mask, bool cursor = false, int hotX = 0,
               int hotY = 0);

// A picture of w x h with a pattern in every channel and every third pixel transparent
// (transparent pixels black, as icons keep them).
void IconPattern(int width, int height, std::vector<std::uint32_t>& rgb,
                 std::vector<std::uint8_t>& mask);

// A 20-byte description of an icon (PICTYPE_ICON) or bitmap (PICTYPE_BITMAP) handle.
platform::PICTDESC DescOf(platform::UINT picType, platform::HANDLE32 handle);
// A picture made from DescOf; an empty reference when creation fails (the test fails too).
platform::PictureRef PictureOf(platform::UINT picType, platform::HANDLE32 handle, platform::BOOL own = -1);

}  // namespace platform

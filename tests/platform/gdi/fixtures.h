// Small helpers for the graphics tests: pictures from text, and a memory context holding
// a bitmap.
#pragma once

#include <corvane/platform/gdi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gdi_test {

// A picture drawn in letters, one string a row; `colours` maps each letter to bgra8888.
inline std::vector<std::uint32_t> LetterPixels(const std::vector<std::string>& rows,
                                          const std::map<char, std::uint32_t>& colours) {
    std::vector<std::uint32_t> out;
    for (const auto& row : rows)
        for (char c : row) out.push_back(colours.at(c));
    return out;
}

inline platform::HBITMAP BitmapOf(const std::vector<std::string>& rows,
                        const std::map<char, std::uint32_t>& colours, int bpp = 24) {
    return platform::CreateBitmapFromBgra(int(rows[0].size()), int(rows.size()), bpp,
                                          LetterPixels(rows, colours).data());
}

inline std::vector<std::uint32_t> PixelsOf(platform::HBITMAP bitmap) {
    platform::BitmapPixels px;
    platform::ReadBitmap(bitmap, px);
    return px.bgra;
}

// A memory context with a new bitmap of the given size and depth filled with `fill`;
// frees both.
struct Canvas {
    platform::HDC dc = 0;
    platform::HBITMAP bitmap = 0;
    platform::HGDIOBJ old = 0;
    int width = 0;
    Canvas(int w, int h, int bpp = 32, std::uint32_t fill = 0) : width(w) {
        std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h), fill);
        bitmap = platform::CreateBitmapFromBgra(w, h, bpp, px.data());
        dc = platform::CreateCompatibleDC(0);
        old = platform::SelectObject(dc, bitmap);
    }
    ~Canvas() {
        platform::SelectObject(dc, old);
        platform::DeleteDC(dc);
        platform::DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    std::vector<std::uint32_t> Pixels() const { return PixelsOf(bitmap); }
    std::uint32_t At(int x, int y) const { return Pixels()[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

}  // namespace gdi_test

// The tester window's own drawing surface: a memory device context of the screen's format
// and the window's client size, made once and kept for the window's life, so that what
// the handlers draw stays until the next clear however often the window is repainted.
// Also turns pictures into pixels for showing them. Knows no window toolkit.
#pragma once

#include <corvane/platform/gdi.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/wintypes.h>

namespace tester {

class WindowSurface {
public:
    WindowSurface(int width, int height);  // a surface of 0 x 0 on a bad size
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    platform::HDC hDC() const { return m_hDC; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // A new surface of another size in place of this one, its context a new one; what the
    // old one held is gone. False, and the surface as it was, when it cannot be made.
    bool Remake(int width, int height);

    // Fills the whole surface; a colour that does not translate leaves it unchanged.
    void Fill(platform::OLE_COLOR colour);
    bool Read(platform::BitmapPixels& out) const;

private:
    platform::HDC m_hDC = 0;
    int m_Width = 0;
    int m_Height = 0;
};

// Fills a whole device context with a colour (system colours translated); false when the
// colour does not translate or nothing could be filled.
bool FillWithColour(platform::HDC hdc, int width, int height, platform::OLE_COLOR colour);

// The picture drawn at its own size on a background colour, as a picture box shows it.
// False (and `out` empty) without a picture or when it cannot be drawn.
bool RenderPicture(const platform::PictureRef& picture, platform::OLE_COLOR background,
                   platform::BitmapPixels& out);

}  // namespace tester

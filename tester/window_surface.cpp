/*
 * Owns a memory device context with its size, and draws solid colours and pictures into it. A
 * surface whose context could not be made keeps handle 0 and size 0 x 0, so RenderPicture tests
 * hDC() before it draws. RenderPicture takes the whole path on a temporary surface: create, fill
 * the background, render over it, read the pixels back.
 */
#include "tester/window_surface.h"

#include <corvane/platform/screen.h>

using namespace platform;

namespace tester {

WindowSurface::WindowSurface(int width, int height) {
    m_hDC = platform::CreateSurfaceDC(width, height);
    if (m_hDC) {
        m_Width = width;
        m_Height = height;
    }
}

WindowSurface::~WindowSurface() {
    if (m_hDC) DeleteDC(m_hDC);
}

bool WindowSurface::Remake(int width, int height) {
    // Made before the old context is deleted, so a failure leaves handle and size untouched. After
    // success, a handle fetched earlier from hDC() is no longer valid.
    const HDC made = platform::CreateSurfaceDC(width, height);
    if (!made) return false;
    if (m_hDC) DeleteDC(m_hDC);
    m_hDC = made;
    m_Width = width;
    m_Height = height;
    return true;
}

void WindowSurface::Fill(OLE_COLOR colour) { FillWithColour(m_hDC, m_Width, m_Height, colour); }

bool WindowSurface::Read(platform::BitmapPixels& out) const {
    return platform::ReadBitmap(platform::SelectedBitmap(m_hDC), out);
}

bool FillWithColour(HDC hdc, int width, int height, OLE_COLOR colour) {
    COLORREF rgb = 0;
    if (OleTranslateColor(colour, 0, &rgb) != S_OK) return false;
    const HBRUSH brush = CreateSolidBrush(rgb);
    if (!brush) return false;
    const RECT all{0, 0, width, height};
    const bool filled = FillRect(hdc, &all, brush) != 0;
    DeleteObject(brush);
    return filled;
}

bool RenderPicture(const platform::PictureRef& picture, OLE_COLOR background,
                   platform::BitmapPixels& out) {
    // Cleared first, so the early returns below leave no older pixels in out.
    out = {};
    const int width = picture ? picture.Width() : 0;
    const int height = picture ? picture.Height() : 0;
    if (width <= 0 || height <= 0) return false;
    WindowSurface canvas(width, height);
    if (!canvas.hDC()) return false;
    canvas.Fill(background);
    if (picture->Render(canvas.hDC(), 0, 0, width, height) != S_OK) return false;
    return canvas.Read(out);
}

}  // namespace tester

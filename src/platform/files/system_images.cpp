/*
 * Paints the predefined icons and the arrow cursor in code, pixel by pixel. DrawSystemImage
 * settles the type and ID first, then wraps the caller's image in a Canvas, which resets it to a
 * blank picture, and one drawing function paints on that. Every shape ends in Canvas::Set, and
 * later shapes cover earlier ones, so backgrounds are drawn first.
 */
#include "platform/files/system_images.h"

#include <cstring>

namespace platform {

namespace {

constexpr int kSide = 32;

class Canvas {
public:
    explicit Canvas(DecodedImage& img) : img_(img) {
        img.width = img.height = kSide;
        img.bitsPerPixel = 32;
        img.hasAlpha = true;
        // Starts fully transparent, with alpha 0 and mask 1; Set changes both together, so they
        // agree on each pixel.
        img.bgra.assign(kSide * kSide, 0);
        img.mask.assign(kSide * kSide, 1);
        img.palette.clear();
    }
    void Set(int x, int y, std::uint32_t rgb) {
        // Points outside are dropped, which keeps the index below inside both arrays.
        if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
        img_.bgra[std::size_t(y) * kSide + x] = 0xFF000000u | rgb;
        img_.mask[std::size_t(y) * kSide + x] = 0;
    }
    void Rect(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
        // The right and bottom edges are exclusive: Rect(15, 10, 17, 22) fills columns 15 and 16,
        // rows 10 to 21.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Set(x, y, rgb);
    }
    // A disc with a darker rim, filling the picture.
    void Disc(std::uint32_t fill, std::uint32_t rim) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The centre lies between pixels 15 and 16, so the disc is symmetric. In row 15, x
                // = 0 gives 240.5 and stays outside, x = 2 gives 182.5 and is rim, x = 3 gives
                // 156.5 and is fill.
                const double dx = x - 15.5, dy = y - 15.5, d2 = dx * dx + dy * dy;
                if (d2 <= 15.0 * 15.0) Set(x, y, d2 >= 13.5 * 13.5 ? rim : fill);
            }
    }
    // Rows of a pattern: '#' is ink, '.' is fill, anything else is left alone; each cell
    // is scale x scale pixels, the top left at (x, y).
    void Pattern(const char* const* rows, int count, int x, int y, int scale, std::uint32_t ink,
                 std::uint32_t fill = 0) {
        // A row ends at its terminating null, so rows may differ in length.
        for (int r = 0; r < count; ++r)
            for (int c = 0; rows[r][c]; ++c) {
                const char ch = rows[r][c];
                if (ch != '#' && ch != '.') continue;
                Rect(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale,
                     ch == '#' ? ink : fill);
            }
    }

private:
    DecodedImage& img_;
};

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

void Application(Canvas& c) {
    c.Rect(1, 3, 31, 29, kBlack);          // frame
    c.Rect(2, 4, 30, 28, kWhite);          // client area
    c.Rect(2, 4, 30, 9, 0x1F3F9F);         // title bar
    c.Rect(26, 5, 29, 8, 0xC0C0C0);        // close box
}

void ErrorSign(Canvas& c) {
    c.Disc(0xD02020, 0x801010);
    for (int i = 0; i < 14; ++i)  // a thick white X
        for (int t = -1; t <= 1; ++t) {
            c.Set(9 + i + t, 9 + i, kWhite);
            c.Set(22 - i + t, 9 + i, kWhite);
        }
}

void Question(Canvas& c) {
    static const char* const glyph[] = {
        " ### ", "#   #", "    #", "   # ", "  #  ", "  #  ", "     ", "  #  ",
    };
    c.Disc(0x2050C0, 0x103070);
    // 5 x 8 cells at scale 2 cover 10 x 16 pixels, x 11 to 20 and y 8 to 23, centred on the disc.
    c.Pattern(glyph, 8, 11, 8, 2, kWhite);
}

void Information(Canvas& c) {
    static const char* const glyph[] = {"#", " ", "#", "#", "#", "#", "#"};
    c.Disc(0x2050C0, 0x103070);
    c.Pattern(glyph, 7, 14, 7, 3, kWhite);
    c.Pattern(glyph, 1, 14, 7, 3, kWhite);
}

void Warning(Canvas& c) {
    for (int y = 2; y < 30; ++y) {  // a triangle, apex at the top, with a black rim
        // Integer division widens the triangle by a pixel on each side every second row: x 15 to
        // 16 at y = 2, x 2 to 29 at y = 29.
        const int half = (y - 2) / 2 + 1;
        for (int x = 16 - half; x < 16 + half; ++x) {
            const bool rim = y == 29 || x == 16 - half || x == 15 + half;
            c.Set(x, y, rim ? kBlack : 0xF0C000);
        }
    }
    c.Rect(15, 10, 17, 22, kBlack);
    c.Rect(15, 24, 17, 26, kBlack);
}

void Arrow(Canvas& c) {
    static const char* const arrow[] = {
        "#",           "##",          "#.#",         "#..#",        "#...#",
        "#....#",      "#.....#",     "#......#",    "#.......#",   "#........#",
        "#.....#####", "#..#..#",     "#.# #..#",    "##  #..#",    "#    #..#",
        "     #..#",   "      #..#",  "      ##",
    };
    c.Pattern(arrow, 18, 0, 0, 1, kBlack, kWhite);
}

}  // namespace

bool DrawSystemImage(UINT type, UINT id, DecodedImage& out, int& hotX, int& hotY) {
    // Written before any check, so a refused pair changes the hot spot too, though not the image.
    hotX = hotY = kSide / 2;
    if (type == IMAGE_CURSOR) {
        if (id != IDC_ARROW) return false;
        Canvas c(out);
        Arrow(c);
        hotX = hotY = 0;
        return true;
    }
    if (type != IMAGE_ICON) return false;
    void (*draw)(Canvas&) = nullptr;
    switch (id) {
    case IDI_APPLICATION: draw = Application; break;
    case IDI_ERROR: draw = ErrorSign; break;
    case IDI_QUESTION: draw = Question; break;
    case IDI_WARNING: draw = Warning; break;
    case IDI_INFORMATION: draw = Information; break;
    default: return false;
    }
    Canvas c(out);
    draw(c);
    return true;
}

}  // namespace platform

// Draws the tester's pictures and writes them, byte for byte the same on every run:
//   bitmap101.bmp  640 x 24 toolbar strip, 24 bits per pixel
//   bitmap102.bmp  the same strip, 4 bits per pixel with the 16 VGA colours
//   corvane.ico    the 32 x 32, 16-colour window icon (766 bytes)
//   logo.gif       the 86 x 24 logo
//   256-1.bmp      a 384 x 24 strip, 8 bits per pixel, rich in 3-D greys
// Usage: make_resources <output folder>
//
// Shapes are built on a half-pixel integer grid (every coordinate doubled), so no
// floating-point rounding can make two compilers draw a different pixel.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Colours compare by value. PaletteIndex finds palette entries this way and IcoFile finds the
// transparent pixels, so a colour that is off by one in a single channel counts as a different
// colour.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The 16 standard VGA colours in palette order; entry 14 is the cyan background.
constexpr std::array<Rgb, 16> kVga = {{
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

// Each name is taken from the palette itself, so a picture drawn with these names can always be
// stored at 4 bits per pixel. Entry 13, magenta, has no name here.
constexpr Rgb kBlack = kVga[0], kMaroon = kVga[1], kGreen = kVga[2], kOlive = kVga[3],
              kNavy = kVga[4], kPurple = kVga[5], kTeal = kVga[6], kSilver = kVga[7],
              kGrey = kVga[8], kRed = kVga[9], kLime = kVga[10], kYellow = kVga[11],
              kBlue = kVga[12], kCyan = kVga[14], kWhite = kVga[15];
// The third 3-D grey (the light edge of raised surfaces) and a few softer colours; only
// the 256-colour strip uses them.
constexpr Rgb kLight{223, 223, 223};
// These channels are multiples of 51, so the colour cube in Palette256 contains them. They are not
// in kVga: a toolbar picture that used one would stop the run when the 4-bit strip is encoded.
constexpr Rgb kCream{255, 255, 204}, kBrown{153, 102, 51}, kSky{153, 204, 255},
              kOrange{255, 153, 0};

// Ends the run with status 1. Files saved earlier in main stay on disk. Being noreturn, it also
// lets PaletteIndex end without a return value.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "make_resources: %s\n", why.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------------------
// Pixels

class Canvas {
public:
    // Pixels are stored row by row from the top. The width is converted to size_t before the
    // multiplication, so the product is not computed in int.
    Canvas(int width, int height, Rgb fill)
        : width_(width), height_(height), px_(std::size_t(width) * height, fill) {}
    int width() const { return width_; }
    int height() const { return height_; }
    // Unchecked, unlike set: callers loop strictly within width() and height().
    Rgb at(int x, int y) const { return px_[std::size_t(y) * width_ + x]; }
    // A stray x would otherwise land in the neighbouring row, since (width, y) and (0, y + 1)
    // share an index.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) Fail("pixel outside the canvas");
        px_[std::size_t(y) * width_ + x] = c;
    }

private:
    int width_, height_;
    std::vector<Rgb> px_;
};

// One square picture inside a canvas; drawing outside the square is a fault of the picture.
class Cell {
public:
    // Keeps a reference, so the canvas must outlive the cell. The constructor does not check that
    // the square fits; pixels that fall off the canvas are caught by Canvas::set.
    Cell(Canvas& canvas, int left, int top, int size)
        : canvas_(canvas), left_(left), top_(top), size_(size) {}
    int size() const { return size_; }
    void px(int x, int y, Rgb c) {
        // The canvas check alone is not enough: x = 24 in the first toolbar cell is a valid canvas
        // pixel, but it belongs to the next picture.
        if (x < 0 || y < 0 || x >= size_ || y >= size_) Fail("pixel outside its picture");
        canvas_.set(left_ + x, top_ + y, c);
    }
    // Both corners are included, so rect(8, 3, 10, 3) paints three pixels. Reversed corners paint
    // nothing.
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) px(x, y, c);
    }
    // Bresenham's line in integers, both ends included and any direction allowed. From (12, 12) to
    // (16, 15), dx is 4, dy is -3 and err starts at 1; the pixels are (12, 12), (13, 13), (14,
    // 14), (15, 14) and (16, 15).
    void line(int x0, int y0, int x1, int y1, Rgb c) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        for (int err = dx + dy;;) {
            px(x0, y0, c);
            if (x0 == x1 && y0 == y1) return;
            // Doubled once before either step, so both tests judge the same error; a diagonal move
            // is simply both steps taken in one round.
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }

private:
    Canvas& canvas_;
    int left_, top_, size_;
};

// Pixel art: one text row per pixel row, one character per pixel, '.' leaves the pixel.
const std::map<char, Rgb>& ArtColours() {
    // Case matters: 'r' is maroon and 'R' red. The letters l, y, b, L and O stand for colours
    // outside the VGA palette, so art for the toolbar must avoid them. Cyan has no letter;
    // background is left with '.'.
    static const std::map<char, Rgb> colours = {
        {'k', kBlack}, {'r', kMaroon}, {'g', kGreen}, {'o', kOlive}, {'n', kNavy},
        {'p', kPurple}, {'t', kTeal},  {'s', kSilver}, {'d', kGrey}, {'R', kRed},
        {'G', kLime},  {'Y', kYellow}, {'B', kBlue},   {'w', kWhite}, {'l', kLight},
        {'y', kCream}, {'b', kBrown},  {'L', kSky},    {'O', kOrange},
    };
    return colours;
}

void Art(Cell& cell, int left, int top, std::initializer_list<std::string_view> rows) {
    int y = top;
    for (std::string_view row : rows) {
        // Each row is compared with the first, so a dropped character stops the run instead of
        // shifting part of a picture. An empty list never gets here and draws nothing.
        if (row.size() != rows.begin()->size()) Fail("ragged pixel art");
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i] == '.') continue;
            const auto it = ArtColours().find(row[i]);
            if (it == ArtColours().end()) Fail(std::string("unknown art colour ") + row[i]);
            cell.px(left + int(i), y, it->second);
        }
        ++y;
    }
}

// ---------------------------------------------------------------------------------------
// Shapes: a set of pixels, built from rectangles, polygons and discs, then painted with a
// fill and a one-pixel edge (the pixels that touch the outside).

struct Pt {
    // Pixel x spans x to x + 1 in these units, so a polygon from 5 to 19 covers columns 5 to 18.
    // Shape::rect takes pixel numbers with both ends included; the two must not be mixed up.
    double x, y;  // in pixel-edge units; only whole and half values are used
};

class Shape {
public:
    // The size should match the cell that is painted, because paint passes coordinates on
    // unchanged. The icon therefore asks for 32 in place of the default.
    explicit Shape(int size = 24) : size_(size), in_(std::size_t(size) * size, false) {}

    // Clips silently to the grid, where Cell::rect would stop the run. With `on` false it removes
    // pixels, so the order of calls in a chain matters: a cut affects only what was added before
    // it.
    Shape& rect(int x0, int y0, int x1, int y1, bool on = true) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (inside(x, y)) in_[index(x, y)] = on;
        return *this;
    }
    // The even-odd rule holds within one call. Polygons from separate calls are united, so their
    // overlap does not become a hole.
    Shape& poly(std::initializer_list<Pt> pts, bool on = true) {
        std::vector<std::array<long, 2>> v;
        for (Pt p : pts) v.push_back({Twice(p.x), Twice(p.y)});
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                if (InPolygon(v, 2L * x + 1, 2L * y + 1)) in_[index(x, y)] = on;
        return *this;
    }
    Shape& disc(Pt centre, double radius, bool on = true) {
        // Everything is doubled, so the pixel centre is the odd number 2x + 1 and the distance
        // test stays exact. For centre (12, 12) and radius 11 the limit is 22 * 22 = 484: pixel
        // (1, 9) gives 441 + 25 = 466 and is in, pixel (1, 8) gives 441 + 49 = 490 and is out.
        const long cx = Twice(centre.x), cy = Twice(centre.y), r = Twice(radius);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const long dx = 2L * x + 1 - cx, dy = 2L * y + 1 - cy;
                if (dx * dx + dy * dy <= r * r) in_[index(x, y)] = on;
            }
        return *this;
    }
    // Column x takes its value from column size - 1 - x; for 24 pixels, 0 and 23 change places.
    // The original shape is left as it is.
    Shape mirrored() const {
        Shape s(size_);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) s.in_[index(x, y)] = has(size_ - 1 - x, y);
        return s;
    }
    // Swaps x and y, a reflection in the falling diagonal: what pointed right then points down,
    // and what pointed left points up.
    Shape transposed() const {
        Shape s(size_);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) s.in_[index(x, y)] = has(y, x);
        return s;
    }
    // Outside the grid the answer is false. is_edge depends on this, so that a shape touching the
    // border still gets a closed outline there.
    bool has(int x, int y) const { return inside(x, y) && in_[index(x, y)]; }
    // Only the four direct neighbours count; a gap that touches a pixel at a corner does not make
    // it an edge.
    bool is_edge(int x, int y) const {
        return has(x, y) &&
               (!has(x - 1, y) || !has(x + 1, y) || !has(x, y - 1) || !has(x, y + 1));
    }
    // Pixels outside the shape are left alone, so later shapes lie over earlier ones and holes
    // show what is beneath. A shape one or two pixels thick is all edge and never shows its fill.
    void paint(Cell& cell, Rgb fill, Rgb edge) const {
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                if (has(x, y)) cell.px(x, y, is_edge(x, y) ? edge : fill);
    }

private:
    // The half added before the cast rounds to the nearest integer, away from zero at ties, since
    // the cast alone cuts off: 17.5 becomes 35.5 and then 35.
    static long Twice(double v) { return static_cast<long>(v * 2.0 + (v < 0 ? -0.5 : 0.5)); }
    // Even-odd rule at a pixel centre. Centres have odd doubled coordinates and vertices
    // even ones, so a centre never lies on a vertex's row and no tie needs breaking.
    static bool InPolygon(const std::vector<std::array<long, 2>>& v, long px, long py) {
        bool in = false;
        // j starts at the last vertex, so the edge that closes the polygon is tested as well.
        for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            const auto& a = v[i];
            const auto& b = v[j];
            // Skips edges that do not cross the row of the centre, horizontal ones included, so
            // b.y - a.y is nonzero below. A vertex exactly on the row counts as not greater for
            // both edges that share it, which keeps the crossing count consistent.
            if ((a[1] > py) == (b[1] > py)) continue;
            // px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y), without dividing
            const long lhs = (px - a[0]) * (b[1] - a[1]);
            const long rhs = (py - a[1]) * (b[0] - a[0]);
            // Multiplying by a negative b.y - a.y turns the inequality round, hence the two forms.
            // For a = (38, 44), b = (38, 14) and centre (37, 21), lhs is 30 and rhs 0, so the edge
            // lies to the right and toggles the result.
            if (b[1] > a[1] ? lhs < rhs : lhs > rhs) in = !in;
        }
        return in;
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
    std::size_t index(int x, int y) const { return std::size_t(y) * size_ + x; }

    int size_;
    std::vector<bool> in_;
};

// ---------------------------------------------------------------------------------------
// The toolbar pictures, 24 x 24 each, drawn only in VGA colours so that the 24-bit and the
// 16-colour strip hold the same pixels.

void TextLines(Cell& c, int x0, int x1, int y0, int y1, Rgb colour) {
    // Lines stand two rows apart, and those with y % 4 == 1 end 3 pixels early, like ragged text.
    // From y0 = 5 the rows 5, 9 and 13 are short and 7 and 11 full; from an even y0 no row is
    // shortened.
    for (int y = y0; y <= y1; y += 2) c.line(x0, y, y % 4 == 1 ? x1 - 3 : x1, y, colour);
}

void Page(Cell& c, int x0, int y0, int x1, int y1) {
    // The shadow takes one more column and row, so x1 and y1 may be at most 22 in a 24-pixel cell.
    Shape().rect(x0, y0, x1, y1).paint(c, kWhite, kBlack);
    c.rect(x1 + 1, y0 + 1, x1 + 1, y1 + 1, kGrey);
    c.rect(x0 + 1, y1 + 1, x1 + 1, y1 + 1, kGrey);
}

void DrawNewPage(Cell& c) {
    // The right and bottom edges at 19 and 22 leave column 19 and row 22 free, which is where the
    // grey shadow goes.
    Shape().poly({{5, 2}, {14, 2}, {19, 7}, {19, 22}, {5, 22}}).paint(c, kWhite, kBlack);
    Art(c, 14, 2, {  // the folded corner
        "k....",
        "kk...",
        "ksk..",
        "kssk.",
        "ksssk",
        "kkkkk",
    });
    c.rect(19, 8, 19, 22, kGrey);
    c.rect(6, 22, 19, 22, kGrey);
    // a small yellow spark at the corner says "new"
    Art(c, 0, 0, {"..Y...", "Y.Y.Y.", ".YYY..", "YYYYY.", ".YYY..", "Y.Y.Y.", "..Y..."});
}

void DrawOpenFolder(Cell& c) {
    // Tab and body are one shape, so no outline is drawn where they meet. The front flap comes
    // after them and covers the lower part of the back.
    Shape().rect(1, 6, 15, 20).rect(2, 4, 7, 5).paint(c, kOlive, kBlack);
    c.line(2, 7, 14, 7, kYellow);
    c.line(2, 7, 2, 18, kYellow);
    Shape().poly({{5, 11}, {22, 11}, {17.5, 21}, {1, 21}}).paint(c, kYellow, kBlack);
    c.line(6, 12, 20, 12, kWhite);
    // the arrow that leaves the folder
    Art(c, 14, 1, {
        "..kkk...",
        ".k...k.k",
        ".....kkk",
        "....kkkk",
    });
}

void DrawSaveDisk(Cell& c) {
    // Also used by OfficeStrip, so its colours must exist in both the VGA palette and Palette256;
    // the VGA names satisfy both.
    Shape().poly({{2, 2}, {20, 2}, {22, 4}, {22, 22}, {2, 22}}).paint(c, kNavy, kBlack);
    Shape().rect(5, 2, 18, 11).paint(c, kWhite, kBlack);
    TextLines(c, 7, 16, 5, 9, kGrey);
    Shape().rect(6, 15, 18, 21).paint(c, kSilver, kBlack);
    c.rect(8, 16, 10, 20, kNavy);
    c.line(7, 16, 7, 20, kWhite);
}

void DrawCutScissors(Cell& c) {
    Shape().poly({{5, 1}, {8, 1}, {14.5, 14}, {11.5, 15}}).paint(c, kSilver, kGrey);
    Shape().poly({{16, 1}, {19, 1}, {12.5, 15}, {9.5, 14}}).paint(c, kSilver, kGrey);
    c.line(7, 2, 12, 12, kWhite);
    c.rect(11, 10, 12, 11, kBlack);
    for (double cx : {7, 17})
        Shape().disc({cx, 18.5}, 5).disc({cx, 18.5}, 2.5, false).paint(c, kRed, kMaroon);
}

void DrawCopy(Cell& c) {
    // The rear page and its text go first; the front page then hides the part it overlaps.
    Page(c, 2, 2, 13, 15);
    TextLines(c, 4, 11, 5, 13, kGrey);
    Page(c, 9, 8, 21, 22);
    TextLines(c, 11, 19, 11, 20, kNavy);
}

void DrawPaste(Cell& c) {
    Shape().rect(2, 4, 16, 22).paint(c, kOlive, kBlack);
    c.rect(4, 6, 14, 6, kYellow);
    Shape().rect(6, 2, 12, 6).paint(c, kSilver, kBlack);
    c.rect(8, 3, 10, 3, kBlack);
    Page(c, 9, 9, 21, 22);
    TextLines(c, 11, 19, 12, 20, kNavy);
}

// A hook-shaped arrow whose head points left; redo is its mirror image.
Shape UndoArrow() {
    Shape s;
    // The ring is cut down to its right half before the bars and the head are added, because both
    // of these lie in the cleared columns 0 to 12. The bars fill rows 6 to 9 and 18 to 21, the
    // thickness of the ring at its top and bottom: 14 - 8 = 6 up to 14 - 4 = 10, and the same
    // below.
    s.disc({13, 14}, 8).disc({13, 14}, 4, false).rect(0, 0, 12, 23, false);
    s.rect(8, 6, 12, 9).rect(8, 18, 12, 21);
    s.poly({{1, 8}, {9, 1.5}, {9, 14.5}});
    return s;
}

void DrawUndo(Cell& c) { UndoArrow().paint(c, kBlue, kNavy); }
void DrawRedo(Cell& c) { UndoArrow().mirrored().paint(c, kBlue, kNavy); }

void DrawPrint(Cell& c) {
    Shape().rect(6, 1, 17, 10).paint(c, kWhite, kBlack);
    TextLines(c, 8, 15, 3, 7, kGrey);
    Shape().poly({{1, 10}, {23, 10}, {23, 19}, {1, 19}}).paint(c, kSilver, kBlack);
    c.line(2, 11, 21, 11, kWhite);
    c.line(2, 17, 21, 17, kGrey);
    c.rect(18, 13, 19, 14, kLime);
    // The printed sheet is painted last, so it appears to come out in front of the body.
    Shape().rect(5, 16, 18, 22).paint(c, kWhite, kBlack);
    TextLines(c, 7, 16, 18, 20, kNavy);
}

void DrawFind(Cell& c) {
    // The handle goes first so that the lens covers its inner end. The discs then run from large
    // to small, each leaving a ring of the one before; in the opposite order the largest would
    // hide the rest.
    Shape().poly({{13, 16}, {16, 13}, {23.5, 20.5}, {20.5, 23.5}}).paint(c, kMaroon, kBlack);
    Shape().disc({9.5, 9.5}, 8.5).paint(c, kBlack, kBlack);
    Shape().disc({9.5, 9.5}, 6.5).paint(c, kSilver, kGrey);
    Shape().disc({9.5, 9.5}, 5).paint(c, kWhite, kSilver);
    c.line(6, 8, 8, 6, kBlue);
    c.px(6, 9, kBlue);
}

void DrawDelete(Cell& c) {
    // The polygons are joined in one shape, so the maroon edge follows the whole cross. Painted
    // one by one, the second bar would draw its outline over the first.
    Shape()
        .poly({{2, 5}, {5, 2}, {22, 19}, {19, 22}})
        .poly({{19, 2}, {22, 5}, {5, 22}, {2, 19}})
        .poly({{10, 12}, {12, 10}, {14, 12}, {12, 14}})
        .paint(c, kRed, kMaroon);
}

void DrawBold(Cell& c) {
    Art(c, 6, 4, {
        "kkkkkkkkkk..",
        ".kkkk..kkkk.",
        ".kkkk...kkkk",
        ".kkkk...kkkk",
        ".kkkk...kkkk",
        ".kkkk..kkkk.",
        ".kkkkkkkkk..",
        ".kkkk..kkkk.",
        ".kkkk...kkkk",
        ".kkkk...kkkk",
        ".kkkk...kkkk",
        ".kkkk...kkkk",
        ".kkkk..kkkk.",
        "kkkkkkkkkk..",
    });
}

void DrawItalic(Cell& c) {
    // Starts at the same corner as the bold letter and has the same 12 x 14 size, so the two
    // buttons line up.
    Art(c, 6, 4, {
        ".....kkkkkk.",
        "......kkk...",
        "......kkk...",
        ".....kkk....",
        ".....kkk....",
        ".....kkk....",
        "....kkk.....",
        "....kkk.....",
        "....kkk.....",
        "...kkk......",
        "...kkk......",
        "...kkk......",
        "..kkk.......",
        ".kkkkkk.....",
    });
}

void DrawUnderline(Cell& c) {
    Art(c, 5, 3, {
        "kkkkk..kkkkk",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkk....kkk.",
        ".kkkk..kkkk.",
        "..kkkkkkkk..",
        "...kkkkkk...",
    });
    // The letter ends at row 14, so three empty rows separate it from the bar.
    c.rect(4, 18, 18, 19, kNavy);
}

// Five lines of text, 2 pixels thick; where decides how each is shifted in its 18 pixels.
void DrawAligned(Cell& c, int where) {
    static constexpr int kLengths[] = {18, 12, 18, 10, 15};
    for (int i = 0; i < 5; ++i) {
        // A line of 12 has 6 pixels to spare and starts at column 3, 6 or 9 for where = 0, 1 or
        // any other value. For 15 the spare 3 is halved to 1, so a centred line leans left.
        const int slack = 18 - kLengths[i];
        const int x0 = 3 + (where == 0 ? 0 : where == 1 ? slack / 2 : slack);
        Shape().rect(x0, 3 + 4 * i, x0 + kLengths[i] - 1, 4 + 4 * i).paint(c, kBlack, kBlack);
    }
}

// The right arrow; the other three are its reflections.
Shape RightArrow() {
    // Shaft and head overlap in columns 11 and 12 and are united, so no edge separates them. Both
    // are symmetric about y = 12.
    return Shape().rect(2, 9, 12, 14).poly({{11, 2}, {22, 12}, {11, 22}});
}

void DrawArrowLeft(Cell& c) { RightArrow().mirrored().paint(c, kLime, kGreen); }
void DrawArrowRight(Cell& c) { RightArrow().paint(c, kLime, kGreen); }
// Mirroring must come first: the arrow then points left, and transposing turns left into up.
// Transposing alone gives the down arrow.
void DrawArrowUp(Cell& c) { RightArrow().mirrored().transposed().paint(c, kLime, kGreen); }
void DrawArrowDown(Cell& c) { RightArrow().transposed().paint(c, kLime, kGreen); }

void DrawHelp(Cell& c) {
    Shape().disc({12, 12}, 11).paint(c, kBlue, kNavy);
    Art(c, 7, 5, {
        "..wwwww...",
        ".ww...ww..",
        "ww.....ww.",
        "......www.",
        ".....www..",
        "....ww....",
        "....ww....",
        "....ww....",
        "..........",
        "....ww....",
        "....ww....",
    });
}

void DrawHome(Cell& c) {
    Shape().rect(15, 3, 18, 9).paint(c, kMaroon, kBlack);
    Shape().rect(5, 11, 19, 22).paint(c, kWhite, kBlack);
    // The roof is painted after chimney and walls, so it hides the chimney's foot and the top of
    // the walls.
    Shape().poly({{1, 13}, {12, 2}, {23, 13}}).paint(c, kRed, kMaroon);
    Shape().rect(8, 15, 11, 22).paint(c, kMaroon, kBlack);
    c.px(10, 19, kYellow);
    Shape().rect(14, 15, 17, 18).paint(c, kBlue, kBlack);
    c.rect(6, 21, 18, 21, kSilver);
}

void DrawStar(Cell& c) {
    // points every 72 degrees, radius 11 outside and 5.5 inside, about (12, 12.5)
    Shape()
        .poly({{12, 1.5}, {15, 8}, {22.5, 9}, {17, 14}, {18.5, 21.5}, {12, 18},
               {5.5, 21.5}, {7, 14}, {1.5, 9}, {9, 8}})
        .paint(c, kYellow, kOlive);
}

using CellDrawing = void (*)(Cell&);

// A cyan strip with one 24 x 24 picture a cell, from the left.
Canvas PictureStrip(int width, std::span<const CellDrawing> pictures) {
    // Whatever the pictures do not paint stays cyan. A list too long for the width stops the run
    // as soon as a picture paints past the right end.
    Canvas strip(width, 24, kCyan);
    int x = 0;
    for (CellDrawing draw : pictures) {
        Cell cell(strip, x, 0, 24);
        draw(cell);
        x += 24;
    }
    return strip;
}

// The toolbar strip: 24 pictures, an empty cell, and a cell that is empty but for its
// first column; the last 16 columns lie outside every cell.
Canvas ToolbarStrip() {
    // The position in this table is the position in the strip, so inserting a picture moves all
    // those after it. The lambdas capture nothing, which is what lets them convert to plain
    // function pointers.
    static constexpr CellDrawing kPictures[] = {
        DrawNewPage, DrawOpenFolder, DrawSaveDisk, DrawCutScissors, DrawCopy, DrawPaste,
        DrawUndo, DrawRedo, DrawPrint, DrawFind, DrawDelete, DrawBold, DrawItalic,
        DrawUnderline,
        [](Cell& c) { DrawAligned(c, 0); },
        [](Cell& c) { DrawAligned(c, 1); },
        [](Cell& c) { DrawAligned(c, 2); },
        DrawArrowLeft, DrawArrowRight, DrawArrowUp, DrawArrowDown, DrawHelp, DrawHome,
        DrawStar,
    };
    Canvas strip = PictureStrip(640, kPictures);
    // Column 600 is the first of the cell with index 25. Cell 24, columns 576 to 599, stays cyan,
    // and the cells end at 624, which leaves 16 of the 640 columns over.
    for (int y = 0; y < 24; ++y) strip.set(25 * 24, y, kGrey);
    return strip;
}

// ---------------------------------------------------------------------------------------
// The 256-colour strip: office pictures that lean on the three 3-D greys (128 shadow,
// 192 face, 223 light) and a few softer colours.

// A raised panel: light top and left, grey bottom and right, black outer shadow.
void Raised(Cell& c, int x0, int y0, int x1, int y1, Rgb face) {
    // Later lines overwrite earlier ones, so the order decides the corners: black owns the last
    // row and column in full. For the monitor panel from (1, 1) to (22, 17), the face remains in
    // columns 2 to 20 and rows 2 to 15.
    c.rect(x0, y0, x1, y1, face);
    c.line(x0, y0, x1 - 1, y0, kLight);
    c.line(x0, y0, x0, y1 - 1, kLight);
    c.line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, kGrey);
    c.line(x1 - 1, y0 + 1, x1 - 1, y1 - 1, kGrey);
    c.line(x0, y1, x1, y1, kBlack);
    c.line(x1, y0, x1, y1, kBlack);
}

void DrawMonitor(Cell& c) {
    Raised(c, 1, 1, 22, 17, kSilver);
    Shape().rect(4, 3, 19, 14).paint(c, kTeal, kGrey);
    c.line(5, 4, 18, 4, kLight);
    c.line(6, 6, 12, 6, kWhite);
    c.line(6, 8, 15, 8, kWhite);
    c.px(20, 16, kLime);
    Raised(c, 6, 18, 17, 22, kSilver);
}

void DrawTower(Cell& c) {
    Raised(c, 6, 1, 18, 22, kSilver);
    for (int y : {4, 8}) {
        // Grey block first, then its bottom row light and its middle row black, so each drive bay
        // looks recessed.
        c.rect(8, y, 16, y + 2, kGrey);
        c.line(8, y + 2, 16, y + 2, kLight);
        c.line(9, y + 1, 15, y + 1, kBlack);
    }
    c.rect(15, 19, 16, 20, kLime);
    for (int y = 13; y <= 17; y += 2) c.line(8, y, 13, y, kGrey);
}

void DrawTrashCan(Cell& c) {
    Shape().poly({{4, 6}, {20, 6}, {18, 23}, {6, 23}}).paint(c, kSilver, kBlack);
    // Each grey line has a light one directly to its left (7 and 8, 11 and 12, 15 and 16), and the
    // pair reads as a rib.
    for (int x = 8; x <= 16; x += 4) c.line(x, 9, x, 20, kGrey);
    for (int x = 7; x <= 15; x += 4) c.line(x, 9, x, 20, kLight);
    Raised(c, 2, 3, 21, 5, kSilver);
    Shape().rect(9, 1, 14, 3).rect(10, 2, 13, 3, false).paint(c, kGrey, kBlack);
}

void DrawClock(Cell& c) {
    Shape().disc({12, 12}, 11.5).paint(c, kGrey, kBlack);
    Shape().disc({12, 12}, 10).paint(c, kLight, kSilver);
    Shape().disc({12, 12}, 8.5).paint(c, kWhite, kWhite);
    // The centre, 12, is the edge between columns 11 and 12, so the marks are two pixels wide and
    // the upright hand is drawn twice to stay symmetric.
    for (auto [x, y] : std::initializer_list<std::array<int, 2>>{{11, 4}, {18, 11}, {11, 18}, {4, 11}})
        c.rect(x, y, x + 1, y + 1, kNavy);
    c.line(12, 12, 12, 6, kBlack);
    c.line(11, 12, 11, 6, kBlack);
    c.line(12, 12, 16, 15, kRed);
}

void DrawEnvelope(Cell& c) {
    Shape().rect(1, 5, 22, 19).paint(c, kCream, kBlack);
    // The flap lines start in opposite corners and mirror each other: the columns of matching ends
    // add up to 23.
    c.line(2, 6, 11, 13, kGrey);
    c.line(21, 6, 12, 13, kGrey);
    c.line(2, 18, 8, 12, kLight);
    c.line(21, 18, 15, 12, kLight);
    Shape().rect(17, 7, 20, 10).paint(c, kRed, kMaroon);
    c.rect(2, 20, 23, 20, kGrey);
    c.rect(23, 6, 23, 20, kGrey);
}

void DrawCalculator(Cell& c) {
    Raised(c, 4, 1, 19, 22, kSilver);
    Shape().rect(6, 3, 17, 7).paint(c, kGreen, kBlack);
    c.line(12, 5, 16, 5, kLime);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Keys are 3 pixels wide and touch. The columns start at 6, 9, 12 and 15 and the last
            // ends at 17; the rows end at 20. That reaches the panel's inner edge, so a fifth row
            // or column would overrun it.
            const int x = 6 + col * 3, y = 9 + row * 3;
            Raised(c, x, y, x + 2, y + 2, col == 3 ? kLight : kWhite);
        }
}

void DrawWindow(Cell& c) {
    Raised(c, 1, 2, 22, 21, kSilver);
    c.rect(3, 4, 20, 6, kNavy);
    for (int x : {16, 18}) Raised(c, x, 4, x + 1, 6, kSilver);
    Shape().rect(3, 8, 20, 19).paint(c, kWhite, kGrey);
    c.line(4, 9, 4, 18, kBlack);
    c.line(4, 9, 19, 9, kBlack);
    Raised(c, 6, 12, 12, 16, kSilver);
}

void DrawKey(Cell& c) {
    Shape().disc({7, 8}, 6).disc({7, 8}, 2.5, false).paint(c, kYellow, kOlive);
    // The shank and the teeth form one shape and so share an outline. It is painted after the ring
    // and covers the ring's right side.
    Shape().rect(11, 7, 22, 10).rect(18, 11, 19, 14).rect(21, 11, 22, 15).paint(c, kYellow, kOlive);
    c.line(3, 6, 5, 4, kWhite);
    c.line(12, 8, 20, 8, kCream);
}

void DrawLock(Cell& c) {
    // Cutting away everything from row 10 down leaves an arch. The body starts on that same row
    // and also covers the lower end of the highlight.
    Shape().disc({12, 9}, 7).disc({12, 9}, 4, false).rect(4, 10, 20, 23, false).paint(c, kSilver, kGrey);
    c.line(7, 9, 7, 11, kLight);
    Shape().rect(4, 10, 20, 22).paint(c, kOrange, kBrown);
    c.line(5, 11, 19, 11, kCream);
    Shape().disc({12.5, 15}, 2).rect(12, 16, 13, 19).paint(c, kBlack, kBlack);
}

void DrawChart(Cell& c) {
    Raised(c, 1, 1, 22, 22, kLight);
    c.rect(3, 3, 20, 20, kWhite);
    c.line(4, 19, 19, 19, kBlack);
    c.line(4, 4, 4, 19, kBlack);
    const int heights[] = {6, 10, 8, 13};
    for (int i = 0; i < 4; ++i) {
        const int x = 6 + i * 3;
        // A bar of height h fills rows 19 - h to 18, so 6 gives rows 13 to 18, standing on the
        // axis at row 19. Each bar is its own shape with its own outline; at three pixels wide,
        // only the middle column shows the fill.
        Shape().rect(x, 19 - heights[i], x + 2, 18).paint(c, i % 2 ? kSky : kBlue, kNavy);
    }
}

void DrawClosedFolder(Cell& c) {
    Shape().rect(1, 6, 22, 21).rect(2, 4, 9, 5).paint(c, kYellow, kBrown);
    c.line(2, 8, 21, 8, kBrown);
    c.line(2, 9, 21, 9, kCream);
    c.line(2, 9, 2, 20, kCream);
    c.rect(2, 22, 23, 22, kGrey);
    c.rect(23, 7, 23, 22, kGrey);
}

void DrawGear(Cell& c) {
    Shape s;
    s.disc({12, 12}, 8);
    s.rect(10, 1, 13, 22).rect(1, 10, 22, 13);
    s.poly({{4, 6}, {6, 4}, {20, 18}, {18, 20}}).poly({{18, 4}, {20, 6}, {6, 20}, {4, 18}});
    // The hole is cut last, because the bars that form the teeth run through the centre and would
    // fill it again. The ring painted afterwards leaves the same radius open.
    s.disc({12, 12}, 3, false);
    s.paint(c, kSilver, kGrey);
    Shape().disc({12, 12}, 6).disc({12, 12}, 3, false).paint(c, kLight, kSilver);
}

void DrawCd(Cell& c) {
    Shape().disc({12, 12}, 11).disc({12, 12}, 2, false).paint(c, kLight, kGrey);
    Shape().disc({12, 12}, 8).disc({12, 12}, 5, false).paint(c, kSky, kSilver);
    c.line(5, 7, 8, 4, kWhite);
    c.line(16, 20, 19, 17, kWhite);
}

void DrawNotes(Cell& c) {
    Shape().rect(3, 2, 20, 22).paint(c, kCream, kBrown);
    c.rect(4, 3, 19, 5, kOrange);
    for (int y = 8; y <= 20; y += 3) c.line(5, y, 18, y, kSky);
    // Drawn after the ruled lines so that the margin crosses them unbroken.
    c.line(7, 7, 7, 21, kRed);
    c.rect(21, 3, 21, 23, kGrey);
    c.rect(4, 23, 21, 23, kGrey);
}

Canvas OfficeStrip() {
    static constexpr CellDrawing kPictures[] = {
        DrawMonitor,  DrawTower, DrawTrashCan, DrawClock, DrawEnvelope, DrawCalculator,
        DrawWindow,   DrawKey,   DrawLock,     DrawChart, DrawClosedFolder, DrawGear,
        DrawCd,       DrawNotes, DrawPrint,    DrawSaveDisk,
    };
    // Sixteen pictures fill the 384 columns exactly; another one needs a wider strip.
    return PictureStrip(24 * 16, kPictures);
}

// ---------------------------------------------------------------------------------------
// The window icon: a stack of three picture cards, the front one a small landscape.

void Card(Cell& c, int x0, int y0, Rgb picture) {
    // A card takes 19 x 15 pixels and its shadow one more each way. The front card at (11, 14)
    // therefore reaches column 30 and row 29, inside the 32-pixel cell.
    Shape(32).rect(x0, y0, x0 + 18, y0 + 14).paint(c, kWhite, kBlack);
    c.rect(x0 + 2, y0 + 2, x0 + 16, y0 + 12, picture);
    c.line(x0 + 1, y0 + 15, x0 + 19, y0 + 15, kGrey);
    c.line(x0 + 19, y0 + 1, x0 + 19, y0 + 15, kGrey);
}

Canvas IconPicture() {
    Canvas icon(32, 32, kCyan);
    Cell c(icon, 0, 0, 32);
    // Back to front: each card hides part of the one before it.
    Card(c, 1, 2, kMaroon);
    Card(c, 6, 8, kTeal);
    Card(c, 11, 14, kBlue);
    // The sun and the hills use fixed coordinates inside the front card's picture, columns 13 to
    // 27 and rows 16 to 26. If that card moves, they must be moved as well.
    Shape(32).disc({25.5, 19.5}, 2).paint(c, kYellow, kYellow);
    Shape(32).poly({{13, 24}, {18, 20}, {22, 23}, {25, 21}, {28, 24}, {28, 27}, {13, 27}})
        .paint(c, kLime, kGreen);
    return icon;
}

// ---------------------------------------------------------------------------------------
// The logo: "CORVANE" in a 5 x 7 pixel font drawn at twice its size, with a drop shadow
// and a rule below. Colour 0 is transparent.

constexpr int kLogoWidth = 86, kLogoHeight = 24;
// The values are indices into kLogoPalette, so the two lists must keep the same order.
enum LogoColour : std::uint8_t {
    kLogoBack, kLogoLetterTop, kLogoLetterFoot, kLogoShadow, kLogoRule, kLogoRuleLight
};
// A GIF colour table holds a power of two entries, so the six colours are filled up to eight with
// black.
constexpr std::array<Rgb, 8> kLogoPalette = {{
    {255, 255, 255}, {0, 0, 128}, {0, 64, 192}, {160, 160, 176},
    {0, 128, 128},   {64, 192, 192}, {0, 0, 0}, {0, 0, 0},
}};

const std::map<char, std::array<std::string_view, 7>>& LogoFont() {
    // Every glyph needs seven strings of five characters, because LogoPixels indexes them without
    // a check. A letter missing from the map makes its at() call throw.
    static const std::map<char, std::array<std::string_view, 7>> font = {
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    };
    return font;
}

std::vector<std::uint8_t> LogoPixels() {
    std::vector<std::uint8_t> px(std::size_t(kLogoWidth) * kLogoHeight, kLogoBack);
    auto put = [&](int x, int y, std::uint8_t v) { px.at(std::size_t(y) * kLogoWidth + x) = v; };
    for (int pass = 0; pass < 2; ++pass) {  // shadow first, letters over it
        const int shift = pass == 0 ? 1 : 0;
        // Letters start at 2, 14 and so on up to 74: ten pixels of glyph and two of gap. The last
        // ends at column 83 and its shadow at 84, within the width of 86.
        int left = 2;
        for (char ch : std::string_view("CORVANE")) {
            const auto& glyph = LogoFont().at(ch);
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (glyph[gy][gx] == '#')
                        for (int d = 0; d < 4; ++d)
                            put(left + 2 * gx + d % 2 + shift, 3 + 2 * gy + d / 2 + shift,
                                pass == 0 ? kLogoShadow
                                : gy < 4  ? kLogoLetterTop
                                          : kLogoLetterFoot);
            left += 12;
        }
    }
    for (int x = 2; x < 84; ++x) {
        put(x, 19, kLogoRuleLight);
        put(x, 20, kLogoRule);
    }
    return px;
}

// ---------------------------------------------------------------------------------------
// Writers

class ByteWriter {
public:
    // Keeps only the low byte, which the wider writers rely on: they pass the whole value and
    // shift it. Low bytes go first, so u16(640) writes 0x80, 0x02.
    void u8(std::uint32_t v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) { u8(v); u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v); u16(v >> 16); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void text(std::string_view s) { for (char ch : s) u8(static_cast<unsigned char>(ch)); }
    void append(const std::vector<std::uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr std::uint32_t kFileHeaderSize = 14, kInfoHeaderSize = 40;

// Rounds up to whole 32-bit units. Five pixels at 24 bits are 120 bits: (120 + 31) / 32 = 4 units,
// or 16 bytes, of which one is padding.
std::uint32_t RowBytes(int width, int bpp) { return ((std::uint32_t(width) * bpp + 31) / 32) * 4; }

// BITMAPINFOHEADER; height is doubled by icons, whose image holds the AND mask too.
void InfoHeader(ByteWriter& w, int width, int height, int bpp, std::uint32_t biSizeImage,
                std::uint32_t biClrUsed) {
    w.u32(kInfoHeaderSize);  // biSize
    w.i32(width);            // biWidth
    w.i32(height);           // biHeight, positive: bottom-up rows
    w.u16(1);                // biPlanes
    w.u16(bpp);              // biBitCount
    w.u32(0);                // biCompression = BI_RGB
    w.u32(biSizeImage);
    w.i32(0);                // biXPelsPerMeter
    w.i32(0);                // biYPelsPerMeter
    // Zero stands for the full palette of the depth, which is how the icon gets its 16 colours.
    w.u32(biClrUsed);
    w.u32(0);                // biClrImportant
}

void Palette(ByteWriter& w, const std::vector<Rgb>& palette) {
    for (Rgb c : palette) {  // RGBQUAD: blue, green, red, reserved
        w.u8(c.b); w.u8(c.g); w.u8(c.r); w.u8(0);
    }
}

std::uint8_t PaletteIndex(const std::vector<Rgb>& palette, Rgb c) {
    // The first match wins, so a colour that occurs twice, such as black in Palette256, gets its
    // lower index each time. The cast loses nothing as long as a palette has no more than 256
    // entries.
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == c) return static_cast<std::uint8_t>(i);
    Fail("a picture uses a colour outside its palette");
}

// Bottom-up pixel rows at 4, 8 or 24 bits per pixel, each padded to 32 bits.
std::vector<std::uint8_t> PixelRows(const Canvas& img, int bpp, const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> out;
    const std::uint32_t stride = RowBytes(img.width(), bpp);
    for (int y = img.height() - 1; y >= 0; --y) {
        // Starting from zero gives the padding a fixed value and lets the 4-bit case build its
        // bytes with |=.
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < img.width(); ++x) {
            const Rgb c = img.at(x, y);
            if (bpp == 24) {
                row[3 * x] = c.b; row[3 * x + 1] = c.g; row[3 * x + 2] = c.r;
            } else if (bpp == 8) {
                row[x] = PaletteIndex(palette, c);
            } else {
                // The left pixel of a pair takes the high half: cyan (14) followed by grey (8)
                // gives 0xE0 and then 0xE8. Depths other than 24 and 8 also end up here, so
                // callers must pass 4.
                row[x / 2] |= PaletteIndex(palette, c) << (x % 2 ? 0 : 4);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> BmpFile(const Canvas& img, int bpp, const std::vector<Rgb>& palette) {
    const std::vector<std::uint8_t> rows = PixelRows(img, bpp, palette);
    // The pixels follow both headers and the palette: 54 with no palette, 118 for 16 colours, 1078
    // for 256. The 4-bit strip is then 118 + 24 * 320 = 7798 bytes long.
    const std::uint32_t bfOffBits =
        kFileHeaderSize + kInfoHeaderSize + 4 * std::uint32_t(palette.size());
    ByteWriter w;
    w.text("BM");                                     // bfType
    w.u32(bfOffBits + std::uint32_t(rows.size()));    // bfSize
    w.u16(0);                                         // bfReserved1
    w.u16(0);                                         // bfReserved2
    w.u32(bfOffBits);
    InfoHeader(w, img.width(), img.height(), bpp, std::uint32_t(rows.size()),
               std::uint32_t(palette.size()));
    Palette(w, palette);
    w.append(rows);
    return w.bytes();
}

// The 256 colours of the office strip: the VGA colours, the light 3-D grey, a 6 x 6 x 6
// colour cube and a grey ramp.
std::vector<Rgb> Palette256() {
    std::vector<Rgb> p(kVga.begin(), kVga.end());
    // Needed as an entry of its own: 223 is neither a multiple of 51, as the cube has, nor a
    // multiple of 10, as the ramp has.
    p.push_back(kLight);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back({std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b)});
    // 16 + 1 + 216 leaves 23 places, so the ramp runs from 10 to 230 and the palette ends at
    // exactly 256 entries.
    for (int i = 0; p.size() < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(10 + 10 * i);
        p.push_back({v, v, v});
    }
    return p;
}

std::vector<std::uint8_t> IcoFile(const Canvas& img) {
    const std::vector<Rgb> palette(kVga.begin(), kVga.end());
    // A copy, so that the loop can blacken pixels while still testing the untouched image. Black
    // matters: where the mask bit is 1 the screen is kept and then XORed with the colour, and only
    // zero leaves it unchanged.
    Canvas xor_img = img;  // transparent pixels are black in the colour image
    std::vector<std::uint8_t> mask;
    const std::uint32_t mask_stride = RowBytes(img.width(), 1);
    for (int y = img.height() - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(mask_stride, 0);
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) == kCyan) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The rows run
                // bottom-up, as in the colour image.
                row[x / 8] |= 0x80 >> (x % 8);
                xor_img.set(x, y, kBlack);
            }
        mask.insert(mask.end(), row.begin(), row.end());
    }
    const std::vector<std::uint8_t> colour = PixelRows(xor_img, 4, palette);
    // 40 + 64 + 512 + 128 = 744 bytes; with the 22 bytes of directory before it, the file has 766.
    const auto dwBytesInRes =
        std::uint32_t(kInfoHeaderSize + 4 * palette.size() + colour.size() + mask.size());
    ByteWriter w;
    w.u16(0);  // idReserved
    w.u16(1);  // idType: icon
    w.u16(1);  // idCount
    w.u8(img.width());   // bWidth
    w.u8(img.height());  // bHeight
    w.u8(16);            // bColorCount
    w.u8(0);             // bReserved
    w.u16(1);            // wPlanes
    w.u16(4);            // wBitCount
    w.u32(dwBytesInRes);
    w.u32(6 + 16);       // dwImageOffset
    InfoHeader(w, img.width(), 2 * img.height(), 4, std::uint32_t(colour.size() + mask.size()), 0);
    Palette(w, palette);
    // The colour rows must precede the mask; the doubled height in the header announces both
    // parts, 64 rows for 32 pixels.
    w.append(colour);
    w.append(mask);
    return w.bytes();
}

// GIF's variable-width LZW: codes packed from the lowest bit up, a clear code first, the
// code width growing as the table fills, and a fresh table when it reaches 4096 codes.
std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& pixels, int min_code_size) {
    // For 8 colours the pixels are codes 0 to 7, clear is 8 and end is 9, so new strings start at
    // 10 and the first codes are 4 bits wide.
    const int clear = 1 << min_code_size, end = clear + 1;
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0, width = min_code_size + 1, next = end + 1;
    std::map<std::uint32_t, int> table;  // (prefix code << 8 | pixel) -> code
    auto emit = [&](int code) {
        // Fewer than 8 bits wait in acc between calls and a code adds at most 12, so 32 bits are
        // enough. The logo starts with clear (8) and pixel 0, four bits each, which makes the
        // first byte 0x08.
        acc |= std::uint32_t(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out.push_back(acc & 0xFF);
    };
    emit(clear);
    // Throws on an empty image; at least one pixel is required.
    int prefix = pixels.at(0);
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        // A pixel fits in 8 bits, so each pair of prefix and pixel has a distinct key.
        const std::uint32_t key = std::uint32_t(prefix) << 8 | pixels[i];
        if (const auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[key] = next++;
            // A decoder adds each entry one code later than this loop, so the width grows only
            // after code 1 << width has been assigned: with 4 bits, assigning 16 makes next 17,
            // and the following code takes 5 bits.
            if (next > (1 << width) && width < 12) ++width;
        } else {
            // The clear code still goes out at the old width, since the decoder changes width only
            // after reading it. Resetting the width first would garble the rest of the stream.
            emit(clear);
            table.clear();
            width = min_code_size + 1;
            next = end + 1;
        }
        // The pixel that broke the match has not been written yet; it begins the next string.
        prefix = pixels[i];
    }
    emit(prefix);
    emit(end);
    // Sends the last incomplete byte, its unused high bits zero.
    if (bits > 0) out.push_back(acc & 0xFF);
    return out;
}

std::vector<std::uint8_t> GifFile() {
    ByteWriter w;
    w.text("GIF89a");
    w.u16(kLogoWidth);   // logical screen width
    w.u16(kLogoHeight);  // logical screen height
    // The low three bits hold 2, meaning 2^(2 + 1) = 8 entries, which must agree with the length
    // of kLogoPalette.
    w.u8(0xF2);          // global colour table of 8 entries, 8 bits of colour resolution
    w.u8(kLogoBack);     // background colour index
    w.u8(0);             // pixel aspect ratio
    // Red comes first here, unlike in the bitmap palettes.
    for (Rgb c : kLogoPalette) { w.u8(c.r); w.u8(c.g); w.u8(c.b); }
    // graphic control extension: colour 0 is transparent
    w.u8(0x21); w.u8(0xF9); w.u8(4); w.u8(0x01); w.u16(0); w.u8(kLogoBack); w.u8(0);
    // image descriptor: the whole screen, no local colour table, not interlaced
    w.u8(0x2C); w.u16(0); w.u16(0); w.u16(kLogoWidth); w.u16(kLogoHeight); w.u8(0);
    // Three bits cover the eight palette indices; LzwEncode and the byte in the file must use the
    // same value.
    constexpr int kMinCodeSize = 3;
    w.u8(kMinCodeSize);
    const std::vector<std::uint8_t> data = LzwEncode(LogoPixels(), kMinCodeSize);
    // A block's length is a single byte, so the data is cut into pieces of at most 255: 600 bytes
    // become 255, 255 and 90. A length of zero would end the data, and the loop never writes one.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        w.u8(std::uint32_t(n));
        w.append(std::vector<std::uint8_t>(data.begin() + at, data.begin() + at + n));
    }
    w.u8(0);     // block terminator
    w.u8(0x3B);  // trailer
    return w.bytes();
}

void Save(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test after it also catches errors that appear only then.
    // A failed open or write leaves the stream in the failed state until that same test.
    out.close();
    if (!out) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources <output folder>\n");
        // Wrong usage returns 2, which tells it apart from the 1 that Fail uses.
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Rgb> vga(kVga.begin(), kVga.end());
    // Drawn once and encoded twice, so the 24-bit and the 4-bit file cannot differ in their
    // pixels.
    const Canvas toolbar = ToolbarStrip();
    // At 24 bits the colours are stored directly, so the palette is empty and none is written.
    Save(folder, "bitmap101.bmp", BmpFile(toolbar, 24, {}));
    Save(folder, "bitmap102.bmp", BmpFile(toolbar, 4, vga));
    Save(folder, "256-1.bmp", BmpFile(OfficeStrip(), 8, Palette256()));
    Save(folder, "corvane.ico", IcoFile(IconPicture()));
    Save(folder, "logo.gif", GifFile());
    return 0;
}

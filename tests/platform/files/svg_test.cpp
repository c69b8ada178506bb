// SVG pictures: drawn at the size asked with the document's own size for 0, recognised by
// content, gzip-compressed ones inflated, and refused - or drawn without what they name
// outside themselves - when they ask for more than the limits or for other files. The
// pixels are held against librsvg's own converter on real icons of the installed themes.
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include "platform/files/load_image.h"
#include "platform/imagefiles/png_decode.h"
#include "platform/imagefiles/svg_decode.h"
#include "platform/svgdecoder/svg_render.h"
#include "tests/platform/files/alloc_limit.h"

#include "tests/platform/files/file_fixtures.h"
#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace platform;

namespace {

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Packs the whole input in a single deflate call, which works because the output buffer is sized
// for the worst case beforehand.
std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& in) {
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // format. Level 1 is the fastest, which helps with the inputs of many megabytes below.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(in.size())) + 64);
    // zlib declares the input pointer without const but does not write through it.
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Counts pixels whose alpha is not 0, so faintly drawn ones count as well, whatever their colour.
std::size_t Visible(const DecodedImage& img) {
    return std::size_t(std::count_if(img.bgra.begin(), img.bgra.end(), [](std::uint32_t p) { return p >> 24; }));
}

// Has no width, height or viewBox, but something to draw, reaching x 12 and y 8. It is refused at
// its own size and drawn once a size is asked.
const std::string kDrawnNoSize =
    R"(<svg xmlns="http://www.w3.org/2000/svg"><rect x="2" y="3" width="10" height="5" fill="red"/></svg>)";

// A document as UTF-16 of either byte order, with its byte order mark.
std::vector<std::uint8_t> Utf16(const std::string& ascii, bool bigEndian) {
    // The mark is FF FE for little-endian and FE FF for big-endian. After it, '<' (3C) becomes 3C
    // 00 or 00 3C. The high byte is always 0, so the input has to be plain ASCII.
    std::vector<std::uint8_t> out{std::uint8_t(bigEndian ? 0xFE : 0xFF), std::uint8_t(bigEndian ? 0xFF : 0xFE)};
    for (const char c : ascii) {
        out.push_back(bigEndian ? 0 : std::uint8_t(c));
        out.push_back(bigEndian ? std::uint8_t(c) : 0);
    }
    return out;
}

// Columns 0 to 7 are opaque red and 8 to 15 blue at half opacity. The first and last pixel of one
// row are thus enough to check channel order, alpha and scaling.
const std::string kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
    R"(<rect width="8" height="16" fill="#ff0000"/><rect x="8" width="8" height="16" fill="#0000ff" fill-opacity="0.5"/></svg>)";

// cx and cy are the sides asked for. Where wantW is 0, `failure` is compared; in the other cases
// it is ignored and left at its default.
struct SizeCase {
    const char* name;
    std::string svg;
    int cx, cy;
    int wantW, wantH;  // 0: refused
    Failure failure;
};

TEST(SvgDecode, SizesFromTheCallerOrTheDocument) {
    const std::string wide = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20.5"/>)";
    const std::string viewBoxOnly = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 12"/>)";
    const std::string noSize = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";
    const std::string huge = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"/>)";
    const std::string widthAndViewBox = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" viewBox="0 0 30 15"/>)";
    // More than 0 as a double, but 0 once narrowed to a float, so a plain check for an empty
    // viewBox would let it through.
    const std::string tinyViewBox = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1e-300 1e-300"/>)";
    // A missing side follows from the unrounded proportions: 40 x 20.5 at width 80 gives 41, where
    // doubling the rounded 21 would give 42. A viewBox of 30 x 12 at height 6 gives 15. 40000 x 16
    // is just 640000 pixels, so it is the length of a side that refuses it, while 30000 x 30000
    // comes to 900 million pixels.
    const SizeCase cases[] = {
        {"own size", kSquare, 0, 0, 16, 16, {}},
        {"asked size", kSquare, 48, 24, 48, 24, {}},
        {"own size rounded up", wide, 0, 0, 40, 21, {}},
        {"height from width", wide, 80, 0, 80, 41, {}},
        {"viewBox without size", viewBoxOnly, 0, 0, 30, 12, {}},
        {"width from height, viewBox", viewBoxOnly, 0, 6, 15, 6, {}},
        {"neither size nor viewBox", noSize, 0, 0, 0, 0, Failure::Invalid},
        {"neither, nothing drawn, a size asked", noSize, 16, 16, 0, 0, Failure::Invalid},
        {"neither, drawn, own size", kDrawnNoSize, 0, 0, 0, 0, Failure::Invalid},
        {"neither, drawn, a size asked", kDrawnNoSize, 16, 16, 16, 16, {}},
        {"width, viewBox", widthAndViewBox, 0, 0, 60, 30, {}},
        {"viewBox too small", tinyViewBox, 16, 16, 0, 0, Failure::Invalid},
        {"document past the limits", huge, 0, 0, 0, 0, Failure::TooLarge},
        {"the same drawn small", huge, 16, 16, 16, 16, {}},
        {"asked past the limits", kSquare, 40000, 16, 0, 0, Failure::TooLarge},
        {"asked past the pixel limit", kSquare, 30000, 30000, 0, 0, Failure::TooLarge},
        {"XML that is no SVG", "<html><body/></html>", 16, 16, 0, 0, Failure::Invalid},
        {"broken XML", "<svg xmlns=", 16, 16, 0, 0, Failure::Invalid},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeSvg(Text(c.svg), c.cx, c.cy);
        // Refused cases end here, since a failed result has no picture to look at.
        if (!c.wantW) {
            ASSERT_FALSE(img);
            EXPECT_EQ(img.kind(), c.failure) << img.error();
            continue;
        }
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, c.wantW);
        EXPECT_EQ(img->height, c.wantH);
        EXPECT_TRUE(img->hasAlpha);
    }
    // Several of the cases share Failure::Invalid, so the message is what proves that this one was
    // refused for its viewBox.
    EXPECT_NE(std::string(DecodeSvg(Text(tinyViewBox), 16, 16).error()).find("viewBox too small"), std::string::npos);
}

// An image set's sizes drawn in one exchange are the pictures drawn one by one, in their
// order (pictures and a document larger than the memory that carries them among them); a
// failure at any step is that step's.
TEST(SvgDecode, SeveralSizesAtOnceAreThoseDrawnOneByOne) {
    struct Case {
        const char* name;
        std::string svg;
        // Each number is used for both width and height; 0 stands for the document's own size.
        std::vector<int> sides;
        std::optional<Failure> failure;  // none: drawn
    };
    // The 3 MB document is kSquare with a comment of 3145728 letters put in right after its
    // opening tag, so it draws the same picture. In the failing lists a good size comes before the
    // bad one, and still the whole call fails instead of giving part of the set.
    const Case cases[] = {
        {"sizes of a set", kSquare, {16, 24, 48}, {}},
        {"its own size and a large one between small ones", kSquare, {0, 300, 16, 290, 20}, {}},
        {"no sizes", kSquare, {}, {}},
        {"a document of 3 MB", kSquare.substr(0, kSquare.find('>') + 1) + "<!--" + std::string(3 << 20, 'x') + "-->" +
                                   kSquare.substr(kSquare.find('>') + 1), {16, 24}, {}},
        {"broken XML", "<svg xmlns=", {16, 24}, Failure::Invalid},
        {"a size past the limits", kSquare, {16, 40000, 24}, Failure::TooLarge},
        {"a negative size", kSquare, {16, -1}, Failure::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::vector<DecodedImage>> all = DrawSvgSizes(Text(c.svg), c.sides);
        if (c.failure) {
            ASSERT_FALSE(all);
            EXPECT_EQ(all.kind(), *c.failure) << all.error();
            continue;
        }
        ASSERT_TRUE(all) << all.error();
        // An empty list of sizes is no failure: it gives an empty vector.
        ASSERT_EQ(all->size(), c.sides.size());
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            const Result<DecodedImage> one = DecodeSvg(Text(c.svg), c.sides[i], c.sides[i]);
            ASSERT_TRUE(one) << one.error();
            EXPECT_EQ((*all)[i].width, one->width) << i;
            // The large sizes stand between small ones, so a picture handed back out of turn would
            // differ from the one drawn alone at that index.
            EXPECT_EQ(Words((*all)[i].bgra), Words(one->bgra)) << i;
        }
    }
    EXPECT_TRUE(DrawSvgSizes(Text(kSquare), std::vector<int>{16})) << "the next document after the failures";
}

TEST(SvgDecode, StraightAlphaAndGzipByContent) {
    const Result<DecodedImage> plain = DecodeSvg(Text(kSquare), 16, 16);
    ASSERT_TRUE(plain) << plain.error();
    // The first pixel lies in the red half, fully opaque: alpha in the top byte, then red, green
    // and blue.
    EXPECT_EQ(plain->bgra[0], 0xFFFF0000u);
    EXPECT_EQ(plain->bgra[15], 0x800000FFu);  // straight, not premultiplied (0x80000080)
    const Result<DecodedImage> zipped = DecodeSvg(Gzip(Text(kSquare)), 16, 16);
    ASSERT_TRUE(zipped) << zipped.error();
    EXPECT_EQ(Words(zipped->bgra), Words(plain->bgra));

    // Half of the stream still starts with a valid gzip header, so it is recognised as compressed
    // and fails for ending early, not for being something else.
    std::vector<std::uint8_t> cut = Gzip(Text(kSquare));
    cut.resize(cut.size() / 2);
    EXPECT_EQ(DecodeSvg(cut, 16, 16).kind(), Failure::Truncated);
    // A small file that inflates past the limit stops there.
    std::string bomb = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\">";
    // Spaces compress to very little, and the document is closed properly afterwards, so its
    // inflated size is the one reason left to refuse it.
    bomb.append(std::size_t(kMaxSvgBytes) + 1024, ' ');
    EXPECT_EQ(DecodeSvg(Gzip(Text(bomb + "</svg>")), 16, 16).kind(), Failure::TooLarge);

    // A byte order mark, white space and an XML declaration may all come before the root element.
    // What the refused texts below lack is a '<' at their start.
    EXPECT_TRUE(LooksLikeSvg(Text("\xEF\xBB\xBF\n  <?xml version=\"1.0\"?><svg/>")));
    EXPECT_FALSE(LooksLikeSvg(Text("BM....")));
    EXPECT_FALSE(LooksLikeSvg(Text("svg")));
    EXPECT_TRUE(LooksLikeSvg(Utf16(" \n<svg/>", false)));
    EXPECT_TRUE(LooksLikeSvg(Utf16("<svg/>", true)));
    // The same letters without '<' in UTF-16: the byte order mark alone must not be enough.
    EXPECT_FALSE(LooksLikeSvg(Utf16("svg", true)));
    EXPECT_FALSE(LooksLikeSvg(std::vector<std::uint8_t>{0xFF, 0xFE, 0x3C, 0x01}));  // U+013C, no '<'
    // The mark and half of a UTF-16 unit. The byte is 3C, but with its other half missing it is no
    // character yet.
    EXPECT_FALSE(LooksLikeSvg(std::vector<std::uint8_t>{0xFF, 0xFE, 0x3C}));
}

// A small .svgz that inflates to tens of megabytes of white space, which the parser drops:
// inflated in pieces as the parser reads them, never held whole, so that in the renderer's
// own process no allocation of a megabyte is made for it.
TEST(SvgRender, AGzipStreamInflatesInPieces) {
    // The closing tag is 6 characters long; it is put back after the 32 MB of spaces, so that the
    // document stays well-formed.
    std::string doc = kSquare.substr(0, kSquare.size() - 6);  // without "</svg>"
    doc.append(std::size_t(32) << 20, ' ');
    doc += "</svg>";
    const std::vector<std::uint8_t> zipped = Gzip(Text(doc));
    // Armed after the document and its packed form are built, as those take far more than a
    // megabyte themselves. The picture needs 16 * 16 * 4 = 1024 bytes, well below the limit.
    const alloc_limit::Armed armed(alloc_limit::Armed::FailFrom{std::size_t(1) << 20});
    // Calls the renderer directly, so that it works in this process, where the allocation limit
    // applies.
    const Result<DecodedImage> img = svgrender::DecodeSvg(zipped, 16, 16);
    ASSERT_TRUE(img) << img.error();
    // Success alone would not do: an allocation could have been refused and worked around. This
    // shows that none that large was tried.
    EXPECT_FALSE(armed.Refused());
    EXPECT_EQ(img->bgra[0], 0xFFFF0000u);
}

// Every way an SVG can name another file: none is read, so nothing of them is drawn.
TEST(SvgDecode, LoadsNothingOutsideTheDocument) {
    TempDir dir;
    // Fully red and opaque, so if the image were loaded in one of the cases below, its pixels
    // could not be missed.
    const std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000u);
    WriteFileBytes(dir.file("red.png"), EncodePng(16, 16, red, PngForm::Rgba8));
    WriteFileBytes(dir.file("other.svg"), Text(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id="r" width="16" height="16" fill="red"/></svg>)"));
    // Style rules win over attributes such as fill="none", so the rectangles of class x would turn
    // red if this sheet were read.
    WriteFileBytes(dir.file("style.css"), Text(".x { fill: red; }"));
    // The text for the external entity: read in, it would appear as letters and leave visible
    // pixels.
    WriteFileBytes(dir.file("secret.txt"), Text("WWWWWWWWWWWWWWWW"));
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" height="16">)";
    const std::string url = "file://" + dir.path();
    // Each document draws nothing of its own, so a single visible pixel means that something
    // outside was read. The same files are named in different ways: relative, by path and by file
    // URL.
    const struct {
        const char* name;
        std::string svg;
    } cases[] = {
        {"image, relative", open + R"(<image href="red.png" width="16" height="16"/></svg>)"},
        {"image, absolute URL", open + R"(<image xlink:href=")" + url + R"(/red.png" width="16" height="16"/></svg>)"},
        {"image, absolute path", open + R"(<image href=")" + dir.file("red.png") + R"(" width="16" height="16"/></svg>)"},
        {"use of another document", open + R"(<use href=")" + url + R"(/other.svg#r"/></svg>)"},
        {"style sheet import", open + R"(<style>@import url(")" + url + R"(/style.css");</style><rect class="x" width="16" height="16" fill="none"/></svg>)"},
        {"processing instruction", R"(<?xml-stylesheet type="text/css" href=")" + url + R"(/style.css"?>)" + open + R"(<rect class="x" width="16" height="16" fill="none"/></svg>)"},
        {"external entity", "<!DOCTYPE svg [<!ENTITY e SYSTEM \"" + url + "/secret.txt\">]>" + open + R"(<text y="14" font-size="14">&e;</text></svg>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeSvg(Text(c.svg), 16, 16);
        // Refused or drawn without it; never with it.
        if (img) {
            EXPECT_EQ(Visible(*img), 0u);
        }
    }
    // The same image as data: is drawn: the checks above can see a drawn image.
    const std::vector<std::uint8_t> png = EncodePng(16, 16, red, PngForm::Rgba8);
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data;
    // Base64 by hand: three bytes become four characters of 6 bits, with missing bytes taken as 0
    // and their characters replaced by '='. The two bytes 4D 61 make n = 0x4D6100, which splits
    // into 19, 22 and 4 and gives "TWE=".
    for (std::size_t i = 0; i < png.size(); i += 3) {
        const std::uint32_t n = png[i] << 16 | (i + 1 < png.size() ? png[i + 1] << 8 : 0) |
                                (i + 2 < png.size() ? png[i + 2] : 0);
        data += b64[n >> 18 & 63];
        data += b64[n >> 12 & 63];
        data += i + 1 < png.size() ? b64[n >> 6 & 63] : '=';
        data += i + 2 < png.size() ? b64[n & 63] : '=';
    }
    const Result<DecodedImage> inline_ = DecodeSvg(
        Text(open + R"(<image href="data:image/png;base64,)" + data + R"(" width="16" height="16"/></svg>)"), 16, 16);
    ASSERT_TRUE(inline_) << inline_.error();
    // The image covers the whole picture: 16 * 16 = 256 pixels.
    EXPECT_EQ(Visible(*inline_), 256u);
}

TEST(SvgDecode, EndlessNestingAndExpansionAreBounded) {
    std::string deep = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)";
    // Opens and closes 100000 groups in proper order, so the document is well-formed and its depth
    // is the one thing to refuse.
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    for (int i = 0; i < 100000; ++i) deep += "</g>";
    deep += "</svg>";
    // Ten levels of ten references each: 10^10 copies once expanded.
    std::string laughs = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char prev = 'a';
    // `prev` trails one letter behind `e`, so b holds ten of a, c ten of b, and so on to k. With
    // 32 letters in a, &k; would come to 3.2 * 10^11 bytes, from a document of about a kilobyte.
    for (char e = 'b'; e <= 'k'; ++e, ++prev) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + prev + ";";
        laughs += "\">";
    }
    laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><text>&k;</text></svg>";
    // The groups a and b each use the other, a loop without end. The square beside them uses
    // nothing and has to be drawn all the same.
    const std::string selfUse =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g><rect width="4" height="4"/></svg>)";
    std::string fanOut = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect id="l0" width="1" height="1"/>)";
    // Group l1 uses l0 twice, l2 uses l1 twice, up to l21, which alone stands for 2^21 = 2097152
    // copies of the small rectangle. There is no loop here, so detecting cycles would not stop it.
    for (int i = 1; i < 22; ++i)
        fanOut += "<g id=\"l" + std::to_string(i) + "\"><use href=\"#l" + std::to_string(i - 1) +
                  "\"/><use href=\"#l" + std::to_string(i - 1) + "\"/></g>";
    fanOut += "</svg>";
    // Refused, or drawn without the loop (the 4 x 4 square alone).
    const struct {
        const char* name;
        // A reference, so that the long documents are not copied; the strings above must outlive
        // this table.
        const std::string& svg;
        bool drawn;
    } cases[] = {{"100000 nested groups", deep, false},
                 {"entities expanding 10^10 times", laughs, false},
                 {"uses of each other", selfUse, true},
                 {"uses doubling 21 times, past librsvg's limit of uses", fanOut, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeSvg(Text(c.svg), 16, 16);
        // Where the document is to be refused, coming back at all is half of the test: without a
        // bound this call would run out of time, stack or memory.
        ASSERT_EQ(bool(img), c.drawn) << img.error();
        if (img) {
            // The 4 x 4 square is filled with the default black, fully opaque, and makes 16
            // pixels.
            EXPECT_EQ(Visible(*img), 16u);
        }
    }
}

// Gives each test a folder of its own and a way to put a document there under a name of its
// choice, as LoadImageA takes a path and not bytes.
class SvgLoad : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        WriteFileBytes(dir_.file(name), Text(text));
        return dir_.file(name);
    }
    TempDir dir_;
};

// By content, whatever the name; as a bitmap with alpha and as an icon with a mask.
TEST_F(SvgLoad, LoadImageDrawsAtTheSizeAsked) {
    // SVG content under the name of a bitmap: going by the extension would send it to the wrong
    // decoder.
    const std::string path = Write("picture.bmp", kSquare);
    // Twice the width and half the height, so the sides are scaled separately and the proportions
    // of the document give way to the size asked.
    const HANDLE32 bitmap = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 32, 8, LR_LOADFROMFILE);
    ASSERT_NE(bitmap, 0u) << LastErrorText();
    BitmapPixels px;
    ASSERT_TRUE(ReadBitmap(bitmap, px));
    EXPECT_EQ(px.width, 32);
    EXPECT_EQ(px.height, 8);
    EXPECT_EQ(px.bitsPerPixel, 32);
    // The last pixel of the first row lies in the blue half, and its alpha has to survive in the
    // 32-bit bitmap.
    EXPECT_EQ(px.bgra[31], 0x800000FFu);
    DeleteObject(bitmap);

    // Three ways to a size: 0 alone takes the document's own 16, 0 with LR_DEFAULTSIZE takes the
    // standard icon size of 32, and 24 is taken as it stands.
    for (const auto& [cx, flags, want] : {std::tuple{0, 0u, 16}, {0, UINT(LR_DEFAULTSIZE), 32}, {24, 0u, 24}}) {
        const HANDLE32 icon = LoadImageA(0, path.c_str(), IMAGE_ICON, cx, cx, LR_LOADFROMFILE | flags);
        ASSERT_NE(icon, 0u) << LastErrorText();
        int w = 0, h = 0;
        EXPECT_TRUE(IconSize(icon, &w, &h));
        EXPECT_EQ(w, want);
        EXPECT_EQ(h, want);
        DestroyIcon(icon);
    }
    const std::string none = Write("none.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)");
    // A failed load gives 0 and leaves both a code and a text behind. They are read before another
    // platform call can replace them.
    EXPECT_EQ(LoadImageA(0, none.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_NE(LastErrorText().find("neither a size nor a viewBox"), std::string::npos) << LastErrorText();
}

// Runs the program once; if it is missing, the shell's exit status is not 0. The output is dropped
// to keep it out of the test log.
bool HaveConverter() { return std::system("rsvg-convert --version >/dev/null 2>&1") == 0; }

// The converter's PNG of `file` with -w and -h where they are not 0, decoded.
Result<DecodedImage> Converted(const std::string& file, int width, int height, const TempDir& dir) {
    // A side of 0 leaves out its option, so the converter picks that side by its own rules, and
    // those are what DecodeSvg is measured against. The file name is put in single quotes and must
    // not contain one.
    std::string command = "rsvg-convert";
    if (width) command += " -w " + std::to_string(width);
    if (height) command += " -h " + std::to_string(height);
    const std::string out = dir.file("out.png");
    command += " '" + file + "' -o '" + out + "'";
    // Returning here keeps a failed run from being answered with the out.png that an earlier call
    // left in the same folder.
    if (std::system(command.c_str()) != 0) return Invalid("rsvg-convert failed");
    return DecodePng(ReadFileBytes(out));
}

// Small documents at the edges of sizing and encoding, against the converter's PNG of each:
// the same size and the same pixels.
TEST(SvgDecode, SmallDocumentsAsTheConverterDrawsThem) {
    // Without the converter there is nothing to compare with. That fails the test where CI is set,
    // so that it can't drop out unnoticed there, and skips it elsewhere.
    if (!HaveConverter()) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert is not installed";
        GTEST_SKIP() << "rsvg-convert is not installed";
    }
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" )";
    const std::string fractional = svg + R"(width="16" height="9.5"><rect width="16" height="9.5" fill="red"/></svg>)";
    const std::string widthAndViewBox =
        svg + R"(width="60" viewBox="0 0 30 15"><circle cx="15" cy="7.5" r="7" fill="#3060c0"/></svg>)";
    // The stroke reaches 2 beyond the rectangle on all sides, so the drawing spans x 0 to 14 and y
    // 1 to 10, not 2 to 12 and 3 to 8. Measuring the bare shape would give another scale.
    const std::string stroked =
        svg + R"(><rect x="2" y="3" width="10" height="5" fill="none" stroke="red" stroke-width="4"/></svg>)";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int width, height;
    } cases[] = {
        {"a fractional own size, drawn 1:1", Text(fractional), 0, 0},
        {"a fractional size, one side asked", Text(fractional), 20, 0},
        {"a width and a viewBox", Text(widthAndViewBox), 0, 0},
        {"a width and a viewBox, the height asked", Text(widthAndViewBox), 0, 20},
        {"neither size nor viewBox, a size asked", Text(kDrawnNoSize), 20, 20},
        {"neither, stroked, a size asked", Text(stroked), 24, 24},
        {"UTF-16, little-endian", Utf16(kSquare, false), 0, 0},
        {"UTF-16, big-endian", Utf16(kSquare, true), 24, 24},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The converter reads the bytes from a file and DecodeSvg gets the same bytes from memory,
        // so no difference can come from the input.
        WriteFileBytes(dir.file("in.svg"), c.bytes);
        const Result<DecodedImage> want = Converted(dir.file("in.svg"), c.width, c.height, dir);
        const Result<DecodedImage> got = DecodeSvg(c.bytes, c.width, c.height);
        ASSERT_TRUE(want && got) << got.error();
        // The sizes are asserted first, since comparing pixels of pictures with different sides
        // would say nothing useful.
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        EXPECT_EQ(Words(got->bgra), Words(want->bgra));
    }
}

// Real icons that no one here wrote, against rsvg-convert's PNG at their own size and at 16,
// 24 and 48: equal pixel for pixel. A sample of each folder here (a converter run per size
// and file costs about 15 ms); CRVN_SVG_EVERY_FILE set takes every file, as
// scripts/svg-against-converter.sh does by hand. Where the converter or the themes are
// missing the test says so.
TEST(SvgDecode, EqualsTheConvertersPixels) {
    const bool everyFile = std::getenv("CRVN_SVG_EVERY_FILE") != nullptr;
    std::vector<std::string> files;
    for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/breeze/actions/22",
                             "/usr/share/icons/breeze/apps/48"}) {
        // With an error code a missing theme folder gives an empty walk instead of an exception,
        // so the other folders are still used.
        std::error_code ec;
        std::vector<std::string> here;
        // Links are left out because themes use them to give one drawing many names, and comparing
        // it again proves nothing new.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.path().extension() == ".svg" && !e.is_symlink()) here.push_back(e.path());
        // A directory walk has no fixed order; sorting makes the sample the same from run to run
        // for the same themes.
        std::sort(here.begin(), here.end());
        // 100 files give a step of 12 and so 9 files, at 0, 12 and on to 96. With fewer than 8
        // files the division gives 0, and a step of 0 would never end the loop below, hence the
        // lower bound of 1.
        const std::size_t step = everyFile ? 1 : std::max<std::size_t>(1, here.size() / 8);
        for (std::size_t i = 0; i < here.size(); i += step) files.push_back(here[i]);
    }
    // Two that a blend over clear words of ours drew a level off, where cairo copies the
    // first operation onto a surface it knows is clear.
    for (const char* name : {"bluetooth-acquiring-symbolic.svg", "mail-read-symbolic.svg"})
        if (const std::string path = std::string("/usr/share/icons/Adwaita/scalable/status/") + name;
            !everyFile && std::filesystem::exists(path))
            files.push_back(path);
    if (files.empty() || !HaveConverter()) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert or the icon themes are not installed";
        GTEST_SKIP() << "rsvg-convert or the icon themes are not installed";
    }
    TempDir dir;
    int compared = 0;
    for (const std::string& file : files)
        for (int size : {0, 16, 24, 48}) {
            SCOPED_TRACE(file + " at " + std::to_string(size));
            const Result<DecodedImage> want = Converted(file, size, size, dir);
            const Result<DecodedImage> got = DecodeSvg(ReadFileBytes(file), size, size);
            ASSERT_TRUE(want && got) << got.error();
            ASSERT_EQ(got->width, want->width);
            ASSERT_EQ(got->height, want->height);
            EXPECT_EQ(Words(got->bgra), Words(want->bgra));
            ++compared;
        }
    // 64 comparisons are 16 files at four sizes. This keeps the test from passing on a theme
    // folder that is there but nearly empty.
    EXPECT_GE(compared, 64);
}

}  // namespace

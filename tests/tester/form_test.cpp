// The window's handlers against a window-less host: what load shows, where Show draws and
// in which look, and what each command does to the list, the labels and the pictures.
#include "fake_form_host.h"
#include "form_fixtures.h"

#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include <corvane/platform/icons.h>
#include "platform/files/load_image.h"
#include <corvane/platform/screen.h>
#include <corvane/platform/variant.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace platform;

namespace tester::testing {
namespace {

using Form = frmImageListClass;

// The host records the full message as shown to the user, so the number, the blank line and the
// wording all count.
const std::string kError9 = "Run-time error '9':\n\nSubscript out of range";

// Host and form are made on demand, in a fixed order: set the screen, write the sample, then call
// something that loads. The surface takes its size from the screen's twips when the host is made,
// and Form_Load reads the sample strip, so later changes to either come too late.
class FormTest : public ProgramFolderTest {
protected:
    // Made on first use, so that a test can set the screen before the window exists.
    FakeFormHost& Host() {
        if (!m_Host) m_Host = std::make_unique<FakeFormHost>();
        return *m_Host;
    }
    Form& Loaded() {
        if (!m_Form) {
            m_Form = std::make_unique<Form>(Host());
            // The form is loaded exactly once, before the first handler of a test runs.
            EXPECT_TRUE(m_Form->RunEvent(&Form::Form_Load));
        }
        return *m_Form;
    }
    // The result is false when the handler ended in a run-time error, which the host then has in
    // its list.
    bool Run(Form::Handler handler) { return Loaded().RunEvent(handler); }
    // A label that was never given a caption reads as an empty text.
    std::string Caption(const char* label) { return Host().captions[label]; }
    platform::BitmapPixels Surface() {
        platform::BitmapPixels pixels;
        EXPECT_TRUE(Host().surface.Read(pixels));
        return pixels;
    }
    COLORREF Background() {
        COLORREF rgb = 0;
        // The form's colour may name a system colour, so it is first resolved to a real one.
        OleTranslateColor(Host().backColor, 0, &rgb);
        // A COLORREF keeps red in its low byte, while the pixels read back keep blue there.
        // Swapping the two makes them comparable: red, 0x0000FF, becomes 0xFF0000.
        return RGB(GetBValue(rgb), GetGValue(rgb), GetRValue(rgb));  // as bgra8888
    }

    // A fresh folder, screen, host and window for the next case of a table.
    void Restart() {
        // The test framework has already run SetUp once, so the first case of a table discards
        // that unused folder and starts like the others.
        TearDown();
        SetUp();
    }

    void TearDown() override {
        // The form refers to the host, so it has to go first. The folder and the screen are reset
        // only after both are gone.
        m_Form.reset();
        m_Host.reset();
        ProgramFolderTest::TearDown();
    }

private:
    // Members are destroyed in reverse order, so declaring the host before the form keeps the same
    // order when TearDown has not run.
    std::unique_ptr<FakeFormHost> m_Host;
    std::unique_ptr<Form> m_Form;
};

TEST_F(FormTest, LoadFillsTheLabelsFromTheList) {
    struct Case {
        const char* name;
        int sampleImages;  // -1: no 256-1.bmp beside the program
        const char* count;
    };
    for (const Case& c : {Case{"with the sample strip", 5, "5"},
                          Case{"without 256-1.bmp", -1, "0"}}) {
        SCOPED_TRACE(c.name);
        Restart();
        // The strip has to be in the folder before Loaded, because the count shown comes from the
        // load.
        if (c.sampleImages >= 0) WriteSample(Colours(c.sampleImages));
        Loaded();
        EXPECT_EQ(Caption("lblDepth"), "24 bit");
        EXPECT_EQ(Caption("lblX"), "24");
        EXPECT_EQ(Caption("lblY"), "24");
        EXPECT_EQ(Caption("lblImageCount"), c.count);
        EXPECT_TRUE(Host().errors.empty());
    }
}

// The grid starts at the right edge of Show and the top of Clear, and starts a new column
// before an image would reach the top of Get Picture Strip; all in whole pixels. The screen
// reports 1440 / dpi as it is, and each conversion takes it to the nearest whole number,
// halves to the even one: 7.5 at 192 dpi is 8, 11.52 at 125 is 12, 9.6 at 150 is 10.
TEST_F(FormTest, ShowDrawsTheGridWhereTheButtonsAre) {
    // The start columns come from 1635 and 1080 twips: at 96 dpi 1635 / 15 = 109 and 1080 / 15 =
    // 72, at 110 dpi 1635 / 13 = 125 and 1080 / 13 = 83, with remainders dropped. The number of
    // images n fills at least two columns in each row, so the step to a new column is exercised.
    struct Case {
        int dpi;
        double twipsPerPixel;  // as the screen reports it
        int clientWidth, clientHeight;
        int startX, startY, perColumn;
        int n;
    };
    for (const Case& c : {Case{96, 15, 435, 419, 109, 72, 10, 27},
                          Case{110, 1440.0 / 110, 501, 483, 125, 83, 12, 27},  // 13.09 -> 13
                          Case{120, 12, 543, 523, 136, 90, 13, 27},
                          Case{125, 11.52, 543, 523, 136, 90, 13, 27},
                          Case{144, 10, 652, 628, 163, 108, 15, 31},
                          Case{150, 9.6, 652, 628, 163, 108, 15, 31},
                          Case{168, 1440.0 / 168, 725, 698, 181, 120, 17, 35},  // 8.57 -> 9
                          Case{192, 7.5, 815, 785, 204, 135, 19, 39},
                          Case{240, 6, 1087, 1047, 272, 180, 26, 53},
                          Case{288, 5, 1305, 1257, 327, 216, 31, 63},
                          // 32 twips per pixel: the fifth image ends with its gap exactly
                          // at the bottom limit (163), which still fits
                          Case{45, 32, 203, 196, 51, 33, 5, 10}}) {
        SCOPED_TRACE(c.dpi);
        Restart();
        // This must follow Restart, which resets the screen, and precede the first use of Host,
        // which fixes the surface's size.
        platform::screen::SetDpi(c.dpi, c.dpi);
        EXPECT_DOUBLE_EQ(platform::screen::TwipsPerPixelX(), c.twipsPerPixel);
        EXPECT_DOUBLE_EQ(platform::screen::TwipsPerPixelY(), c.twipsPerPixel);
        EXPECT_EQ(Host().surface.Width(), c.clientWidth);
        EXPECT_EQ(Host().surface.Height(), c.clientHeight);
        const int n = c.n;
        WriteSample(Colours(n));
        ASSERT_TRUE(Run(&Form::Form_Activate));
        EXPECT_EQ(Caption("lblImageCount"), std::to_string(n));

        const platform::BitmapPixels pixels = Surface();
        for (int i = 0; i < n; ++i) {
            // Images go down a column first, 24 pixels each with a gap of 2. At 96 dpi, i = 10 is
            // the first image of the second column, at 109 + 26 = 135 and 72.
            const int x = c.startX + 26 * (i / c.perColumn);
            const int y = c.startY + 26 * (i % c.perColumn);
            const std::vector<std::uint32_t> cell = Cell(pixels, x, y, 24, 24);
            EXPECT_TRUE(std::all_of(cell.begin(), cell.end(),
                                    [&](std::uint32_t p) { return p == CellColour(i); }))
                << "image " << i + 1 << " not at " << x << ", " << y;
        }
        // Nothing else was drawn.
        const std::vector<std::uint32_t> all = Cell(pixels, 0, 0, pixels.width, pixels.height);
        // The loop above found each image in its place. If the pixels that differ from the
        // background number exactly n * 576, there are none elsewhere.
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [&](std::uint32_t p) { return p != Background(); }),
                  n * 24 * 24);
    }
}

// The looks of a solid red image, drawn on a green window.
using Pixels = std::vector<std::uint32_t>;
int Red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int Green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int Blue(std::uint32_t p) { return int(p & 0xFF); }

// A normal look is the exact colour, so a slight blend fails it. The next two demand less than
// full red and so reject the normal look in turn.
bool LooksNormal(const Pixels& p) {
    return std::all_of(p.begin(), p.end(), [](std::uint32_t q) { return q == 0xFF0000u; });
}
bool LooksSelected(const Pixels& p) {  // blended towards the highlight colour: no green
    return std::all_of(p.begin(), p.end(),
                       [](std::uint32_t q) { return Green(q) == 0 && Red(q) < 255 && Blue(q) > 0; });
}
bool LooksCut(const Pixels& p) {  // blended towards the window's green background
    return std::all_of(p.begin(), p.end(),
                       [](std::uint32_t q) { return Blue(q) == 0 && Green(q) > 0 && Red(q) < 255; });
}
bool LooksDisabled(const Pixels& p) {  // embossed in greys, no red left
    const auto grey = [](std::uint32_t q) { return Red(q) == Green(q) && Green(q) == Blue(q); };
    // An embossed image may leave parts of the window visible, so one grey pixel is enough,
    // provided that no pure red is left. The green window itself doesn't count as grey.
    return !std::any_of(p.begin(), p.end(), [](std::uint32_t q) { return q == 0xFF0000u; }) &&
           std::any_of(p.begin(), p.end(), grey);
}

TEST_F(FormTest, TheSelectedOptionDecidesTheLook) {
    struct Case {
        const char* name;
        int option;
        bool (*looksRight)(const Pixels&);
    };
    for (const Case& c : {Case{"normal", 0, LooksNormal}, Case{"selected", 1, LooksSelected},
                          Case{"disabled", 2, LooksDisabled}, Case{"cut", 3, LooksCut}}) {
        SCOPED_TRACE(c.name);
        Restart();
        // A single cell without a frame makes the image opaque over all 24 x 24 pixels, so the
        // checks see no bare window in the normal look.
        WriteSample({0xFF0000u});
        // With green, the second blend target can be told from the highlight colour. Its value is
        // the same in both byte orders.
        Host().backColor = 0x0000FF00;  // green
        Host().Select(c.option);
        ASSERT_TRUE(Run(&Form::cmdShow_Click));
        // This is the first place of the grid in the 96 dpi row of the table above.
        EXPECT_TRUE(c.looksRight(Cell(Surface(), 109, 72, 24, 24)));
    }
}

TEST_F(FormTest, ClearEmptiesTheListAndTheWindow) {
    // The second round clears a list that is already empty, which must succeed too.
    for (int images : {3, 0}) {
        SCOPED_TRACE(images);
        Restart();
        WriteSample(Colours(images));
        // Activating draws the images first, so that clearing has something to remove from the
        // window.
        ASSERT_TRUE(Run(&Form::Form_Activate));
        ASSERT_TRUE(Run(&Form::cmdClear_Click));
        EXPECT_EQ(Loaded().List()->ImageCount(), 0);
        EXPECT_EQ(Caption("lblImageCount"), "0");
        const platform::BitmapPixels pixels = Surface();
        const std::vector<std::uint32_t> all = Cell(pixels, 0, 0, pixels.width, pixels.height);
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [&](std::uint32_t p) { return p == Background(); }));
    }
}

TEST_F(FormTest, GetResourceAddsTheWholeStripEachTime) {
    // The two depths load different strips, but both are 640 pixels wide and so add the same
    // number: 640 / 24 = 26 whole cells, with 16 columns left over.
    for (int bitsPerPixel : {32, 8}) {
        SCOPED_TRACE(bitsPerPixel);
        Restart();
        platform::screen::SetBitsPerPixel(bitsPerPixel);
        Loaded();
        // No sample is written, so the list starts at 0 and the second click shows that images are
        // added, not replaced.
        for (const char* count : {"26", "52"}) {
            ASSERT_TRUE(Run(&Form::cmdGet_Click));
            EXPECT_EQ(Caption("lblImageCount"), count);
        }
        EXPECT_EQ(Caption("lblDepth"), "24 bit");  // written at load only
    }
}

// Stand-in resources of different widths tell which of the two the command loaded.
TEST_F(FormTest, GetResourceChoosesTheStripByTheScreensDepth) {
    // These are static so that the bytes stay valid for as long as the registration may refer to
    // them.
    static const std::vector<std::uint8_t> strip101 = StripFile({CellColour(1), CellColour(2)});
    static const std::vector<std::uint8_t> strip102 =
        StripFile({CellColour(1), CellColour(2), CellColour(3)});
    struct Case {
        int bitsPerPixel;
        const char* count;
    };
    // Three images mean strip 102, used up to 8 bits per pixel, and two mean strip 101, used above
    // that.
    for (const Case& c : {Case{4, "3"}, Case{8, "3"}, Case{16, "2"}, Case{24, "2"}, Case{32, "2"}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        Restart();
        platform::RegisterResource(host::AppInstance(), platform::RT_BITMAP, 101, strip101.data(), strip101.size());
        platform::RegisterResource(host::AppInstance(), platform::RT_BITMAP, 102, strip102.data(), strip102.size());
        platform::screen::SetBitsPerPixel(c.bitsPerPixel);
        ASSERT_TRUE(Run(&Form::cmdGet_Click));
        EXPECT_EQ(Caption("lblImageCount"), c.count);
        EXPECT_EQ(Loaded().List()->ColourDepth(), c.bitsPerPixel);
    }
}

// The load maps the strip's greys to the desktop's 3-D colours; Get Resource keeps them.
// Both make cyan transparent.
TEST_F(FormTest, OnlyTheLoadGivesGreysTheThreeDColours) {
    // The three lists run in parallel: 0x808080 belongs to the shadow colour, 0xC0C0C0 to the face
    // and 0xDFDFDF to the light. The desktop colours are COLORREF values and the expected ones
    // bgra8888, so RGB(200, 0, 0) is matched by 0xC80000.
    const std::vector<std::uint32_t> greys = {0x808080, 0xC0C0C0, 0xDFDFDF};
    const int elements[] = {COLOR_3DSHADOW, COLOR_3DFACE, COLOR_3DLIGHT};
    const COLORREF desktop[] = {RGB(0, 200, 0), RGB(200, 0, 0), RGB(0, 0, 200)};
    const std::vector<std::uint32_t> mapped = {0x00C800, 0xC80000, 0x0000C8};  // bgra8888
    struct Case {
        const char* name;
        bool fromResource;
        const std::vector<std::uint32_t>& expected;
    };
    for (const Case& c : {Case{"load", false, mapped}, Case{"Get Resource", true, greys}}) {
        SCOPED_TRACE(c.name);
        Restart();
        // The colours are changed in both cases, so a mapping done by Get Resource would show up
        // as a wrong colour.
        SetSysColors(3, elements, desktop);
        // At 8 bits the greys are palette entries after cyan, which is at index 0.
        const std::vector<std::uint8_t> strip = StripFile(greys, /*framed=*/true, 8);
        if (c.fromResource)
            platform::RegisterResource(host::AppInstance(), platform::RT_BITMAP, 101, strip.data(),
                                       strip.size());
        else
            WriteSample(greys, /*framed=*/true, 8);
        ASSERT_TRUE(Run(c.fromResource ? &Form::cmdGet_Click : &Form::Form_Activate));
        const platform::BitmapPixels pixels = Surface();
        for (int i = 0; i < 3; ++i) {
            // Offset 12 is the middle of a cell and shows its colour. Offset 1 lies in the 4-pixel
            // cyan frame, where the window has to show through.
            EXPECT_EQ(Cell(pixels, 109 + 12, 72 + 26 * i + 12, 1, 1)[0], c.expected[i]) << i;
            EXPECT_EQ(Cell(pixels, 109 + 1, 72 + 26 * i + 1, 1, 1)[0], Background()) << i;
        }
    }
}

TEST_F(FormTest, GetPictureOnAnEmptyListReportsError9AndKeepsThePicture) {
    WriteSample(Colours(2));
    // The first picture is taken while the list has images, so that there is one to keep when the
    // second attempt fails.
    ASSERT_TRUE(Run(&Form::cmdGetPic_Click));
    const platform::PictureRef first = Host().pictures["picIcon"];
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Type(), PICTYPE_ICON);

    ASSERT_TRUE(Run(&Form::cmdClear_Click));
    EXPECT_FALSE(Run(&Form::cmdGetPic_Click));
    EXPECT_EQ(Host().errors, std::vector<std::string>{kError9});
    // Comparing the pointers shows that it is the very same picture object, not an equal copy.
    EXPECT_EQ(Host().pictures["picIcon"].get(), first.get());
    // The error ended only that handler: the window goes on.
    EXPECT_TRUE(Run(&Form::cmdGet_Click));
    EXPECT_EQ(Caption("lblImageCount"), "26");
}

// Colour and mask of an icon, as bgra8888 with transparent pixels as 0xFFFFFFFF.
std::vector<std::uint32_t> IconPixels(HICON icon, int* width) {
    // GetIconInfo hands out new bitmaps that the caller must delete, hence the two DeleteObject
    // calls after reading. On failure the result is empty and the width stays as the caller set
    // it.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    platform::BitmapPixels colour, mask;
    platform::ReadBitmap(info.hbmColor, colour);
    platform::ReadBitmap(info.hbmMask, mask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    *width = colour.width;
    std::vector<std::uint32_t> out(colour.bgra.size());
    // A set mask bit means transparent. Opaque colours are cut to 24 bits, so the marker
    // 0xFFFFFFFF can't be mistaken for white.
    for (std::size_t i = 0; i < out.size() && i < mask.bgra.size(); ++i)
        out[i] = (mask.bgra[i] & 0xFFFFFF) ? 0xFFFFFFFFu : colour.bgra[i] & 0xFFFFFF;
    return out;
}

TEST_F(FormTest, SaveIconWritesTheIconPictureThatLoadsBackTheSame) {
    WriteSample({CellColour(4), CellColour(5)}, /*framed=*/true);
    ASSERT_TRUE(Run(&Form::cmdGetPic_Click));
    ASSERT_TRUE(Run(&Form::cmdSaveIcon_Click));
    const std::filesystem::path file = Folder() / "Test.ico";
    ASSERT_TRUE(std::filesystem::exists(file));

    // With a size of 0 x 0 and no default-size flag the icon keeps the size stored in the file, so
    // the width checked below is the saved one.
    const HICON loaded = LoadImageA(0, file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(loaded, 0u);
    int savedWidth = 0, shownWidth = 0;
    const std::vector<std::uint32_t> saved = IconPixels(loaded, &savedWidth);
    const std::vector<std::uint32_t> shown = IconPixels(Host().pictures["picIcon"].Handle(), &shownWidth);
    DestroyIcon(loaded);
    EXPECT_EQ(savedWidth, 24);
    // The marker for transparent pixels is part of the comparison, so colours and mask must both
    // survive the round trip.
    EXPECT_EQ(saved, shown);
    EXPECT_EQ(shown[0], 0xFFFFFFFFu) << "the cyan frame is transparent";
    // Row 12, column 12 of a 24-pixel-wide image is inside the frame, and the colour is that of
    // the first cell.
    EXPECT_EQ(shown[12 * 24 + 12], CellColour(4));
}

TEST_F(FormTest, SaveIconFailsClearlyAndWritesNothing) {
    struct Case {
        const char* name;
        bool getPictureFirst;
        const char* folder;  // where the program seems to be when saving; null: the fixture's
        const char* message;
    };
    for (const Case& c : {Case{"before any Get Picture", false, nullptr, "Run-time error '481':"},
                          Case{"into a folder that is gone", true, "gone", "Run-time error '75':"}}) {
        SCOPED_TRACE(c.name);
        Restart();
        WriteSample(Colours(2));
        if (c.getPictureFirst) {
            ASSERT_TRUE(Run(&Form::cmdGetPic_Click));
        }
        // The form loads while the path still points at the fixture's folder. Only the saving
        // itself then meets the folder that does not exist.
        Loaded();
        if (c.folder) host::SetAppPathForTesting((Folder() / c.folder).string());
        EXPECT_FALSE(Run(&Form::cmdSaveIcon_Click));
        ASSERT_EQ(Host().errors.size(), 1u);
        // rfind from position 0 matches only at the start, so the rest of the message is left
        // open.
        EXPECT_EQ(Host().errors[0].rfind(c.message, 0), 0u) << Host().errors[0];
        std::vector<std::string> files;
        // The listing is recursive, so a file written into a newly made subfolder would be found
        // as well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder()))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"256-1.bmp"});
    }
}

TEST_F(FormTest, GetPictureStripShowsEveryImageOnGreen) {
    WriteSample(Colours(3), /*framed=*/true);
    ASSERT_TRUE(Run(&Form::cmdStrip_Click));
    const platform::PictureRef strip = Host().pictures["picStrip"];
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip.Type(), PICTYPE_BITMAP);
    platform::BitmapPixels pixels;
    ASSERT_TRUE(platform::ReadBitmap(strip.Handle(), pixels));
    ASSERT_EQ(pixels.width, 3 * 24);
    ASSERT_EQ(pixels.height, 24);
    for (int i = 0; i < 3; ++i) {
        // The middle of a cell keeps its colour, and the pixel at offset 1, in the cyan frame,
        // shows the strip's own background.
        EXPECT_EQ(Cell(pixels, 24 * i + 12, 12, 1, 1)[0], CellColour(i)) << i;
        EXPECT_EQ(Cell(pixels, 24 * i + 1, 1, 1, 1)[0], 0x00FF80u) << i;  // red 0, green 255, blue 128
    }
}

TEST(PixelsFromTwips, RoundsBothToWholeNumbersThenDropsTheRemainder) {
    struct Case {
        double twips, perPixel;
        std::int32_t pixels;
    };
    // Both values are rounded before the division: 13.5 becomes 14 and 100 / 14 gives 7, while
    // 12.5 becomes the even 12 and 100 / 12 gives 8.
    for (const Case& c : {Case{1635, 15, 109}, Case{1635, 12, 136}, Case{1080, 12, 90},
                          Case{22.5, 1, 22}, Case{23.5, 1, 24},    // halves go to the even side
                          Case{100, 12.5, 8}, Case{100, 13.5, 7}}) {
        EXPECT_EQ(PixelsFromTwips(c.twips, c.perPixel), c.pixels) << c.twips << " / " << c.perPixel;
    }
    // 0.4 rounds to 0, which leaves nothing to divide by, so an error is raised instead of a
    // result.
    EXPECT_THROW(PixelsFromTwips(100, 0.4), host::RuntimeError);
}

}  // namespace
}  // namespace tester::testing

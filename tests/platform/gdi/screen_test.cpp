/*
 * Checks the emulated screen: its system colour table, the translation of OLE colours through that
 * table, and the device metrics. Colours and metrics are state shared by the whole process, so a
 * change made in one test would reach the next. The fixture prevents this by resetting the screen
 * after each test, which lets each one start from the defaults.
 */
#include <corvane/platform/gdi.h>
#include <corvane/platform/screen.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
struct ScreenTest : ::testing::Test {
    // A destructor also runs after a failed ASSERT, so the reset does not depend on a test
    // reaching its end.
    ~ScreenTest() override { platform::screen::Reset(); }
};
}  // namespace

TEST_F(ScreenTest, ClassicDefaultColours) {
    struct Case {
        int index;
        COLORREF colour;
    } cases[] = {
        {COLOR_WINDOW, RGB(255, 255, 255)},   {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_BTNFACE, RGB(192, 192, 192)},  {COLOR_BTNSHADOW, RGB(128, 128, 128)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_3DLIGHT, RGB(223, 223, 223)},
        {COLOR_HIGHLIGHT, RGB(0, 0, 128)},    {COLOR_3DDKSHADOW, RGB(0, 0, 0)},
        {-1, 0}, {COLOR_COUNT, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetSysColor(c.index), c.colour) << c.index;
}

TEST_F(ScreenTest, SetSysColorsChangesAllOrNothing) {
    int good[] = {COLOR_WINDOW, COLOR_HIGHLIGHT};
    COLORREF values[] = {RGB(1, 2, 3), 0xFF000001u};
    EXPECT_TRUE(SetSysColors(2, good, values));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0x000001u) << "the high byte is dropped";
    // The valid index comes first on purpose: code that stored colours while still checking
    // indices would already have changed COLOR_BTNFACE before it met 99.
    int bad[] = {COLOR_BTNFACE, 99};
    EXPECT_FALSE(SetSysColors(2, bad, values));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_FALSE(SetSysColors(1, nullptr, values));
    platform::screen::Reset();
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
}

TEST_F(ScreenTest, OleTranslateColor) {
    struct Case {
        const char* name;
        // With the top bit set, the low byte is an index into the system colours, and the bits
        // between must be zero: 0x80000005 is COLOR_WINDOW, 0x80000105 is refused. Without it the
        // value is a plain COLORREF whose high byte must be zero.
        OLE_COLOR in;
        HRESULT status;
        COLORREF out;  // left at 0xDEAD when the call fails
    } cases[] = {
        {"COLORREF passes", RGB(10, 20, 30), S_OK, RGB(10, 20, 30)},
        {"black", 0, S_OK, 0},
        {"window background", 0x80000005u, S_OK, RGB(255, 255, 255)},
        {"button face", 0x8000000Fu, S_OK, RGB(192, 192, 192)},
        {"last index", 0x80000000u + COLOR_COUNT - 1, S_OK, GetSysColor(COLOR_COUNT - 1)},
        {"index past the table", 0x80000000u + COLOR_COUNT, E_INVALIDARG, 0xDEAD},
        {"bits between flag and index", 0x80000105u, E_INVALIDARG, 0xDEAD},
        {"palette index", 0x01000003u, E_INVALIDARG, 0xDEAD},
        {"-1", 0xFFFFFFFFu, E_INVALIDARG, 0xDEAD},
    };
    for (const Case& c : cases) {
        // The marker shows that a failed call leaves the result untouched.
        COLORREF out = 0xDEAD;
        EXPECT_EQ(OleTranslateColor(c.in, 0, &out), c.status) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    EXPECT_EQ(OleTranslateColor(0x80000005u, 0, nullptr), S_OK) << "a null result only checks";
    int window[] = {COLOR_WINDOW};
    COLORREF grey[] = {RGB(7, 7, 7)};
    SetSysColors(1, window, grey);
    COLORREF out = 0;
    OleTranslateColor(0x80000005u, 0, &out);
    EXPECT_EQ(out, RGB(7, 7, 7)) << "translation follows the table";
}

TEST_F(ScreenTest, DeviceCapsAndMetrics) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(0);
    struct Case {
        int index;
        int value;
    } cases[] = {{BITSPIXEL, 32}, {PLANES, 1}, {LOGPIXELSX, 96}, {LOGPIXELSY, 96},
                 {HORZRES, 1024}, {VERTRES, 768}, {999, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetDeviceCaps(screen, c.index), c.value) << c.index;
        // The memory context has no bitmap selected here and still reports the screen's values.
        EXPECT_EQ(GetDeviceCaps(memory, c.index), c.value) << c.index;
    }
    // An inch has 1440 twips, so 96 dots per inch give 1440 / 96 = 15, and the 120 and 144 set
    // below give 12 and 10.
    EXPECT_EQ(platform::screen::TwipsPerPixelX(), 15);
    platform::screen::SetBitsPerPixel(8);
    platform::screen::SetBitsPerPixel(12);  // ignored
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    platform::screen::SetDpi(120, 144);
    // One bad value rejects the pair: had the valid 96 been taken, TwipsPerPixelY would be 15
    // below, not 10.
    platform::screen::SetDpi(0, 96);  // ignored
    EXPECT_EQ(platform::screen::TwipsPerPixelX(), 12);
    EXPECT_EQ(platform::screen::TwipsPerPixelY(), 10);
    platform::screen::SetSize(800, 600);
    // The context was made before the size changed, so the metrics are looked up at the time of
    // the call.
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 800);
    DeleteDC(memory);
    DeleteDC(screen);
}

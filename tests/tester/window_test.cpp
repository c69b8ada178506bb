// The Qt window, offscreen: built from the layout, its surface shown behind the controls,
// access keys, errors that leave it usable, picture boxes, and no platform object left
// behind by a long scripted session. Also the scripted mode's arguments.
#include "form_fixtures.h"

#include "tester/automation.h"
#include "tester/form_description.h"
#include "tester/qt_desktop.h"
#include "tester/qt_form_window.h"

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/picture.h>
#include <corvane/platform/screen.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <set>
#include <sstream>

using namespace platform;

namespace tester::testing {
namespace {

// Holds one real window per test, made on the first call of Window. What shapes it, such as the
// dpi, the palette and the sample file, has to be set before that call.
class WindowTest : public ProgramFolderTest {
protected:
    FormWindow& Window() {
        if (!m_Window) {
            // Errors go to standard error here, because a modal message box would stop the test
            // until somebody closed it.
            m_Window = std::make_unique<FormWindow>(FormWindow::ErrorReport::StandardError);
            m_Window->show();
            // Activation arrives through the event loop, so the wait keeps events running. Tests
            // may then read captions and the surface at once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_Window->Activated(); }));
        }
        return *m_Window;
    }
    // Gives null when the name is unknown or the control is of another widget type. Callers that
    // dereference the result rely on a name from the layout and its matching type.
    template <class W>
    W* Get(const char* name) {
        return dynamic_cast<W*>(Window().Control(name));
    }
    QString Caption(const char* label) { return Get<QLabel>(label)->text(); }
    // A fresh folder, screen and window for the next case of a table.
    void Restart() {
        // Tearing down first closes the old window while its folder and screen settings still
        // exist.
        TearDown();
        SetUp();
    }
    void TearDown() override {
        // The window goes before the base class resets the screen it was built for.
        m_Window.reset();
        ProgramFolderTest::TearDown();
    }

private:
    std::unique_ptr<FormWindow> m_Window;
};

// The box around the pixels in `area` that are clearly darker than the face (or, with
// `red`, clearly red), as a circle's ring or an error icon shows.
QRect DarkerThanFace(const QImage& image, const QRect& area, bool red = false) {
    const QColor face = image.pixelColor(image.width() - 2, image.height() - 2);
    QRect box;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool hit = red ? c.red() > 150 && c.green() < 100 && c.blue() < 100
                                 : face.lightness() - c.lightness() > 40;
            if (hit) box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST_F(WindowTest, IsBuiltFromTheLayoutInPixelsOfTheScreen) {
    FormWindow& w = Window();  // 15 twips per pixel
    EXPECT_EQ(w.windowTitle(), "Corvane Image List Class Tester");
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.size(), QSize(435, 419));
    // The right edge, 4 + 105 = 109, is the x at which the Show grid starts at this scale.
    EXPECT_EQ(w.Control("cmdShow")->geometry(), QRect(4, 96, 105, 21));
    EXPECT_EQ(w.Control("optStyle(3)")->geometry(), QRect(4, 168, 105, 13));
    EXPECT_EQ(Get<QPushButton>("cmdSaveIcon")->text(), "&Save Icon");
    EXPECT_TRUE(Get<QRadioButton>("optStyle(0)")->isChecked());
    EXPECT_TRUE(Get<QLabel>("lblWarning")->wordWrap());
    EXPECT_EQ(Caption("lblWarning").toStdString(), kWarningText);
    EXPECT_EQ(Get<QLabel>("imgCorvane")->pixmap().size(), QSize(86, 24));
    EXPECT_EQ(Caption("lblDepth"), "24 bit");
    // No sample was written, so the list is empty after the load while the other labels are
    // filled.
    EXPECT_EQ(Caption("lblImageCount"), "0");
}

// At 12 twips per pixel (120 dpi) the window, its controls and the Show grid follow the
// twips exactly, and images stay 24 x 24.
TEST_F(WindowTest, AtTwelveTwipsPerPixelTheLayoutAndGridFollowTheTwips) {
    // Set before the window is made, because its size and the geometry of its controls are worked
    // out in pixels of the screen at that time.
    platform::screen::SetDpi(120, 120);
    WriteSample(Colours(14));
    FormWindow& w = Window();
    EXPECT_EQ(w.size(), QSize(543, 523));
    // 5 + 131 = 136 is again where the grid starts: 1635 twips over 12 is 136.25, cut to 136.
    EXPECT_EQ(w.Control("cmdShow")->geometry(), QRect(5, 120, 131, 26));
    EXPECT_EQ(w.Control("cmdStrip")->geometry(), QRect(0, 435, 126, 31));
    EXPECT_EQ(w.Control("picStrip")->geometry(), QRect(145, 435, 306, 51));
    platform::BitmapPixels pixels;
    ASSERT_TRUE(w.Surface().Read(pixels));
    // Thirteen a column, from (136, 90) down to y 402; the fourteenth starts the next column.
    const struct { int index, x, y; } cells[] = {{0, 136, 90}, {12, 136, 402}, {13, 162, 90}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Cell(pixels, c.x, c.y, 24, 24), std::vector<std::uint32_t>(24 * 24, CellColour(c.index)));
        // The pixel diagonally past the cell's corner lies in the gap. It would have the image's
        // colour if images grew with the dpi.
        EXPECT_NE(Cell(pixels, c.x + 24, c.y + 24, 1, 1)[0], CellColour(c.index));
    }
}

TEST(DesktopDpi, IsTheLogicalDpiTimesTheDeviceRatioAndScaleFactor) {
    struct Case {
        double logical, ratio, scale;
        int dpi;
        double twipsPerPixel;
    };
    const Case cases[] = {
        {96, 1, 1, 96, 15},    {120, 1, 1, 120, 12},  {96, 1.25, 1, 120, 12},
        {96, 1, 1.25, 120, 12}, {144, 1, 1, 144, 10}, {96, 2, 1, 192, 7.5},
        {96, 1, 10, 960, 1.5},  // QT_SCALE_FACTOR=1e1
        // Past one twip a pixel the dpi stays there rather than being refused as out of range.
        {96, 1, 100, 1440, 1}, {96, 1, HUGE_VAL, 1440, 1},
        {0, 1, 1, 0, 0},       {96, 0, 1, 0, 0},      {96, 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.logical << " x " << c.ratio << " x " << c.scale);
        EXPECT_EQ(DesktopDpi(c.logical, c.ratio, c.scale), c.dpi);
        if (c.dpi == 0) continue;
        platform::screen::SetDpi(c.dpi, c.dpi);
        EXPECT_EQ(platform::screen::TwipsPerPixelX(), c.twipsPerPixel);
        platform::screen::Reset();
    }
}

// QT_SCREEN_SCALE_FACTORS as Qt reads it: by screen name, else by the screen's place.
TEST(DesktopScalingTest, TheScreenFactorIsTheEntryForTheScreen) {
    struct Case {
        const char* factors;
        const char* name;
        int index;
        double factor;
    };
    const Case cases[] = {
        {"2", "VGA-0", 0, 2},          {"1.25", "VGA-0", 0, 1.25},
        {"1;2", "HDMI-1", 1, 2},       {"2", "HDMI-1", 1, 1},  // no entry for the second
        {"DP-1=1.5;VGA-0=2", "VGA-0", 0, 2}, {"DP-1=1.5", "VGA-0", 0, 1},
        {"", "VGA-0", 0, 1},           {"x", "VGA-0", 0, 1},  {"-2", "VGA-0", 0, 1},
        {"0", "VGA-0", 0, 1},          {"2;", "VGA-0", 0, 2},
        // Read as Qt reads a number: space around it, a plus sign and an exponent are taken.
        {" 2", "VGA-0", 0, 2},         {"2 ", "VGA-0", 0, 2},  {"+2", "VGA-0", 0, 2},
        {"VGA-0=\t1.5 ", "VGA-0", 0, 1.5}, {"1e1", "VGA-0", 0, 10},
        {"inf", "VGA-0", 0, 1},        {"nan", "VGA-0", 0, 1}, {"+-2", "VGA-0", 0, 1},
        {"2x", "VGA-0", 0, 1},         {"+", "VGA-0", 0, 1},
        // The last entry for a screen wins; an entry that cannot be read takes no place.
        {"VGA-0=2;VGA-0=3", "VGA-0", 0, 3}, {"2;VGA-0=3", "VGA-0", 0, 3},
        {"x;2", "VGA-0", 0, 2},        {"DP-1=x;2", "HDMI-1", 1, 1},
        {"DP-1=1.5;2", "HDMI-1", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factors);
        EXPECT_DOUBLE_EQ(ScreenFactor(c.factors, c.name, c.index), c.factor);
    }
}

// QT_SCALE_FACTOR read as Qt reads it, and taken out of the environment.
TEST(DesktopScalingTest, TheGlobalFactorIsReadAsQtReadsIt) {
    struct Case {
        const char* text;
        double factor;
    };
    const Case cases[] = {{"2", 2}, {"2 ", 2}, {" 1.25\t", 1.25}, {"+2", 2}, {"1e1", 10},
                          {"2x", 1}, {"", 1},     {"-2", 1},         {"inf", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qputenv("QT_SCALE_FACTOR", c.text);
        EXPECT_DOUBLE_EQ(TakeOverDesktopScaling().globalFactor, c.factor);
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
    }
}

// How many pixels of a widget's picture are darker than mid grey: the ink of its text.
int InkPixels(QWidget& widget) {
    const QImage picture = widget.grab().toImage();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ink += qGray(picture.pixel(x, y)) < 128;
    return ink;
}

// The face grows with the dots per inch, and every caption still fits its control: a label of
// one line shows all the ink of its text, descenders too, where the line is a pixel or two
// taller than the label.
TEST_F(WindowTest, CaptionsFitTheirControlsAtEveryDpi) {
    UseWindowLook(*qApp);
    for (int dpi : {96, 120, 144, 150, 192, 288}) {
        SCOPED_TRACE(dpi);
        Restart();
        platform::screen::SetDpi(dpi, dpi);
        FormWindow& w = Window();
        EXPECT_NEAR(QFontInfo(w.Control("cmdShow")->font()).pixelSize(), 8.0 * dpi / 72, 1);
        for (const ControlDescription& c : Controls()) {
            const auto* button = dynamic_cast<const QAbstractButton*>(w.Control(c.name));
            const auto* label = dynamic_cast<const QLabel*>(w.Control(c.name));
            if (!button && !(label && !label->text().isEmpty() && !label->wordWrap())) continue;
            const QWidget* widget = w.Control(c.name);
            const QFontMetrics metrics(widget->font());
            EXPECT_LE(widget->sizeHint().width(), widget->width()) << c.name;
            EXPECT_LE(metrics.height(), widget->height() + 2) << c.name;
            if (!label) continue;
            // Against the same label made tall enough for the whole line, on the same ground.
            QWidget& shown = *w.Control(c.name);
            const int ink = InkPixels(shown);
            const QSize size = shown.size();
            shown.resize(size.width(), 2 * metrics.height());
            EXPECT_EQ(ink, InkPixels(shown)) << c.name;
            shown.resize(size);
        }
        const QFontMetrics metrics(w.Control("lblWarning")->font());
        const QRect warning = metrics.boundingRect(w.Control("lblWarning")->rect(), Qt::TextWordWrap,
                                                   Caption("lblWarning"));
        EXPECT_LE(warning.height(), w.Control("lblWarning")->height());
    }
}

// The greys of a 256-colour sample take the desktop's 3-D colours when it is loaded, and the
// light bevel stays lighter than the face even where the style's Midlight is darker.
TEST_F(WindowTest, TheDesktopPaletteGivesTheSampleItsThreeDColoursInTheirOrder) {
    struct Case {
        const char* name;
        int light, midlight, button, dark, shadow;
        std::uint32_t sampleShadow, sampleFace, sampleLight;  // bgra8888 read back
    };
    // Dark, Button and Midlight give shadow, face and light as long as they are in order, as in
    // the first row. A Midlight of 202 below a face of 239 is replaced by 247, midway between 239
    // and 255. A Dark of 220 above a face of 200 is replaced by 120, midway between 200 and 40.
    const Case cases[] = {
        {"ordered palette", 250, 210, 180, 100, 20, 0x646464, 0xB4B4B4, 0xD2D2D2},
        {"midlight darker than the face", 255, 202, 239, 159, 118, 0x9F9F9F, 0xEFEFEF, 0xF7F7F7},
        {"dark brighter than the face", 255, 245, 200, 220, 40, 0x787878, 0xC8C8C8, 0xF5F5F5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        QPalette desktop;
        const auto grey = [](int v) { return QColor(v, v, v); };
        desktop.setColor(QPalette::Light, grey(c.light));
        desktop.setColor(QPalette::Midlight, grey(c.midlight));
        desktop.setColor(QPalette::Button, grey(c.button));
        desktop.setColor(QPalette::Dark, grey(c.dark));
        desktop.setColor(QPalette::Shadow, grey(c.shadow));
        // Comes after Restart and before the window, whose load reads the 3-D colours when it maps
        // the sample.
        AdoptDesktop(QGuiApplication::primaryScreen(), desktop);
        // Written with a palette of 8 bits per pixel, as in a 256-colour file, so that the greys
        // are palette entries.
        WriteSample({0x808080, 0xC0C0C0, 0xDFDFDF}, false, 8);
        platform::BitmapPixels pixels;
        ASSERT_TRUE(Window().Surface().Read(pixels));
        // The three images stand in one column, 26 pixels apart, and one pixel of each is enough
        // because the cells are of one solid colour.
        EXPECT_EQ(Cell(pixels, 109, 72, 1, 1)[0], c.sampleShadow);
        EXPECT_EQ(Cell(pixels, 109, 72 + 26, 1, 1)[0], c.sampleFace);
        EXPECT_EQ(Cell(pixels, 109, 72 + 52, 1, 1)[0], c.sampleLight);
    }
}

// Whatever the style, the five 3-D colours keep the order that bevels rely on.
TEST_F(WindowTest, TheThreeDColoursAreOrderedForTheToolkitsOwnPalette) {
    // The weights add up to 1000, so the brightness is compared in whole numbers without rounding.
    const auto brightness = [](COLORREF c) {
        return 299 * int(GetRValue(c)) + 587 * int(GetGValue(c)) + 114 * int(GetBValue(c));
    };
    AdoptDesktop(QGuiApplication::primaryScreen(), QApplication::palette());
    const int order[] = {20, 22, 15, 16, 21};  // highlight, light, face, shadow, dark shadow
    // Neighbours may be equally bright, since a plain palette can give two elements the same
    // colour; only a reversed pair fails.
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_GE(brightness(GetSysColor(order[i - 1])), brightness(GetSysColor(order[i])))
            << order[i - 1] << " against " << order[i];
}

// Tab goes by the tab indices from tab index 0 round again, and the option group is one
// stop, at its selected option.
TEST_F(WindowTest, TabFollowsTheTabIndicesAndStopsAtTheSelectedOption) {
    FormWindow& w = Window();
    QApplication::setActiveWindow(&w);
    // Key presses and focus changes need an active window, so nothing is sent before activation
    // has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        const char* selected;
        std::vector<std::string> stops;
    };
    // Nine controls take part, and the tenth entry is the first one again, which shows that Tab
    // wraps round. The two rows differ only in the option that stands for its group.
    const Case cases[] = {
        {"optStyle(0)", {"picStrip", "cmdStrip", "cmdSaveIcon", "cmdClear", "optStyle(0)",
                         "picIcon", "cmdGetPic", "cmdGet", "cmdShow", "picStrip"}},
        {"optStyle(2)", {"picStrip", "cmdStrip", "cmdSaveIcon", "cmdClear", "optStyle(2)",
                         "picIcon", "cmdGetPic", "cmdGet", "cmdShow", "picStrip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        ASSERT_TRUE(w.Click(c.selected));
        // Set after the click, so that the walk begins at the same control whatever the click did
        // to the focus.
        w.Control("picStrip")->setFocus();
        std::vector<std::string> stops;
        for (std::size_t i = 0; i < c.stops.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // The control is recorded before Tab is pressed, so the first entry is the starting
            // point and not the result of a Tab.
            stops.push_back(focus->objectName().toStdString());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(stops, c.stops);
    }
}

TEST_F(WindowTest, ShowsItsSurfaceInTheClientAreaAndKeepsItWhenCovered) {
    WriteSample(Colours(3));
    FormWindow& w = Window();
    // The centre of the second image, at 121, 110: one step of 26 below the first.
    const QPoint second(109 + 12, 72 + 26 + 12);
    EXPECT_EQ(w.grab().toImage().pixel(second) & 0xFFFFFF, CellColour(1));
    // Hiding and showing makes the window paint itself again, and the picture must come back
    // without another click on Show.
    w.hide();
    w.show();
    EXPECT_EQ(w.grab().toImage().pixel(second) & 0xFFFFFF, CellColour(1));
}

// Where a button's edge falls between two pixels, the grid measured from it must still
// start beside the button, not under it.
TEST_F(WindowTest, NoButtonCoversTheGridAtAnyTwipsPerPixel) {
    // These give 15, 14, 13 and 12 twips per pixel. At 14 the button's right edge is at 1635 / 14
    // = 116.8, so the grid starts at 116 and the button must not reach into that pixel.
    for (int dpi : {96, 100, 110, 120}) {
        SCOPED_TRACE(dpi);
        Restart();
        platform::screen::SetDpi(dpi, dpi);
        WriteSample({0xFF0000u});
        FormWindow& w = Window();
        // Worked out from the controls' twips, in the way the grid's origin is, and not from the
        // widgets' pixel geometry, which is what is being tested against it.
        const int x = PixelsFromTwips(w.Left("cmdShow") + w.Width("cmdShow"),
                                      platform::screen::TwipsPerPixelX());
        const int y = PixelsFromTwips(w.Top("cmdClear"), platform::screen::TwipsPerPixelY());
        // The grab includes the child widgets, so a button lying over the image would replace some
        // of its red pixels.
        const QImage shown = w.grab().toImage();
        int hidden = 0;
        for (int row = y; row < y + 24; ++row)
            for (int col = x; col < x + 24; ++col)
                hidden += (shown.pixel(col, row) & 0xFFFFFFu) != 0xFF0000u;
        EXPECT_EQ(hidden, 0) << "first image at " << x << ", " << y;
    }
}

TEST_F(WindowTest, AltAndAnAccessKeySelectsTheOptionAndASharedKeyMovesTheFocus) {
    FormWindow& w = Window();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        Qt::Key key;
        const char* option;
    };
    // The last key selects the option with index 0, and the check at the end of the test relies on
    // that to see that nothing else was selected.
    for (const Case& c : {Case{Qt::Key_T, "optStyle(3)"}, Case{Qt::Key_D, "optStyle(2)"},
                          Case{Qt::Key_N, "optStyle(0)"}}) {
        QTest::keyClick(&w, c.key, Qt::AltModifier);
        // A shortcut clicks the way a user sees it: the button goes down, then clicks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Get<QRadioButton>(c.option)->isChecked(); }))
            << c.option;
    }
    // "&Selected" and "&Save Icon" share their key: Alt+S moves the focus from one to the
    // other and presses neither.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    // Which of the two controls gets the focus first is left open. Comparing sets requires only
    // that the two presses reach both of them.
    QWidget* first = QApplication::focusWidget();
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    QWidget* second = QApplication::focusWidget();
    const std::set<QWidget*> both = {w.Control("optStyle(1)"), w.Control("cmdSaveIcon")};
    EXPECT_EQ((std::set<QWidget*>{first, second}), both);
    // A shortcut's click comes a moment after the key, so a wrong press needs time to show. Save
    // Icon would report an error, as no picture has been fetched, and the other control would take
    // the selection from option 0.
    QTest::qWait(200);
    EXPECT_TRUE(w.ErrorMessages().empty());
    EXPECT_TRUE(Get<QRadioButton>("optStyle(0)")->isChecked());
}

// Return and keypad Enter press the focused button, as Space does.
TEST_F(WindowTest, ReturnEnterAndSpacePressTheFocusedButton) {
    FormWindow& w = Window();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* count;
    };
    // The counts add up over the cases, 26 for each press, so a key that pressed twice would fail
    // as surely as one that did nothing. Keypad Enter arrives with the keypad modifier, which must
    // not be taken for a Ctrl or Alt combination.
    const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, "26"},
                          {Qt::Key_Enter, Qt::KeypadModifier, "52"},
                          {Qt::Key_Space, Qt::NoModifier, "78"}};
    for (const Case& c : cases) {
        // The focus is set again for each key, so a case does not depend on where the previous
        // press left it.
        w.Control("cmdGet")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(Caption("lblImageCount"), c.count) << QKeySequence(c.key).toString().toStdString();
    }
    QTest::keyClick(w.Control("cmdGet"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Caption("lblImageCount"), "78") << "Ctrl+Return is not a press";
}

// A picture box that has the focus shows the focus rectangle, and only then.
TEST_F(WindowTest, APictureBoxWithTheFocusShowsIt) {
    FormWindow& w = Window();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const char* name : {"picStrip", "picIcon"}) {
        SCOPED_TRACE(name);
        QWidget* box = w.Control(name);
        // Moves the focus elsewhere first, so the reference image is of an unfocused box.
        w.Control("cmdShow")->setFocus();
        const QImage without = box->grab().toImage();
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        const QImage with = box->grab().toImage();
        EXPECT_NE(with, without);
        w.Control("cmdShow")->setFocus();
        // Losing the focus has to restore the box exactly, with no remains of the rectangle.
        EXPECT_EQ(box->grab().toImage(), without);
    }
}

// At large scales the controls are drawn at the scale of their text, whatever way the scale
// was given: here the program's dots per inch is set while the toolkit's stays as it is, as
// a scale factor taken from Qt leaves it. Every option's circle is round and whole inside its
// option, about 14 pixels at 96 dpi grown with the text; the message box's icon, about 32
// pixels at 96 dpi, grows too, and its text is in the window's face.
TEST_F(WindowTest, OptionCirclesAndMessageIconsAreDrawnAtTheScaleOfTheText) {
    UseWindowLook(*qApp);
    for (int dpi : {192, 288}) {
        SCOPED_TRACE(dpi);
        Restart();
        platform::screen::SetDpi(dpi, dpi);
        FormWindow& w = Window();
        const int circle = std::min(14 * dpi / 96, w.Control("optStyle(3)")->height());
        for (const char* name : {"optStyle(0)", "optStyle(3)"}) {
            SCOPED_TRACE(name);
            const QImage option = w.Control(name)->grab().toImage();
            const QRect ring = DarkerThanFace(option, QRect(0, 0, option.height(), option.height()));
            EXPECT_GE(ring.height(), circle - 2);
            EXPECT_EQ(ring.width(), ring.height()) << "a circle cut short at its top or bottom";
        }
        FormWindow window(FormWindow::ErrorReport::MessageBox);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Activated(); }));
        QRect icon;
        int textPixels = 0;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            const QImage picture = box->grab().toImage();
            icon = DarkerThanFace(picture, QRect(0, 0, picture.height(), picture.height()), true);
            textPixels = QFontInfo(box->font()).pixelSize();
            box->close();
        });
        ASSERT_TRUE(window.Click("cmdGetPic"));  // an error on the empty list
        EXPECT_GE(icon.height(), 32 * dpi / 96 * 9 / 10) << "icon " << icon.height();
        EXPECT_LE(icon.height(), 32 * dpi / 96);
        EXPECT_NEAR(textPixels, 8.0 * dpi / 72, 1);
    }
}

// The error box is wide enough that a title bar shows its whole title beside its buttons.
TEST_F(WindowTest, TheErrorBoxIsWideEnoughForItsTitle) {
    // Uses a window of its own, since the fixture's window sends errors to standard error and
    // shows no box.
    FormWindow window(FormWindow::ErrorReport::MessageBox);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Activated(); }));
    int boxWidth = 0, titleWidth = 0;
    // The click below does not return while the box is open. The timer was queued before it, so it
    // fires inside the box's own event loop, measures the box and closes it.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // If no box appeared, both widths stay 0 and the comparison with a margin of 100 fails.
        if (!box) return;
        QFont bold = box->font();
        // Measured in bold, as a title bar may draw the title heavier than the box's own text.
        bold.setBold(true);
        boxWidth = box->width();
        titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        box->close();
    });
    ASSERT_TRUE(window.Click("cmdGetPic"));  // an error on the empty list; returns once closed
    EXPECT_GE(boxWidth, titleWidth + 100) << "title " << titleWidth;
}

// The trace tells a driving program what happens, and a window closed while traced (its
// focus moving as it goes) leaves the trace alone.
TEST_F(WindowTest, TheTraceTellsWhatTheWindowDoesUntilItGoes) {
    // Declared outside the block, so the stream outlives the window that writes to it, even while
    // that window is being destroyed.
    std::ostringstream out;
    {
        FormWindow window(FormWindow::ErrorReport::StandardError);
        // Turned on before the window is shown, so the trace also has the lines about its size,
        // its controls and its activation.
        window.Trace(&out);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Activated(); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(window.Click("cmdGet"));
        ASSERT_TRUE(window.Click("optStyle(3)"));
        ASSERT_TRUE(window.Click("cmdGetPic"));
        window.Control("cmdShow")->setFocus();
    }
    // Read after the window is gone, so whatever was written during its destruction would be
    // included.
    const std::string trace = out.str();
    // Looks for each line anywhere in the trace. The order of the lines is not tested.
    for (const char* line : {"window 435 419 dpi 96\n", "control cmdShow 4 96 105 21\n",
                             "caption lblDepth 24 bit\n", "activated frmImageListClass\n",
                             "click cmdGet\n", "caption lblImageCount 26\n",
                             "option optStyle(3)\n", "picture picIcon 24 24\n",
                             "focus cmdShow\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(WindowTest, AnErrorIsReportedAndTheWindowGoesOn) {
    FormWindow& w = Window();
    // Click returns true although the handler failed: it tells whether the named control could be
    // clicked, and the failure shows up in ErrorMessages. An unknown name, as below, gives false.
    ASSERT_TRUE(w.Click("cmdGetPic"));  // the list is empty
    EXPECT_EQ(w.ErrorMessages(), std::vector<std::string>{"Run-time error '9':\n\nSubscript out of range"});
    ASSERT_TRUE(w.Click("cmdGet"));
    EXPECT_EQ(Caption("lblImageCount"), "26");
    EXPECT_FALSE(w.Click("cmdNoSuchButton"));
}

TEST_F(WindowTest, PicStripSizesItselfToItsPictureAndPicIconKeepsItsSize) {
    WriteSample(Colours(16));
    FormWindow& w = Window();
    // The frame takes its width on both sides of the picture, hence twice.
    const int border = 2 * dynamic_cast<QFrame*>(w.Control("picStrip"))->frameWidth();
    const QSize iconBox = w.Control("picIcon")->size();

    ASSERT_TRUE(w.Click("cmdGetPic"));
    EXPECT_EQ(w.Control("picIcon")->size(), iconBox);
    ASSERT_TRUE(w.Click("cmdStrip"));
    EXPECT_EQ(w.Control("picStrip")->size(), QSize(16 * 24 + border, 24 + border));
    // Width answers in twips, so the new pixel size comes back multiplied by 15 at 96 dpi. Code
    // that lays things out from the control's width sees the resized box.
    EXPECT_EQ(w.Width("picStrip"), (16 * 24 + border) * 15);

    ASSERT_TRUE(w.Click("cmdClear"));
    ASSERT_TRUE(w.Click("cmdStrip"));  // fewer than two images: no picture
    EXPECT_FALSE(w.Picture("picStrip"));
    EXPECT_TRUE(w.Picture("picIcon")) << "picIcon keeps the picture of the last Get Picture";
}

TEST_F(WindowTest, EveryButtonTenTimesLeavesNoObjectBehind) {
    WriteSample(Colours(16));
    FormWindow& w = Window();
    constexpr std::array kKinds = {platform::ObjectKind::Bitmap, platform::ObjectKind::DeviceContext,
                                   platform::ObjectKind::Brush, platform::ObjectKind::Icon,
                                   platform::ObjectKind::Cursor, platform::ObjectKind::ImageList};
    // Takes the live count of each kind of object and of the pictures, always in the same order,
    // so two snapshots can be compared as whole vectors.
    const auto counts = [&] {
        std::vector<std::uint64_t> out;
        for (platform::ObjectKind kind : kKinds) out.push_back(platform::LiveObjects(kind));
        out.push_back(platform::LivePictures());
        return out;
    };
    // The baseline is taken after the load, so what the window keeps for its whole life, its list
    // included, is on both sides of the comparison.
    const std::vector<std::uint64_t> afterLoad = counts();
    for (int round = 0; round < 10; ++round)
        for (const char* name : {"cmdShow", "optStyle(1)", "cmdGet", "optStyle(2)", "cmdShow",
                                 "cmdGetPic", "cmdSaveIcon", "optStyle(3)", "cmdStrip",
                                 "cmdClear", "cmdGetPic", "optStyle(0)", "cmdGet"})
            ASSERT_TRUE(w.Click(name)) << name;
    EXPECT_EQ(w.ErrorMessages().size(), 10u);  // each Get Picture right after Clear
    // What the run made and still shows is in the two picture boxes; the rest is gone.
    w.SetPicture("picIcon", {});
    // Empty pictures make the boxes let go of the last icon and strip, which would otherwise count
    // as leftovers.
    w.SetPicture("picStrip", {});
    EXPECT_EQ(counts(), afterLoad);
}

TEST(ScriptArguments, AreClicksInOrderAndOneScreenshotInTheFormatItsSuffixNames) {
    struct Case {
        std::vector<std::string> args;
        bool valid;
        std::vector<std::string> clicks;
        std::string screenshot, format;
        bool trace;
    };
    // The suffix is compared without regard to case, and jpg and jpeg both name JPG. A dot in a
    // directory name, as in my.png/window, is not a suffix. A flag without its value, an unknown
    // flag and a bare word are refused.
    const Case cases[] = {
        {{}, true, {}, "", "", false},
        {{"--click", "cmdGet", "--click", "optStyle(3)", "--screenshot", "a.png"}, true,
         {"cmdGet", "optStyle(3)"}, "a.png", "PNG", false},
        {{"--screenshot", "a.png", "--click", "cmdShow"}, true, {"cmdShow"}, "a.png", "PNG", false},
        {{"--screenshot", "/tmp/w.JPG"}, true, {}, "/tmp/w.JPG", "JPG", false},
        {{"--screenshot", "w.jpeg", "--trace"}, true, {}, "w.jpeg", "JPG", true},
        {{"--screenshot", "w.bmp"}, true, {}, "w.bmp", "BMP", false},
        {{"--trace"}, true, {}, "", "", true},
        {{"--screenshot", "w.gif"}, false, {}, "", "", false},
        {{"--screenshot", "window"}, false, {}, "", "", false},
        {{"--screenshot", "my.png/window"}, false, {}, "", "", false},
        {{"--click"}, false, {}, "", "", false},
        {{"--screenshot", ""}, false, {}, "", "", false},
        {{"cmdGet"}, false, {}, "", "", false},
        {{"--clik", "cmdGet"}, false, {}, "", "", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Script> script = ParseArguments(c.args, &error);
        // Stops at a mismatch, because the checks below read the script only where one was
        // expected.
        ASSERT_EQ(script.has_value(), c.valid) << ::testing::PrintToString(c.args);
        if (!script) {
            // A refusal has to come with a message for the user, whose wording is not fixed here.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(script->clicks, c.clicks);
        EXPECT_EQ(script->screenshot, c.screenshot);
        EXPECT_EQ(script->screenshotFormat, c.format);
        EXPECT_EQ(script->trace, c.trace);
    }
}

// Help is found among the toolkit's own flags, but not as the value of a flag.
TEST(ScriptArguments, AskForHelpBeforeTheToolkitStarts) {
    // The word after --click or --screenshot is that flag's value. In the fourth row -h is
    // therefore a file name, and it is the later --help that counts.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--help"}, true},
        {{"-platform", "offscreen", "-h"}, true},
        {{"--click", "--help"}, false},
        {{"--screenshot", "-h", "--help"}, true},
        {{"--click", "cmdGet"}, false},
    };
    for (const auto& [args, help] : cases)
        EXPECT_EQ(AsksForHelp(args), help) << ::testing::PrintToString(args);
}

}  // namespace
}  // namespace tester::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of the arguments, so the toolkit below
    // sees only the rest. Listing the tests returns before QApplication starts, which could fail
    // where no display is available.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no window
    // One application object serves all tests and outlives their windows, as widgets cannot exist
    // without it.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

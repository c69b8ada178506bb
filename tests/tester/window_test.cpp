// The Qt window, offscreen: built from the layout, its surface shown behind the controls,
// access keys, errors that leave it usable, picture boxes, and no platform object left
// behind by a long scripted session. Also the scripted mode's arguments.
#include "form_fixtures.h"

#include "tester/automation.h"
#include "tester/form_description.h"
#include "tester/qt_desktop.h"
#include "tester/qt_form_window.h"

#include "platform/diagnostics.h"
#include "platform/picture.h"
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <array>
#include <set>

namespace tester::testing {
namespace {

class WindowTest : public ProgramFolderTest {
protected:
    FormWindow& Window() {
        if (!m_Window) {
            m_Window = std::make_unique<FormWindow>(FormWindow::ErrorReport::StandardError);
            m_Window->show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_Window->Activated(); }));
        }
        return *m_Window;
    }
    template <class W>
    W* Get(const char* name) {
        return dynamic_cast<W*>(Window().Control(name));
    }
    QString Caption(const char* label) { return Get<QLabel>(label)->text(); }
    // A fresh folder, screen and window for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }
    void TearDown() override {
        m_Window.reset();
        ProgramFolderTest::TearDown();
    }

private:
    std::unique_ptr<FormWindow> m_Window;
};

TEST_F(WindowTest, IsBuiltFromTheLayoutInPixelsOfTheScreen) {
    FormWindow& w = Window();  // 15 twips per pixel
    EXPECT_EQ(w.windowTitle(), "Corvane Image List Class Tester");
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.size(), QSize(435, 419));
    EXPECT_EQ(w.Control("cmdShow")->geometry(), QRect(4, 96, 105, 21));
    EXPECT_EQ(w.Control("optStyle(3)")->geometry(), QRect(4, 168, 105, 13));
    EXPECT_EQ(Get<QPushButton>("cmdSaveIcon")->text(), "&Save Icon");
    EXPECT_TRUE(Get<QRadioButton>("optStyle(0)")->isChecked());
    EXPECT_TRUE(Get<QLabel>("lblWarning")->wordWrap());
    EXPECT_EQ(Caption("lblWarning").toStdString(), kWarningText);
    EXPECT_EQ(Get<QLabel>("imgCorvane")->pixmap().size(), QSize(86, 24));
    EXPECT_EQ(Caption("lblDepth"), "24 bit");
    EXPECT_EQ(Caption("lblImageCount"), "0");
}

// The greys of a 256-colour sample take the desktop's 3-D colours when it is loaded.
TEST_F(WindowTest, TheDesktopPaletteGivesTheSampleItsThreeDColours) {
    QPalette desktop;
    desktop.setColor(QPalette::Dark, QColor(0, 200, 0));      // 3-D shadow
    desktop.setColor(QPalette::Button, QColor(200, 0, 0));    // 3-D face
    desktop.setColor(QPalette::Midlight, QColor(0, 0, 200));  // 3-D light
    AdoptDesktop(QGuiApplication::primaryScreen(), desktop);
    WriteSample({0x808080, 0xC0C0C0, 0xDFDFDF}, false, 8);
    platform::BitmapPixels pixels;
    ASSERT_TRUE(Window().Surface().Read(pixels));
    EXPECT_EQ(Cell(pixels, 109, 72, 1, 1)[0], 0x00C800u);
    EXPECT_EQ(Cell(pixels, 109, 72 + 26, 1, 1)[0], 0xC80000u);
    EXPECT_EQ(Cell(pixels, 109, 72 + 52, 1, 1)[0], 0x0000C8u);
}

// Tab goes by the tab indices from tab index 0 round again, and the option group is one
// stop, at its selected option.
TEST_F(WindowTest, TabFollowsTheTabIndicesAndStopsAtTheSelectedOption) {
    FormWindow& w = Window();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        const char* selected;
        std::vector<std::string> stops;
    };
    const Case cases[] = {
        {"optStyle(0)", {"picStrip", "cmdStrip", "cmdSaveIcon", "cmdClear", "optStyle(0)",
                         "picIcon", "cmdGetPic", "cmdGet", "cmdShow", "picStrip"}},
        {"optStyle(2)", {"picStrip", "cmdStrip", "cmdSaveIcon", "cmdClear", "optStyle(2)",
                         "picIcon", "cmdGetPic", "cmdGet", "cmdShow", "picStrip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        ASSERT_TRUE(w.Click(c.selected));
        w.Control("picStrip")->setFocus();
        std::vector<std::string> stops;
        for (std::size_t i = 0; i < c.stops.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            stops.push_back(focus->objectName().toStdString());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(stops, c.stops);
    }
}

TEST_F(WindowTest, ShowsItsSurfaceInTheClientAreaAndKeepsItWhenCovered) {
    WriteSample(Colours(3));
    FormWindow& w = Window();
    const QPoint second(109 + 12, 72 + 26 + 12);
    EXPECT_EQ(w.grab().toImage().pixel(second) & 0xFFFFFF, CellColour(1));
    w.hide();
    w.show();
    EXPECT_EQ(w.grab().toImage().pixel(second) & 0xFFFFFF, CellColour(1));
}

// Where a button's edge falls between two pixels, the grid measured from it must still
// start beside the button, not under it.
TEST_F(WindowTest, NoButtonCoversTheGridAtAnyTwipsPerPixel) {
    for (int dpi : {96, 100, 110, 120}) {
        SCOPED_TRACE(dpi);
        Restart();
        platform::screen::SetDpi(dpi, dpi);
        WriteSample({0xFF0000u});
        FormWindow& w = Window();
        const int x = PixelsFromTwips(w.Left("cmdShow") + w.Width("cmdShow"),
                                      platform::screen::TwipsPerPixelX());
        const int y = PixelsFromTwips(w.Top("cmdClear"), platform::screen::TwipsPerPixelY());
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
    QWidget* first = QApplication::focusWidget();
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    QWidget* second = QApplication::focusWidget();
    const std::set<QWidget*> both = {w.Control("optStyle(1)"), w.Control("cmdSaveIcon")};
    EXPECT_EQ((std::set<QWidget*>{first, second}), both);
    QTest::qWait(200);
    EXPECT_TRUE(w.ErrorMessages().empty());
    EXPECT_TRUE(Get<QRadioButton>("optStyle(0)")->isChecked());
}

TEST_F(WindowTest, AnErrorIsReportedAndTheWindowGoesOn) {
    FormWindow& w = Window();
    ASSERT_TRUE(w.Click("cmdGetPic"));  // the list is empty
    EXPECT_EQ(w.ErrorMessages(), std::vector<std::string>{"Run-time error '9':\n\nSubscript out of range"});
    ASSERT_TRUE(w.Click("cmdGet"));
    EXPECT_EQ(Caption("lblImageCount"), "26");
    EXPECT_FALSE(w.Click("cmdNoSuchButton"));
}

TEST_F(WindowTest, PicStripSizesItselfToItsPictureAndPicIconKeepsItsSize) {
    WriteSample(Colours(16));
    FormWindow& w = Window();
    const int border = 2 * dynamic_cast<QFrame*>(w.Control("picStrip"))->frameWidth();
    const QSize iconBox = w.Control("picIcon")->size();

    ASSERT_TRUE(w.Click("cmdGetPic"));
    EXPECT_EQ(w.Control("picIcon")->size(), iconBox);
    ASSERT_TRUE(w.Click("cmdStrip"));
    EXPECT_EQ(w.Control("picStrip")->size(), QSize(16 * 24 + border, 24 + border));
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
    const auto counts = [&] {
        std::vector<std::uint64_t> out;
        for (platform::ObjectKind kind : kKinds) out.push_back(platform::LiveObjects(kind));
        out.push_back(platform::LivePictures());
        return out;
    };
    const std::vector<std::uint64_t> afterLoad = counts();
    for (int round = 0; round < 10; ++round)
        for (const char* name : {"cmdShow", "optStyle(1)", "cmdGet", "optStyle(2)", "cmdShow",
                                 "cmdGetPic", "cmdSaveIcon", "optStyle(3)", "cmdStrip",
                                 "cmdClear", "cmdGetPic", "optStyle(0)", "cmdGet"})
            ASSERT_TRUE(w.Click(name)) << name;
    EXPECT_EQ(w.ErrorMessages().size(), 10u);  // each Get Picture right after Clear
    // What the run made and still shows is in the two picture boxes; the rest is gone.
    w.SetPicture("picIcon", {});
    w.SetPicture("picStrip", {});
    EXPECT_EQ(counts(), afterLoad);
}

TEST(ScriptArguments, AreClicksInOrderAndOneScreenshot) {
    struct Case {
        std::vector<std::string> args;
        bool valid;
        std::vector<std::string> clicks;
        std::string screenshot;
    };
    const Case cases[] = {
        {{}, true, {}, ""},
        {{"--click", "cmdGet", "--click", "optStyle(3)", "--screenshot", "a.png"}, true,
         {"cmdGet", "optStyle(3)"}, "a.png"},
        {{"--screenshot", "a.png", "--click", "cmdShow"}, true, {"cmdShow"}, "a.png"},
        {{"--click"}, false, {}, ""},
        {{"--screenshot", ""}, false, {}, ""},
        {{"cmdGet"}, false, {}, ""},
        {{"--clik", "cmdGet"}, false, {}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Script> script = ParseArguments(c.args, &error);
        ASSERT_EQ(script.has_value(), c.valid) << ::testing::PrintToString(c.args);
        if (!script) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(script->clicks, c.clicks);
        EXPECT_EQ(script->screenshot, c.screenshot);
    }
}

}  // namespace
}  // namespace tester::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no window
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

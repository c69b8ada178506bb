// The tester window on Qt6 Widgets: built from the layout table (twips turned into pixels
// with the emulated screen's twips per pixel), it carries the form's handlers and is the
// FormHost they run against. It raises the load event when it is made and the activate
// event when it is first shown; every click runs its handler as an event, and a run-time
// error that reaches it is reported (a modal message, or a line on standard error for
// scripted runs) while the window stays usable.
#pragma once

#include "tester/frmImageListClass.h"
#include "tester/qt_desktop.h"
#include "tester/window_surface.h"

#include <QWidget>

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QLabel;
class QScreen;

namespace tester {

struct ControlDescription;
class PictureBox;

class FormWindow : public QWidget, public FormHost {
public:
    enum class ErrorReport { MessageBox, StandardError };

    // Laid out at the emulated screen's dots per inch and placed from the top-left corner of
    // the first screen, whose dpi that is. Its drawing surface is made large enough for the
    // window at `largestDpi` too, and made anew only for a screen that came later with more.
    explicit FormWindow(ErrorReport report = ErrorReport::MessageBox, int largestDpi = 0);
    ~FormWindow() override;

    // From now on, when the window comes onto another screen whose dpi (as `dpiOf` gives
    // it) differs, lays the window out again from twips at that dpi, keeping its top-left
    // corner, and draws its images again by Show, as a program aware of each monitor's dpi
    // does when told that its dpi changed.
    // `blockOf` gives the side of the blocks of pixels in which the compositor takes the
    // window on a screen (1 where it takes single pixels).
    void FollowScreens(std::function<Dpi(const QScreen*)> dpiOf,
                       std::function<int(const QScreen*)> blockOf = {});

    // FormHost
    platform::HDC hDC() override;
    platform::OLE_COLOR BackColor() override;
    void Cls() override;
    double Left(std::string_view control) override;
    double Top(std::string_view control) override;
    double Width(std::string_view control) override;
    bool Value(std::string_view option) override;
    void SetCaption(std::string_view label, const std::string& caption) override;
    void SetPicture(std::string_view pictureBox, platform::PictureRef picture) override;
    platform::PictureRef Picture(std::string_view pictureBox) override;
    void ShowRuntimeError(const platform::host::RuntimeError& error) override;

    // Clicks a command button or an option button by its name, as the user would; false
    // for a name that is no such control.
    bool Click(std::string_view control);
    QWidget* Control(std::string_view name) const;  // null for an unknown name
    frmImageListClass& Form() { return m_Form; }
    const WindowSurface& Surface() const { return m_Surface; }
    bool Activated() const { return m_Activated; }
    // Runs once, right after the activate event's handler.
    void OnActivated(std::function<void()> callback) { m_OnActivated = std::move(callback); }
    // Writes what the window does as it happens, one line each, for a program that drives
    // it from outside (null stops): when first shown "window W H dpi N" and "control NAME
    // X Y W H" (pixels) for each control and "caption NAME TEXT" for each that shows a text
    // (a button's with its '&'), then "activated frmImageListClass", "click NAME",
    // "option NAME" (selected), "focus NAME", "caption NAME TEXT", "picture NAME W H",
    // "error N MESSAGE" and, once its message box is shown, "message W H".
    void Trace(std::ostream* out);
    // The messages of the errors reported so far, in order.
    const std::vector<std::string>& ErrorMessages() const { return m_Errors; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Placed {
        const ControlDescription* description;
        QWidget* widget;
        double left, top, width, height;  // twips, as the form reads them back
    };

    QWidget* MakeControl(const ControlDescription& description);
    void BuildControls();
    void PlaceControls();
    static void TakeSize(Placed& p);
    void UseFaceAtDpi();
    void ScreenChanged(QScreen* screen);
    void RepaintWholeBlocks(const QRegion& painted);
    void SetTabOrder();
    Placed* Find(std::string_view name);
    const Placed* Find(std::string_view name) const;
    void Dispatch(frmImageListClass::Handler handler);
    void Activate();
    void TraceLine(std::string_view what, std::string_view name, std::string_view rest = {});
    void TraceLayout();

    ErrorReport m_Report;
    WindowSurface m_Surface;  // declared before the form: the list borrows its context
    frmImageListClass m_Form;
    std::vector<Placed> m_Controls;
    std::vector<std::string> m_Errors;
    std::function<void()> m_OnActivated;
    bool m_Activated = false;
    std::ostream* m_Trace = nullptr;
    QMetaObject::Connection m_FocusTrace;
    std::function<Dpi(const QScreen*)> m_DpiOf;
    std::function<int(const QScreen*)> m_BlockOf;
    int m_Block = 1;  // on the screen the window is on
    QMetaObject::Connection m_ScreenChange;
};

}  // namespace tester

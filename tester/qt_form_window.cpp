#include "tester/qt_form_window.h"

#include "tester/form_description.h"
#include "tester/qt_images.h"

#include <corvane/platform/screen.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <iostream>
#include <ostream>

using namespace platform;

namespace tester {
namespace {

// Twips become pixels as the commands convert them, so that a grid measured from a
// button's edge starts right beside that button at every twips per pixel.
int PixelsX(double twips) { return PixelsFromTwips(twips, platform::screen::TwipsPerPixelX()); }
int PixelsY(double twips) { return PixelsFromTwips(twips, platform::screen::TwipsPerPixelY()); }

// A control's pixels from its edges rather than its size, for the same reason.
QRect PixelRect(const ControlDescription& c) {
    const int left = PixelsX(c.left);
    const int top = PixelsY(c.top);
    return QRect(left, top, PixelsX(c.left + c.width) - left, PixelsY(c.top + c.height) - top);
}

QColor QColorFrom(OLE_COLOR colour) {
    COLORREF rgb = 0;
    if (OleTranslateColor(colour, 0, &rgb) != S_OK) return {};
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

constexpr OLE_COLOR kWindowText = 0x80000008u;
constexpr OLE_COLOR kButtonFace = 0x8000000Fu;

// A command button that Return and keypad Enter press when it has the focus, as Space does,
// without becoming a dialog's default button (whose look and sizing would change).
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A message box too narrow for its title has the title cut short by the window manager.
// The room: the title in a bold face a quarter larger than the box's (title bars use such
// a face), and eight lines' height for the title bar's icon and buttons.
void WidenForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// The error sign of a message box, drawn at the size the style gives it: the toolkit ships
// it only at 32 pixels and never enlarges it, which beside text at 192 dpi looks unfinished.
// A red disc with a darker rim and a white cross, as such signs look.
QPixmap ErrorSign(int size) {
    QPixmap sign(size, size);
    sign.fill(Qt::transparent);
    QPainter painter(&sign);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal rim = std::max(1.0, size / 32.0);
    const QRectF disc(rim / 2, rim / 2, size - rim, size - rim);
    painter.setPen(QPen(QColor(160, 0, 0), rim));
    painter.setBrush(QColor(220, 30, 30));
    painter.drawEllipse(disc);
    painter.setPen(QPen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap));
    const qreal arm = size * 0.19;
    const QPointF centre = disc.center();
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    return sign;
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

// A picture box: a sunken frame that shows its picture from the top-left corner on its
// background colour. One that sizes itself takes the picture's size plus its border.
class PictureBox : public QFrame {
public:
    PictureBox(QWidget* parent, bool autoSize) : QFrame(parent), m_AutoSize(autoSize) {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setFocusPolicy(Qt::TabFocus);
    }

    const QImage& Image() const { return m_Image; }

    const platform::PictureRef& Picture() const { return m_Picture; }

    void SetPicture(platform::PictureRef picture) {
        m_Picture = std::move(picture);
        platform::BitmapPixels pixels;
        m_Image = RenderPicture(m_Picture, kButtonFace, pixels) ? ImageFromPixels(pixels) : QImage();
        FitPicture();
        update();
    }

    // A box that sizes itself takes its picture's size plus its border; false when it keeps
    // its own size.
    bool FitPicture() {
        if (!m_AutoSize || m_Image.isNull()) return false;
        resize(m_Image.width() + 2 * frameWidth(), m_Image.height() + 2 * frameWidth());
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setClipRect(contentsRect());
        if (!m_Image.isNull()) painter.drawImage(contentsRect().topLeft(), m_Image);
        if (!hasFocus()) return;
        // The usual focus rectangle: dotted, just inside the border, over the picture; shown
        // however the focus came, since at start it is here with nothing else to show it.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(contentsRect().adjusted(1, 1, -2, -2));
    }

private:
    bool m_AutoSize;
    platform::PictureRef m_Picture;
    QImage m_Image;
};

namespace {

// The client area's pixels at the emulated screen's dpi, or at `dpi` when that is more.
int SurfaceSide(double twips, double twipsPerPixel, int dpi) {
    const int now = PixelsFromTwips(twips, twipsPerPixel);
    return dpi > 0 ? std::max(now, PixelsFromTwips(twips, 1440.0 / dpi)) : now;
}

QPoint FirstScreenOrigin() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().topLeft() : QPoint();
}

}  // namespace

FormWindow::FormWindow(ErrorReport report, int largestDpi)
    : m_Report(report),
      m_Surface(SurfaceSide(FormLayout().clientWidth, platform::screen::TwipsPerPixelX(), largestDpi),
                SurfaceSide(FormLayout().clientHeight, platform::screen::TwipsPerPixelY(), largestDpi)),
      m_Form(*this) {
    const FormDescription& layout = FormLayout();
    setWindowTitle(QString::fromUtf8(layout.caption.data(), qsizetype(layout.caption.size())));
    setWindowIcon(WindowIconFromResources());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColorFrom(layout.backColor));
    setPalette(palette);
    setAttribute(Qt::WA_OpaquePaintEvent);
    UseFaceAtDpi();
    // The layout places the client area, which is what a top-level widget's geometry is, on
    // the screen whose dpi the window is laid out at.
    const QSize client(PixelsX(layout.clientWidth), PixelsY(layout.clientHeight));
    setGeometry(QRect(FirstScreenOrigin() + QPoint(PixelsX(layout.left), PixelsY(layout.top)), client));
    setFixedSize(client);
    m_Surface.Fill(layout.backColor);
    BuildControls();
    SetTabOrder();
    Dispatch(&frmImageListClass::Form_Load);
}

// Closing the window as it goes moves the focus; the trace must not see that, since the
// controls' table is gone by then.
FormWindow::~FormWindow() {
    m_Trace = nullptr;
    QObject::disconnect(m_FocusTrace);
}

QWidget* FormWindow::MakeControl(const ControlDescription& c) {
    const QString caption = QString::fromUtf8(c.caption.data(), qsizetype(c.caption.size()));
    switch (c.kind) {
        case ControlKind::CommandButton: {
            auto* button = new CommandButton(caption, this);
            button->setAutoDefault(false);
            const frmImageListClass::Handler handler = frmImageListClass::ClickHandler(c.name);
            connect(button, &QPushButton::clicked, this, [this, handler, name = c.name] {
                TraceLine("click", name);
                if (handler) Dispatch(handler);
            });
            return button;
        }
        case ControlKind::OptionButton: {
            auto* option = new QRadioButton(caption, this);
            QPalette palette = option->palette();
            palette.setColor(QPalette::WindowText, QColorFrom(kWindowText));
            option->setPalette(palette);
            // The group is one stop of the tab order, at its selected option; the arrow
            // keys move within it.
            connect(option, &QRadioButton::toggled, this, [this, option, name = c.name](bool checked) {
                option->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
                if (checked) TraceLine("option", name);
            });
            option->setFocusPolicy(Qt::ClickFocus);
            option->setChecked(c.name == "optStyle(0)");  // all options are one group
            return option;
        }
        case ControlKind::PictureBox:
            return new PictureBox(this, c.name == "picStrip");
        case ControlKind::Label: {
            auto* label = new QLabel(caption, this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(c.name == "lblWarning");
            return label;
        }
        case ControlKind::Image:
            break;
    }
    auto* image = new QLabel(this);  // shows the logo at its own size, from the top-left
    image->setPixmap(LogoFromResources());
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

// The face was chosen in points at the toolkit's dots per inch; the layout is at the
// emulated screen's, which a test may set apart from the toolkit's.
void FormWindow::UseFaceAtDpi() {
    QFont face = QApplication::font();
    face.setPointSizeF(face.pointSizeF() * platform::screen::DpiY() / logicalDpiY());
    setFont(face);
}

void FormWindow::BuildControls() {
    for (const ControlDescription& c : Controls()) {
        QWidget* widget = MakeControl(c);
        widget->setObjectName(QString::fromUtf8(c.name.data(), qsizetype(c.name.size())));
        m_Controls.push_back({&c, widget, 0, 0, 0, 0});
    }
    PlaceControls();
}

// Every control where its twips put it at the emulated screen's twips per pixel; a picture
// box that sizes itself keeps its picture's size.
void FormWindow::PlaceControls() {
    for (Placed& p : m_Controls) {
        const ControlDescription& c = *p.description;
        p.widget->setGeometry(PixelRect(c));
        p.left = c.left;
        p.top = c.top;
        p.width = c.width;
        p.height = c.height;
        // A line a pixel or two taller than its label (8 points at 150 dpi in a label of 195
        // twips) would lose its descenders at the top; at the bottom it loses only the blank
        // room the face keeps above its capitals.
        if (auto* label = qobject_cast<QLabel*>(p.widget); label && label->pixmap().isNull() &&
                                                           !label->wordWrap()) {
            const bool tall = label->fontMetrics().height() > label->height();
            label->setAlignment(Qt::AlignLeft | (tall ? Qt::AlignBottom : Qt::AlignTop));
        }
        if (auto* box = dynamic_cast<PictureBox*>(p.widget); box && box->FitPicture()) TakeSize(p);
    }
}

void FormWindow::FollowScreens(std::function<Dpi(const QScreen*)> dpiOf,
                               std::function<int(const QScreen*)> blockOf) {
    m_DpiOf = std::move(dpiOf);
    m_BlockOf = std::move(blockOf);
    QObject::disconnect(m_ScreenChange);
    if (!m_DpiOf) return;
    if (!windowHandle()) create();
    m_Block = m_BlockOf ? m_BlockOf(windowHandle()->screen()) : 1;
    m_ScreenChange = connect(windowHandle(), &QWindow::screenChanged, this,
                             [this](QScreen* screen) { ScreenChanged(screen); });
}

void FormWindow::ScreenChanged(QScreen* screen) {
    m_Block = m_BlockOf ? m_BlockOf(screen) : 1;
    const Dpi dpi = m_DpiOf ? m_DpiOf(screen) : Dpi{};
    if (dpi.x <= 0 || dpi.y <= 0 || (dpi.x == platform::screen::DpiX() && dpi.y == platform::screen::DpiY()))
        return;
    const Dpi was{platform::screen::DpiX(), platform::screen::DpiY()};
    platform::screen::SetDpi(dpi.x, dpi.y);
    const FormDescription& layout = FormLayout();
    const QSize client(PixelsX(layout.clientWidth), PixelsY(layout.clientHeight));
    // A screen of more dots per inch than any there was at start: a larger surface, which
    // the list then draws into. Where none can be made the window stays as it is.
    if (client.width() > m_Surface.Width() || client.height() > m_Surface.Height()) {
        if (!m_Surface.Remake(std::max(client.width(), m_Surface.Width()),
                              std::max(client.height(), m_Surface.Height()))) {
            platform::screen::SetDpi(was.x, was.y);
            return;
        }
        m_Form.SurfaceRemade();
    }
    UseFaceAtDpi();
    setFixedSize(client);
    PlaceControls();
    TraceLayout();
    Dispatch(&frmImageListClass::cmdShow_Click);
}

void FormWindow::SetTabOrder() {
    std::vector<const Placed*> order;
    for (const Placed& p : m_Controls)
        if (p.description->tabIndex >= 0 && p.widget->focusPolicy() != Qt::NoFocus)
            order.push_back(&p);
    std::sort(order.begin(), order.end(), [](const Placed* a, const Placed* b) {
        return a->description->tabIndex < b->description->tabIndex;
    });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->widget, order[i]->widget);
    if (!order.empty()) order.front()->widget->setFocus();
}

FormWindow::Placed* FormWindow::Find(std::string_view name) {
    for (Placed& p : m_Controls)
        if (p.description->name == name) return &p;
    return nullptr;
}

const FormWindow::Placed* FormWindow::Find(std::string_view name) const {
    return const_cast<FormWindow*>(this)->Find(name);
}

QWidget* FormWindow::Control(std::string_view name) const {
    const Placed* p = Find(name);
    return p ? p->widget : nullptr;
}

HDC FormWindow::hDC() { return m_Surface.hDC(); }

OLE_COLOR FormWindow::BackColor() { return FormLayout().backColor; }

void FormWindow::Cls() {
    m_Surface.Fill(BackColor());
    update();
}

// An unknown name reads as 0, as a property of no control would fail; the form only asks
// for controls the layout has.
double FormWindow::Left(std::string_view control) {
    const Placed* p = Find(control);
    return p ? p->left : 0;
}

double FormWindow::Top(std::string_view control) {
    const Placed* p = Find(control);
    return p ? p->top : 0;
}

double FormWindow::Width(std::string_view control) {
    const Placed* p = Find(control);
    return p ? p->width : 0;
}

bool FormWindow::Value(std::string_view option) {
    const Placed* p = Find(option);
    const auto* button = p ? dynamic_cast<const QRadioButton*>(p->widget) : nullptr;
    return button && button->isChecked();
}

void FormWindow::SetCaption(std::string_view label, const std::string& caption) {
    const Placed* p = Find(label);
    if (auto* l = p ? dynamic_cast<QLabel*>(p->widget) : nullptr) {
        l->setText(QString::fromStdString(caption));
        TraceLine("caption", label, l->text().toStdString());  // what the label now shows
    }
}

void FormWindow::SetPicture(std::string_view pictureBox, platform::PictureRef picture) {
    Placed* p = Find(pictureBox);
    auto* box = p ? dynamic_cast<PictureBox*>(p->widget) : nullptr;
    if (!box) return;
    const QSize before = box->size();
    box->SetPicture(std::move(picture));
    TraceLine("picture", pictureBox,
              std::to_string(box->Image().width()) + " " + std::to_string(box->Image().height()));
    if (box->size() != before) TakeSize(*p);  // else it keeps the exact twips of the layout
}

// A control sized in pixels, not by its twips, reads its size back in twips from them.
void FormWindow::TakeSize(Placed& p) {
    p.width = double(p.widget->width()) * platform::screen::TwipsPerPixelX();
    p.height = double(p.widget->height()) * platform::screen::TwipsPerPixelY();
}

platform::PictureRef FormWindow::Picture(std::string_view pictureBox) {
    const Placed* p = Find(pictureBox);
    const auto* box = p ? dynamic_cast<const PictureBox*>(p->widget) : nullptr;
    return box ? box->Picture() : platform::PictureRef();
}

void FormWindow::ShowRuntimeError(const host::RuntimeError& error) {
    const std::string message = RuntimeErrorMessage(error);
    m_Errors.push_back(message);
    TraceLine("error", std::to_string(error.Number()), OneLine(message));
    if (m_Report == ErrorReport::StandardError) {
        std::cerr << message << '\n';
        return;
    }
    QMessageBox box(QMessageBox::Critical, windowTitle(), QString::fromStdString(message),
                    QMessageBox::Ok, this);
    box.setFont(font());  // a window of its own, which would take the toolkit's face
    box.setIconPixmap(ErrorSign(box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box)));
    WidenForTitle(box);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // so that the text can be copied
    QTimer::singleShot(0, &box, [this, &box] {  // once it is shown, laid out
        TraceLine("message", std::to_string(box.width()), std::to_string(box.height()));
    });
    box.exec();
}

void FormWindow::Trace(std::ostream* out) {
    m_Trace = out;
    QObject::disconnect(m_FocusTrace);
    if (!out) return;
    m_FocusTrace = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (const Placed& p : m_Controls)
            if (p.widget == now) TraceLine("focus", p.description->name);
    });
}

void FormWindow::TraceLine(std::string_view what, std::string_view name, std::string_view rest) {
    if (!m_Trace) return;
    *m_Trace << what << ' ' << name;
    if (!rest.empty()) *m_Trace << ' ' << rest;
    *m_Trace << std::endl;  // a reader waits for each line as it happens
}

void FormWindow::TraceLayout() {
    if (!m_Trace) return;
    TraceLine("window", std::to_string(width()), std::to_string(height()) + " dpi " +
                                                     std::to_string(platform::screen::DpiX()));
    for (const Placed& p : m_Controls) {
        const QRect r = p.widget->geometry();
        TraceLine("control", p.description->name,
                  std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
                      std::to_string(r.width()) + " " + std::to_string(r.height()));
    }
    for (const Placed& p : m_Controls) {
        QString text;
        if (const auto* label = dynamic_cast<const QLabel*>(p.widget)) text = label->text();
        if (const auto* button = dynamic_cast<const QAbstractButton*>(p.widget)) text = button->text();
        if (!text.isEmpty()) TraceLine("caption", p.description->name, text.toStdString());
    }
}

bool FormWindow::Click(std::string_view control) {
    const Placed* p = Find(control);
    auto* button = p ? dynamic_cast<QAbstractButton*>(p->widget) : nullptr;
    if (!button) return false;
    button->click();
    return true;
}

void FormWindow::Dispatch(frmImageListClass::Handler handler) {
    m_Form.RunEvent(handler);
    update();
}

void FormWindow::Activate() {
    if (m_Activated) return;
    m_Activated = true;
    TraceLayout();
    Dispatch(&frmImageListClass::Form_Activate);
    TraceLine("activated", "frmImageListClass");
    if (auto callback = std::move(m_OnActivated)) callback();
}

void FormWindow::paintEvent(QPaintEvent* event) {
    platform::BitmapPixels pixels;
    QPainter painter(this);
    if (m_Surface.Read(pixels))
        painter.drawImage(0, 0, ImageFromPixels(pixels));
    else
        painter.fillRect(rect(), palette().color(QPalette::Window));
    RepaintWholeBlocks(event->region());
}

// The toolkit hands the compositor whole blocks of pixels, but a control that repaints alone
// (a caption, a picture, the focus) paints only its own pixels, under it this window's: the
// rest of a block across its edge would show what an older buffer held there. So the rest of
// those blocks is painted too, at once after.
void FormWindow::RepaintWholeBlocks(const QRegion& painted) {
    const int n = m_Block;
    if (n <= 1) return;
    QRegion whole;
    for (const QRect& r : painted) {  // a window's own coordinates are never negative
        const int left = r.left() / n * n, top = r.top() / n * n;
        whole += QRect(left, top, (r.right() / n + 1) * n - left, (r.bottom() / n + 1) * n - top);
    }
    if (whole != painted) update(whole);
}

// The single window is activated when it is first shown; the event runs once the window
// is on screen, as the user then sees the drawing appear.
void FormWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_Activated) QTimer::singleShot(0, this, [this] { Activate(); });
}

}  // namespace tester

// A picture strip as a toolbar and as a list of its images, each with its key and its four
// looks side by side, through a keyed image list and its Qt bridge. The toolbar's icons come
// from an image set of the strip at 24 and 48 pixels, so that on a screen of twice the
// pixel density they show the 48, not the 24 scaled.
//
//   toolbar [STRIP] [--screenshot FILE]
//   toolbar --theme NAME ICON-NAME... [--stats] [--screenshot FILE]
//
// STRIP is a bitmap strip of 24 x 24 images whose cyan is transparent ("256-1.bmp" beside
// the program when not given), or a PNG strip with alpha. With --theme the toolbar shows
// the named icons of the desktop's icon theme NAME ("" for the desktop's own), drawn by an
// image set at 24 pixels and at the screen's pixel ratio; icons drawn from SVG are kept in
// the user's cache folder, so that the next run reads them instead of drawing them, and
// --stats prints how many icons came from where. With --screenshot the window is written
// to FILE as a PNG picture, and the program ends.
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/imagelist_qt/KeyedImageListModel.h>
#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/icon_cache.h>
#include <corvane/platform/last_error.h>
#include <corvane/platform/runtime_error.h>

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace platform;

namespace {

constexpr int kSize = 24;
constexpr COLORREF kCyan = 0xFFFF00;  // 0x00BBGGRR
constexpr imagelist_qt::Look kLooks[] = {imagelist_qt::Look::Normal, imagelist_qt::Look::Selected,
                                         imagelist_qt::Look::Cut, imagelist_qt::Look::Disabled};

// A 32-bit list keeps a PNG's alpha; a bitmap strip is masked by its cyan.
bool LoadStrip(cCRVNImageList& list, const QString& file) {
    list.IconSizeX(kSize);
    list.IconSizeY(kSize);
    const bool png = file.endsWith(".png", Qt::CaseInsensitive);
    list.ColourDepth(png ? 32 : 24);
    if (!list.Create()) return false;
    if (png) return imagelist_qt::AddImage(list, QImage(file));
    return list.AddFromFile(file.toStdString(), IMAGE_BITMAP, host::Variant::Missing(), false,
                            kCyan) != 0;
}

// The same strip at 24 pixels and, made from it, at 48.
bool LoadSet(cCRVNImageSet& set, const QString& file, cCRVNImageList::ColourDepthCode depth) {
    return set.Create({kSize, 2 * kSize}, depth) &&
           set.AddFromFiles({{kSize, file.toStdString()}}, IMAGE_BITMAP, host::Variant::Missing(),
                            false, file.endsWith(".png", Qt::CaseInsensitive) ? cCRVNImageList::kTopLeftPixel
                                                                               : kCyan);
}

// A row of the list: the image in its four looks, then its key.
class LooksDelegate : public QStyledItemDelegate {
public:
    explicit LooksDelegate(cCRVNImageList& list) : list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const host::Variant position(index.data(imagelist_qt::KeyedImageListModel::PositionRole).toInt());
        int x = option.rect.x() + 4;
        for (imagelist_qt::Look look : kLooks) {
            painter->drawPixmap(x, option.rect.y() + 2, imagelist_qt::ToPixmap(list_, position, look));
            x += kSize + 6;
        }
        painter->drawText(QRect(x + 4, option.rect.y(), option.rect.width() - x, option.rect.height()),
                          Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {4 * (kSize + 6) + 120, kSize + 4};
    }

private:
    cCRVNImageList& list_;
};

// The icons named, from the theme, in a set of 24 pixels and of the screen's pixel ratio:
// the toolbar draws the size the ratio needs, a list beside it names them.
int ShowThemeIcons(QApplication& app, const QString& theme, const QStringList& names,
                   const QString& screenshot, bool stats) {
    const double ratio = app.devicePixelRatio();
    const int scale = std::max(1, int(std::lround(ratio)));
    cCRVNImageSet set;
    if (!set.Create({kSize, kSize * scale}, 32)) return 1;
    for (const QString& name : names)
        if (!set.AddFromIconTheme(name.toStdString(), host::Variant::Missing(), host::Variant::Missing(),
                                  theme.toStdString(), cCRVNImageList::kColourWindowText, scale)) {
            std::fprintf(stderr, "toolbar: %s: %s\n", qPrintable(name), platform::LastErrorText().c_str());
            return 1;
        }
    if (stats) {
        const platform::ThemeIconCounts counts = platform::GetThemeIconCounts();
        std::printf("from the drawn-icon cache: %llu\ndrawn from SVG: %llu\nscaled from PNG: %llu\n"
                    "PNG at its own size: %llu\n",
                    static_cast<unsigned long long>(counts.fromCache), static_cast<unsigned long long>(counts.drawnSvg),
                    static_cast<unsigned long long>(counts.scaledPng), static_cast<unsigned long long>(counts.plainPng));
        std::fflush(stdout);
    }
    QMainWindow window;
    window.setWindowTitle("Keyed image list: icon theme");
    QToolBar* toolbar = window.addToolBar("Icons");
    toolbar->setIconSize(QSize(kSize, kSize));
    auto* view = new QListWidget;
    view->setIconSize(QSize(kSize, kSize));
    for (int p = 1; p <= set.ImageCount(); ++p) {
        const QIcon icon = imagelist_qt::ToIcon(set, p);  // every size: Qt draws the one it needs
        const QString name = QString::fromStdString(host::CStr(set.ItemKey(p)));
        toolbar->addAction(icon, name);
        view->addItem(new QListWidgetItem(icon, name));
    }
    window.setCentralWidget(view);
    window.resize(std::max(toolbar->sizeHint().width(), 8 * kSize), 8 * kSize + 40);
    window.show();
    if (screenshot.isEmpty()) return app.exec();
    QApplication::processEvents();
    return window.grab().save(screenshot, "PNG") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString screenshot;
    if (const qsizetype at = args.indexOf("--screenshot"); at >= 0 && at + 1 < args.size()) {
        screenshot = args[at + 1];
        args.remove(at, 2);
    }
    const bool stats = args.removeAll("--stats") > 0;
    if (const qsizetype at = args.indexOf("--theme"); at >= 0 && at + 1 < args.size()) {
        const QString theme = args[at + 1];
        args.remove(at, 2);
        return ShowThemeIcons(app, theme, args, screenshot, stats);
    }
    const QString strip = args.value(0, QApplication::applicationDirPath() + "/256-1.bmp");

    cCRVNImageList list;
    cCRVNImageSet set;
    if (!LoadStrip(list, strip) || !LoadSet(set, strip, list.ColourDepth())) {
        std::fprintf(stderr, "toolbar: cannot load %s\n", qPrintable(strip));
        return 1;
    }
    imagelist_qt::KeyedImageListModel model(list);
    for (int row = 0; row < model.rowCount(); ++row)  // keys must not look like numbers
        model.SetKey(row, QStringLiteral("image-%1").arg(row + 1));

    QMainWindow window;
    window.setWindowTitle("Keyed image list: toolbar");
    QToolBar* toolbar = window.addToolBar("Images");
    toolbar->setIconSize(QSize(kSize, kSize));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QAction* action = toolbar->addAction(imagelist_qt::ToIcon(set, row + 1),
                                             index.data(Qt::DisplayRole).toString());
        action->setEnabled(row % 4 != 3);  // every fourth one shows its disabled look
    }
    auto* view = new QListView;
    LooksDelegate delegate(list);
    view->setModel(&model);
    view->setItemDelegate(&delegate);
    window.setCentralWidget(view);
    window.resize(toolbar->sizeHint().width(), 500);
    window.show();

    if (screenshot.isEmpty()) return app.exec();
    QApplication::processEvents();
    return window.grab().save(screenshot, "PNG") ? 0 : 1;
}

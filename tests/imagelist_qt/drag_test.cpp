// Rows of the model dragged and deleted in a QListView by real pointer and key input, sent
// through the X server's XTest extension (xdotool). It runs on a real X display: the
// offscreen platform's drag ends at once, without a drop, so no drag can be shown there.
#include <corvane/imagelist_qt/KeyedImageListModel.h>
#include "tests/imagelist_qt/bridge_fixtures.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

using namespace platform;
using namespace bridge_test;
using imagelist_qt::KeyedImageListModel;

namespace {

constexpr int kRows = 5;

QString KeysOf(const cCRVNImageList& list) {
    QString keys;
    for (const std::string& key : list.Keys()) keys += QString::fromStdString(key);
    return keys;
}

// Real input: xdotool's commands, run to their end while the test's event loop goes on (a
// drag runs a loop of its own until the button is released); then the events they caused
// are handled.
bool Xdotool(const QStringList& args) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!xdotool.waitForStarted()) return false;
    if (!QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000))
        return false;
    QTest::qWait(100);
    return xdotool.exitCode() == 0;
}

// A list of images keyed "a", "b", ... in a list view that moves rows by dragging, with a
// Delete action that removes the selected rows, as a program would give it.
class Window {
public:
    Window() {
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setDragDropMode(QAbstractItemView::InternalMove);
        view.setDefaultDropAction(Qt::MoveAction);
        remove.setShortcut(QKeySequence::Delete);
        view.addAction(&remove);
        QObject::connect(&remove, &QAction::triggered, [this] {
            QModelIndexList rows = view.selectionModel()->selectedRows();
            std::sort(rows.begin(), rows.end());
            for (auto at = rows.crbegin(); at != rows.crend(); ++at) model.removeRows(at->row(), 1);
        });
        view.resize(240, 200);
        view.show();
    }
    // Where row r is on the screen: its centre, shifted by dy.
    QPoint At(int row, int dy = 0) const {
        const QRect rect = view.visualRect(model.index(row));
        return view.viewport()->mapToGlobal(rect.center() + QPoint(0, dy));
    }
    QString Selected() const {
        QString keys;
        QModelIndexList rows = view.selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end());
        for (const QModelIndex& i : rows) keys += i.data().toString();
        return keys;
    }

    static cCRVNImageList Keyed() {
        cCRVNImageList list;
        MakeList(list, 24, kRows);
        for (int i = 0; i < kRows; ++i) list.ItemKey(i + 1, host::Variant(std::string(1, char('a' + i))));
        return list;
    }

    cCRVNImageList list = Keyed();
    KeyedImageListModel model{list};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QListView view;
    QAction remove;
};

QStringList Point(const QPoint& p) { return {QString::number(p.x()), QString::number(p.y())}; }

// Pressed at `from`, moved past the drag distance, then to `to`, released there.
QStringList DragPath(const QPoint& from, const QPoint& to) {
    return QStringList{"mousemove"} + Point(from) +
           QStringList{"mousedown", "1", "sleep", "0.1", "mousemove"} + Point(from + QPoint(0, 20)) +
           QStringList{"sleep", "0.1", "mousemove"} + Point(to) +
           QStringList{"sleep", "0.1", "mousemove"} + Point(to + QPoint(1, 0)) +
           QStringList{"sleep", "0.1", "mouseup", "1"};
}

}  // namespace

class DragTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X display (QT_QPA_PLATFORM=xcb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
    }

    // Pressed on the first selected row and released over the upper half of a row (in front
    // of it) or below the last; the selection moves with its rows.
    void a_drag_reorders_the_rows_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("dropRow");  // kRows: below the last row
        QTest::addColumn<QString>("keys");
        QTest::newRow("first to the end") << QList<int>{0} << 0 << kRows << "bcdea";
        QTest::newRow("last to the front") << QList<int>{4} << 4 << 0 << "eabcd";
        QTest::newRow("two apart, in front of e") << QList<int>{0, 2} << 2 << 4 << "bdace";
        QTest::newRow("onto itself, nothing lost") << QList<int>{1} << 1 << 1 << "abcde";
    }
    void a_drag_reorders_the_rows() {
        QFETCH(QList<int>, selected);
        QFETCH(int, pressed);
        QFETCH(int, dropRow);
        QFETCH(QString, keys);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QSignalSpy reset(&w.model, &QAbstractItemModel::modelReset);
        for (int row : selected) w.view.selectionModel()->select(w.model.index(row), QItemSelectionModel::Select);
        const QString selectedKeys = w.Selected();
        const int rowHeight = w.view.visualRect(w.model.index(0)).height();
        const QPoint from = w.At(pressed);
        const QPoint to = dropRow == kRows ? w.At(kRows - 1, rowHeight * 2) : w.At(dropRow, -rowHeight / 4);
        QSignalSpy moved(&w.model, &QAbstractItemModel::rowsMoved);
        QVERIFY(Xdotool(DragPath(from, to)));
        QCOMPARE(KeysOf(w.list), keys);
        QCOMPARE(moved.isEmpty(), keys == "abcde");
        QCOMPARE(w.model.rowCount(), kRows);
        QCOMPARE(w.Selected().size(), selectedKeys.size());
        for (QChar key : selectedKeys) QVERIFY(w.Selected().contains(key));
        QCOMPARE(reset.count(), 0);
    }

    // Dragged to another view of the same model, the rows move once: the view they came
    // from, which removes rows it moved to another model, leaves them be.
    void a_drag_to_another_view_of_the_model_moves_the_rows() {
        Window w;
        QListView other;
        other.setModel(&w.model);
        for (QListView* view : {&w.view, &other}) view->setDragDropMode(QAbstractItemView::DragDrop);
        other.resize(240, 200);
        other.move(w.view.frameGeometry().topRight() + QPoint(40, 0));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        w.view.selectionModel()->select(w.model.index(0), QItemSelectionModel::Select);
        const int rowHeight = w.view.visualRect(w.model.index(0)).height();
        const QPoint from = w.At(0);
        const QPoint to = other.viewport()->mapToGlobal(
            other.visualRect(w.model.index(3)).center() - QPoint(0, rowHeight / 4));
        QVERIFY(Xdotool(DragPath(from, to)));
        QCOMPARE(KeysOf(w.list), QString("bcade"));
        QCOMPARE(w.model.rowCount(), kRows);
    }

    // Rows picked by clicks (Ctrl adds one) go with Delete, their keys with them.
    void the_selected_rows_are_deleted() {
        Window w;
        w.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QVERIFY(Xdotool(QStringList{"mousemove"} + Point(w.At(1)) +
                        QStringList{"click", "1", "keydown", "ctrl", "mousemove"} + Point(w.At(3)) +
                        QStringList{"click", "1", "keyup", "ctrl", "sleep", "0.1", "key", "Delete"}));
        QCOMPARE(KeysOf(w.list), QString("ace"));
        QCOMPARE(w.model.rowCount(), 3);
        QCOMPARE(w.model.index(1).data().toString(), QString("c"));
    }
};

QTEST_MAIN(DragTest)
#include "drag_test.moc"

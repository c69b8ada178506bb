// KeyedImageListModel: rows follow the list through every change made through the model,
// with the signals a view needs, under QAbstractItemModelTester and with real views.
#include <corvane/imagelist_qt/KeyedImageListModel.h>
#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/runtime_error.h>
#include "tests/imagelist_qt/bridge_fixtures.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace platform;

using namespace bridge_test;
using imagelist_qt::KeyedImageListModel;

namespace {

// The width decides how many images an add makes: Filled(2, ...) is a strip two cells wide. RGB32
// has no alpha, so every pixel is opaque.
QImage Filled(int images, QColor colour) {
    QImage image(kCell * images, kCell, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// A list of `count` images keyed "a", "b", ...
void MakeKeyedList(cCRVNImageList& list, int count) {
    MakeList(list, 24, count);
    for (int i = 0; i < count; ++i) list.ItemKey(i + 1, host::Variant(std::string(1, char('a' + i))));
}

QString KeysOf(const cCRVNImageList& list) {
    QString keys;
    for (const std::string& key : list.Keys()) keys += key.empty() ? "-" : QString::fromStdString(key);
    return keys;
}

QImage NormalOf(const QIcon& icon) {
    return icon.pixmap(QSize(kCell, kCell), 1.0).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

// A change through the model and the rows' icons after it: for each row, the row whose
// icon it keeps, or -1 for a new one.
struct IconCase {
    const char* name;
    std::function<void(KeyedImageListModel&)> change;
    std::vector<int> kept;
};

// Reads the keys through the box and not from the list, so a missing or wrong signal shows up as
// an outdated row.
QStringList Keys(const QComboBox& box) {
    QStringList keys;
    for (int i = 0; i < box.count(); ++i) keys << box.itemText(i);
    return keys;
}

// The first and last row of each signal the spy caught, as "first-last".
QStringList Ranges(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        // rowsInserted and rowsRemoved: (parent, first, last); dataChanged: (from, to, roles).
        const bool rows = args[1].metaType() == QMetaType::fromType<int>();
        // A QModelIndex keeps the row it was made with, so dataChanged can be read here after
        // later changes and still give the row it reported.
        const int first = rows ? args[1].toInt() : args[0].toModelIndex().row();
        const int last = rows ? args[2].toInt() : args[1].toModelIndex().row();
        out << QStringLiteral("%1-%2").arg(first).arg(last);
    }
    return out;
}

}  // namespace

class ModelTest : public QObject {
    Q_OBJECT

private slots:
    void rows_follow_every_change_with_its_signals() {
        cCRVNImageList list;
        MakeList(list, 24, 2);
        list.ItemKey(1, host::Variant("a"));
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QComboBox box;
        box.setModel(&model);
        QListView view;
        view.setModel(&model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(Keys(box), QStringList({"a", ""}));

        QVERIFY(model.AddImage(Filled(2, Qt::red), "red"));        // a strip of two
        QVERIFY(model.InsertImage(1, Filled(1, Qt::blue), "blue"));
        const HBITMAP green = platform::CreateBitmapFromBgra(kCell, kCell, 24,
            std::vector<std::uint32_t>(kCell * kCell, 0x00FF00).data());
        QVERIFY(model.AddFromHandle(green, IMAGE_BITMAP, "green", 0xFF00FF));  // magenta: none
        DeleteObject(green);
        QCOMPARE(Ranges(inserted), QStringList({"2-3", "1-1", "5-5"}));
        QCOMPARE(Keys(box), QStringList({"a", "blue", "", "red", "", "green"}));

        model.RemoveImage(2);
        QCOMPARE(Ranges(removed), QStringList({"2-2"}));
        model.SwapImages(0, 4);
        QCOMPARE(Keys(box), QStringList({"green", "blue", "red", "", "a"}));
        QCOMPARE(imagelist_qt::ToImage(list, host::Variant(1)).pixel(2, 2), qRgb(0, 255, 0));
        model.CopyImage(1, 2);  // blue over red's image; the keys exchange
        QCOMPARE(Keys(box), QStringList({"green", "red", "blue", "", "a"}));
        QCOMPARE(imagelist_qt::ToImage(list, host::Variant(3)).pixel(2, 2), qRgb(0, 0, 255));
        QVERIFY(model.setData(model.index(3), "new"));
        QVERIFY(!model.setData(model.index(3), "green"));  // another image holds it
        QCOMPARE(Keys(box), QStringList({"green", "red", "blue", "new", "a"}));
        QCOMPARE(Ranges(changed), QStringList({"0-0", "4-4", "1-1", "2-2", "3-3"}));  // not the refused

        model.Clear();
        QCOMPARE(box.count(), 0);
        QCOMPARE(model.rowCount(), 0);
    }

    void roles_give_the_icon_the_key_and_the_position() {
        cCRVNImageList list;
        MakeList(list, 24, 2);
        list.ItemKey(2, host::Variant("second"));
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QModelIndex second = model.index(1);
        QCOMPARE(model.data(second, Qt::DisplayRole).toString(), QString("second"));
        QCOMPARE(model.data(second, Qt::EditRole).toString(), QString("second"));
        QCOMPARE(model.data(second, KeyedImageListModel::PositionRole).toInt(), 2);
        const QIcon icon = model.data(second, Qt::DecorationRole).value<QIcon>();
        QCOMPARE(icon.pixmap(QSize(kCell, kCell)).toImage().convertToFormat(
                     QImage::Format_ARGB32_Premultiplied),
                 imagelist_qt::ToImage(list, host::Variant(2)));
        QVERIFY(model.flags(second) & Qt::ItemIsEditable);
        QCOMPARE(qobject_cast<KeyedImageListModel*>(static_cast<QObject*>(&model)), &model);
        QVERIFY(!model.data(model.index(2)).isValid());
    }

    // An add the list refuses changes no row; misuse raises before any signal.
    void refused_changes_emit_nothing() {
        cCRVNImageList list;
        MakeList(list, 24, 1);
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QVERIFY(!model.AddImage(QImage(kCell - 1, kCell, QImage::Format_RGB32)));
        QVERIFY(!model.AddFromHandle(0, IMAGE_BITMAP));
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.RemoveImage(1));
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.InsertImage(5, Filled(1, Qt::red)));
        QCOMPARE(inserted.count() + removed.count(), 0);
        QCOMPARE(model.rowCount(), 1);
    }

    // The icon of a row is made once and kept, the same QIcon (one cache key), until that
    // row's image changes; every row always shows the list's image.
    void icons_are_kept_until_their_image_changes() {
        const IconCase cases[] = {
            {"key change", [](auto& m) { m.SetKey(0, "x"); }, {0, 1, 2, 3}},
            {"insert", [](auto& m) { m.InsertImage(1, Filled(1, Qt::red)); }, {0, -1, 1, 2, 3}},
            {"replace", [](auto& m) { m.ReplaceImage(2, Filled(1, Qt::red)); }, {0, 1, -1, 3}},
            {"swap", [](auto& m) { m.SwapImages(0, 3); }, {3, 1, 2, 0}},
            {"copy", [](auto& m) { m.CopyImage(1, 2); }, {0, 1, 1, 3}},
            {"move down", [](auto& m) { m.MoveImage(0, 3); }, {1, 2, 0, 3}},
            {"move up", [](auto& m) { m.MoveImage(3, 1); }, {0, 3, 1, 2}},
            {"remove", [](auto& m) { m.RemoveImage(1); }, {0, 2, 3}},
            {"remove two", [](auto& m) { m.removeRows(1, 2); }, {0, 3}},
            {"refresh", [](auto& m) { m.Refresh(); }, {-1, -1, -1, -1}},
        };
        for (const IconCase& c : cases) {
            cCRVNImageList list;
            MakeKeyedList(list, 4);
            KeyedImageListModel model(list);
            QAbstractItemModelTester tester(&model, kFatal);
            std::vector<qint64> before;
            for (int row = 0; row < 4; ++row) {
                const QIcon icon = model.data(model.index(row), Qt::DecorationRole).value<QIcon>();
                QCOMPARE(model.data(model.index(row), Qt::DecorationRole).value<QIcon>().cacheKey(),
                         icon.cacheKey());
                before.push_back(icon.cacheKey());
            }
            c.change(model);
            QCOMPARE(model.rowCount(), int(c.kept.size()));
            for (int row = 0; row < model.rowCount(); ++row) {
                const QIcon icon = model.data(model.index(row), Qt::DecorationRole).value<QIcon>();
                QVERIFY2(NormalOf(icon) == imagelist_qt::ToImage(list, host::Variant(row + 1)),
                         c.name);
                const int kept = c.kept[std::size_t(row)];
                if (kept >= 0)
                    QVERIFY2(icon.cacheKey() == before[std::size_t(kept)], c.name);
                else
                    QVERIFY2(std::find(before.begin(), before.end(), icon.cacheKey()) == before.end(),
                             c.name);
            }
        }
    }

    // Moves and replacements signal the rows they change, never a reset, so a view keeps its
    // selection; rows go with their keys, as the list moves them.
    void moves_and_replacements_signal_their_rows() {
        cCRVNImageList list;
        MakeKeyedList(list, 5);
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, kFatal);
        QListView view;
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.selectionModel()->select(model.index(1), QItemSelectionModel::Select);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.MoveImage(1, 5);  // b to the end
        QCOMPARE(KeysOf(list), QString("acdeb"));
        QVERIFY(model.moveRows(QModelIndex(), 0, 2, QModelIndex(), 4));  // a, c in front of b
        QCOMPARE(KeysOf(list), QString("deacb"));
        QVERIFY(model.moveRows(QModelIndex(), 3, 2, QModelIndex(), 0));  // c, b to the front
        QCOMPARE(KeysOf(list), QString("cbdea"));
        model.MoveImage(2, 3);  // in front of the row behind it: nothing moves
        QCOMPARE(moved.count(), 3);
        QVERIFY(!model.moveRows(QModelIndex(), 0, 2, QModelIndex(), 1));  // into itself
        QVERIFY(!model.moveRows(QModelIndex(), 4, 2, QModelIndex(), 0));  // past the end
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.MoveImage(0, 6));
        QCOMPARE(moved.count(), 3);
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.front().data().toString(), QString("b"));

        QVERIFY(model.ReplaceImage(3, Filled(1, Qt::red)));
        QCOMPARE(imagelist_qt::ToImage(list, host::Variant(4)).pixel(2, 2), qRgb(255, 0, 0));
        QVERIFY(!model.ReplaceImage(3, QImage()));
        const HBITMAP green = platform::CreateBitmapFromBgra(kCell, kCell, 24,
            std::vector<std::uint32_t>(kCell * kCell, 0x00FF00).data());
        QVERIFY(model.ReplaceFromHandle(0, green, IMAGE_BITMAP, 0xFF00FF));
        DeleteObject(green);
        QCOMPARE(imagelist_qt::ToImage(list, host::Variant(1)).pixel(2, 2), qRgb(0, 255, 0));
        QCOMPARE(KeysOf(list), QString("cbdea"));
        QCOMPARE(Ranges(changed), QStringList({"3-3", "0-0"}));
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.ReplaceImage(5, Filled(1, Qt::red)));

        QVERIFY(model.removeRows(1, 3));
        QCOMPARE(KeysOf(list), QString("ca"));
        QVERIFY(!model.removeRows(1, 2));
        QVERIFY(!model.removeRows(0, 1, model.index(0)));
        QVERIFY(!model.insertRows(0, 1));  // rows come only from images
        QCOMPARE(reset.count(), 0);
    }

    // Dragged rows carry the model's own type; only this model takes them, and only to move
    // them. The drop moves them itself and answers false, so no view removes them after.
    void dropped_rows_move_within_their_model() {
        cCRVNImageList list, other;
        MakeKeyedList(list, 5);
        MakeKeyedList(other, 5);
        KeyedImageListModel model(list), otherModel(other);
        QAbstractItemModelTester tester(&model, kFatal);
        QCOMPARE(model.mimeTypes(), QStringList({KeyedImageListModel::kRowsMimeType}));
        QCOMPARE(model.supportedDragActions(), Qt::DropActions(Qt::MoveAction));
        QVERIFY(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
        QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsDropEnabled));  // between rows only
        QVERIFY(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled);

        const std::unique_ptr<QMimeData> rows(model.mimeData({model.index(3), model.index(0)}));
        const std::unique_ptr<QMimeData> foreign(otherModel.mimeData({otherModel.index(1)}));
        QVERIFY(model.canDropMimeData(rows.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QVERIFY(!model.canDropMimeData(rows.get(), Qt::CopyAction, 2, 0, QModelIndex()));
        QVERIFY(!model.canDropMimeData(foreign.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QVERIFY(!model.dropMimeData(foreign.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QCOMPARE(KeysOf(list), QString("abcde"));
        QVERIFY(!model.dropMimeData(rows.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QCOMPARE(KeysOf(list), QString("badce"));  // a, d in their order in front of c
        QCOMPARE(KeysOf(other), QString("abcde"));
        QVERIFY(model.removeRows(2, 3));
        // The rows named are no longer all there: refused.
        QVERIFY(!model.canDropMimeData(rows.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    }

    // Past 32767 images the list would raise only after adding, and then answer nothing but
    // 6: the model raises first, and its rows stay the list's.
    void an_add_past_the_limit_raises_before_any_row_is_announced() {
        cCRVNImageList list;
        MakeEmptyList(list, 1, 1, 24);
        const std::vector<std::uint32_t> strip(32766, 0x102030u);
        const HBITMAP many = platform::CreateBitmapFromBgra(32766, 1, 24, strip.data());
        QVERIFY(list.AddFromHandle(many, IMAGE_BITMAP, host::Variant::Missing(), 0xFF00FF));
        DeleteObject(many);
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, kFatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        QImage three(3, 1, QImage::Format_RGB32);
        three.fill(Qt::red);
        try {
            model.AddImage(three);
            QFAIL("no error");
        } catch (const host::RuntimeError& e) {
            QCOMPARE(e.Number(), 6);
        }
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(model.rowCount(), int(list.ImageCount()));
        QCOMPARE(model.rowCount(), 32766);
    }

    // Changes made to the list directly reach the views with Refresh.
    void refresh_catches_up_with_the_list() {
        cCRVNImageList list;
        MakeList(list, 24, 1);
        KeyedImageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        imagelist_qt::AddImage(list, Filled(3, Qt::red));
        QCOMPARE(model.rowCount(), 1);
        model.Refresh();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(reset.count(), 1);
    }
};

// Supplies main and the application object, without which the combo box and list view cannot be
// created.
QTEST_MAIN(ModelTest)
#include "model_test.moc"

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
#include <QSignalSpy>
#include <QtTest>

using namespace platform;

using namespace bridge_test;
using imagelist_qt::KeyedImageListModel;

namespace {

QImage Filled(int images, QColor colour) {
    QImage image(kCell * images, kCell, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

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
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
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
        QCOMPARE(Ranges(changed), QStringList({"0-0", "4-4", "1-1", "2-2", "3-3", "3-3"}));

        model.Clear();
        QCOMPARE(box.count(), 0);
        QCOMPARE(model.rowCount(), 0);
    }

    void roles_give_the_icon_the_key_and_the_position() {
        cCRVNImageList list;
        MakeList(list, 24, 2);
        list.ItemKey(2, host::Variant("second"));
        KeyedImageListModel model(list);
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
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QVERIFY(!model.AddImage(QImage(kCell - 1, kCell, QImage::Format_RGB32)));
        QVERIFY(!model.AddFromHandle(0, IMAGE_BITMAP));
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.RemoveImage(1));
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, model.InsertImage(5, Filled(1, Qt::red)));
        QCOMPARE(inserted.count() + removed.count(), 0);
        QCOMPARE(model.rowCount(), 1);
    }

    // Changes made to the list directly reach the views with Refresh.
    void refresh_catches_up_with_the_list() {
        cCRVNImageList list;
        MakeList(list, 24, 1);
        KeyedImageListModel model(list);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        imagelist_qt::AddImage(list, Filled(3, Qt::red));
        QCOMPARE(model.rowCount(), 1);
        model.Refresh();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(reset.count(), 1);
    }
};

QTEST_MAIN(ModelTest)
#include "model_test.moc"

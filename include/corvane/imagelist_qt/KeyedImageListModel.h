// KeyedImageListModel: a Qt list model over one keyed image list, one row per image in the
// list's order, so that a QListView, a QComboBox or a toolbar built from it stays in step.
//
// Promises:
// - Row r is the image at 1-based position r + 1. Qt::DecorationRole is its QIcon (modes
//   from the list's looks, see images.h), Qt::DisplayRole and Qt::EditRole its key (empty
//   when it has none), PositionRole its 1-based position.
// - Changes made through the model emit the matching signals: adding and inserting emit
//   rows inserted, removing rows removed, swapping, copying and rekeying data changed for the
//   rows whose image or key changed, Clear and Refresh a reset. An add the list refuses emits
//   nothing; should the list add other than the rows announced, the model resets.
// - The list is borrowed and must outlive the model. Changes made to it directly, not
//   through the model, reach the views only after Refresh.
// - Misuse of the members below raises what the list raises (host::RuntimeError), before
//   any signal. The members views call (data, setData) raise nothing: an error gives no
//   value or false, as does a key the list does not store (held by another image).
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <QAbstractListModel>
#include <QImage>
#include <QString>

namespace imagelist_qt {

class KeyedImageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PositionRole = Qt::UserRole };

    explicit KeyedImageListModel(cCRVNImageList& list, QObject* parent = nullptr);

    cCRVNImageList& list() const { return list_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Append the image (several, for a strip; the first gets the key); true when added. A
    // handle stays the caller's, as with cCRVNImageList::AddFromHandle.
    bool AddImage(const QImage& image, const QString& key = QString());
    bool AddFromHandle(platform::HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType,
                       const QString& key = QString(),
                       platform::COLORREF lBackColor = cCRVNImageList::kTopLeftPixel);
    // The same, placed before row `before`, which moves behind the new rows.
    bool InsertImage(int before, const QImage& image, const QString& key = QString());
    // Row indexes are 0-based, as everywhere in Qt.
    void RemoveImage(int row);
    void SwapImages(int row1, int row2);
    // Copies the image of `from` over the one of `to`; the two keys are exchanged.
    void CopyImage(int from, int to);
    bool SetKey(int row, const QString& key);
    void Clear();
    void Refresh();

private:
    template <class Add>
    bool AddRows(int first, int count, Add add);
    int CellsIn(int width) const;
    int CellsOfHandle(platform::HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType) const;
    QString KeyOf(int row) const;
    void CheckRow(int row) const;

    cCRVNImageList& list_;
    int rows_ = 0;  // what the views were last told
};

}  // namespace imagelist_qt

// KeyedImageListModel: a Qt list model over one keyed image list, one row per image in the
// list's order, so that a QListView, a QComboBox or a toolbar built from it stays in step.
//
// Promises:
// - Row r is the image at 1-based position r + 1. Qt::DecorationRole is its QIcon (modes
//   from the list's looks, see images.h), made on first use and kept until that row's image
//   changes, so views and Qt's pixmap cache see the same icon again; Qt::DisplayRole and
//   Qt::EditRole its key (empty when it has none), PositionRole its 1-based position.
// - Changes made through the model emit the matching signals: adding and inserting emit
//   rows inserted, removing rows removed, moving rows moved, swapping, copying, replacing
//   and rekeying data changed for the rows whose image or key changed (a refused key
//   changes nothing and emits nothing), Clear and Refresh a reset. An add the list refuses
//   emits nothing, and one that would take it past 32767 images raises 6 before any
//   signal; should the list change other than the rows announced, or raise after a
//   change began, the model resets to what the list holds (no rows for a list past its
//   32767 images, which answers nothing but errors).
// - Views can reorder rows by dragging them (Qt::MoveAction, with mime data of the model's
//   own type naming the rows) and remove them (removeRows). A drop of rows moves them
//   within this model and answers false, so that the view the drag came from does not then
//   remove them as it does rows moved to another model. Rows come only from images:
//   insertRows makes none.
// - The list is borrowed and must outlive the model. Changes made to it directly, not
//   through the model, reach the views only after Refresh.
// - Misuse of the members below raises what the list raises (host::RuntimeError), before
//   any signal. The members views call (data, setData, moveRows, removeRows, the drop) raise
//   nothing: an error gives no value or false, as does a key the list does not store (held
//   by another image).
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/variant.h>
#include <corvane/platform/wintypes.h>

#include <QAbstractListModel>
#include <QImage>
#include <QString>

#include <vector>

namespace imagelist_qt {

class KeyedImageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PositionRole = Qt::UserRole };
    // The mime type of dragged rows: the model they come from and their rows.
    static constexpr const char* kRowsMimeType = "application/x-corvane-keyed-image-rows";

    explicit KeyedImageListModel(cCRVNImageList& list, QObject* parent = nullptr);

    cCRVNImageList& list() const { return list_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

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
    // Row `row` moves, with its key, in front of row `before` (rowCount(): to the end), as
    // cCRVNImageList::MoveImage; in front of itself or of the row behind it, nothing moves.
    void MoveImage(int row, int before);
    // The row's image gets the picture of the image (its first cell), as imagelist_qt::AddImage
    // makes it, or of the handle, as cCRVNImageList::ReplaceImage takes it; its key stays.
    bool ReplaceImage(int row, const QImage& image);
    bool ReplaceFromHandle(int row, platform::HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType,
                           platform::COLORREF lBackColor = cCRVNImageList::kTopLeftPixel);
    void SwapImages(int row1, int row2);
    // Copies the image of `from` over the one of `to`; the two keys are exchanged.
    void CopyImage(int from, int to);
    bool SetKey(int row, const QString& key);
    void Clear();
    void Refresh();

private:
    template <class Change, class End>
    void Settle(Change change, End end);
    template <class Add>
    bool AddRows(int first, int count, Add add);
    void RemoveRows(int first, int count);
    bool MoveRows(int first, int count, int before);
    void ImageChanged(int row);
    int ListRows() const;
    std::vector<int> DroppedRows(const QMimeData* data) const;
    QString KeyOrBlank(int row) const;
    int CellsIn(int width) const;
    int CellsOfHandle(platform::HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType) const;
    QString KeyOf(int row) const;
    void CheckRow(int row) const;
    int Rows() const { return int(icons_.size()); }  // what the views were last told

    cCRVNImageList& list_;
    // One a row of those the views were last told of, as the QVariant data() gives
    // (invalid until its row is first shown).
    mutable std::vector<QVariant> icons_;
};

}  // namespace imagelist_qt

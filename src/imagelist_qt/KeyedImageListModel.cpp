#include <corvane/imagelist_qt/KeyedImageListModel.h>

#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>

using namespace platform;

namespace imagelist_qt {
namespace {

host::Variant KeyVariant(const QString& key) { return host::Variant(key.toStdString()); }
host::Variant Position(int row) { return host::Variant(std::int32_t(row + 1)); }

}  // namespace

KeyedImageListModel::KeyedImageListModel(cCRVNImageList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), rows_(list.ImageCount()) {}

int KeyedImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QString KeyedImageListModel::KeyOf(int row) const {
    const host::Variant key = list_.ItemKey(row + 1);
    return key.IsString() ? QString::fromStdString(key.AsString()) : QString();
}

QVariant KeyedImageListModel::data(const QModelIndex& index, int role) const {
    // Rows beyond the list only exist while a change the list did not make is undone.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    // Views call this from Qt's event loop, which no exception may cross.
    try {
        if (index.row() >= list_.ImageCount()) return {};
        switch (role) {
        case Qt::DecorationRole:
            return ToIcon(list_, Position(index.row()));
        case Qt::DisplayRole:
        case Qt::EditRole:
            return KeyOf(index.row());
        case PositionRole:
            return index.row() + 1;
        default:
            return {};
        }
    } catch (const host::RuntimeError&) {
        return {};
    }
}

bool KeyedImageListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
    try {
        return SetKey(index.row(), value.toString());
    } catch (const host::RuntimeError&) {
        return false;
    }
}

Qt::ItemFlags KeyedImageListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable | Qt::ItemNeverHasChildren : base;
}

QHash<int, QByteArray> KeyedImageListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PositionRole, "position");
    return names;
}

void KeyedImageListModel::CheckRow(int row) const {
    if (row < 0 || row >= rows_) host::RaiseError(9);
}

// Whole images a bitmap of this width holds at the list's cell width.
int KeyedImageListModel::CellsIn(int width) const {
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(list_.hIml(), &cx, &cy) || cx <= 0) return 0;
    return width / cx;
}

int KeyedImageListModel::CellsOfHandle(HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType) const {
    if (iType != IMAGE_BITMAP) return list_.hIml() && hImage ? 1 : 0;
    BITMAP bm{};
    if (GetObjectType(hImage) != OBJ_BITMAP || !GetObjectA(hImage, sizeof bm, &bm)) return 0;
    return CellsIn(bm.bmWidth);
}

// Announces `count` rows at `first`, lets the list add them, and tells the views what
// really happened: the rows, or a reset when the list did otherwise (or raised).
template <class Add>
bool KeyedImageListModel::AddRows(int first, int count, Add add) {
    if (count <= 0) return false;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    bool added = false;
    try {
        added = add();
    } catch (...) {
        rows_ += count;
        endInsertRows();
        Refresh();
        throw;
    }
    rows_ += count;
    endInsertRows();
    if (list_.ImageCount() != rows_) Refresh();
    return added;
}

bool KeyedImageListModel::AddImage(const QImage& image, const QString& key) {
    return InsertImage(rows_, image, key);
}

bool KeyedImageListModel::InsertImage(int before, const QImage& image, const QString& key) {
    if (before != rows_) CheckRow(before);
    const host::Variant after = before == rows_ ? host::Variant::Missing() : Position(before);
    return AddRows(before, CellsIn(image.width()), [&] {
        return imagelist_qt::AddImage(list_, image, KeyVariant(key), after);
    });
}

bool KeyedImageListModel::AddFromHandle(HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType,
                                        const QString& key, COLORREF lBackColor) {
    return AddRows(rows_, CellsOfHandle(hImage, iType), [&] {
        return list_.AddFromHandle(hImage, iType, KeyVariant(key), lBackColor);
    });
}

void KeyedImageListModel::RemoveImage(int row) {
    CheckRow(row);
    beginRemoveRows(QModelIndex(), row, row);
    try {
        list_.RemoveImage(Position(row));
    } catch (...) {
        rows_ = list_.ImageCount();
        endRemoveRows();
        Refresh();
        throw;
    }
    rows_ -= 1;
    endRemoveRows();
    if (list_.ImageCount() != rows_) Refresh();
}

void KeyedImageListModel::SwapImages(int row1, int row2) {
    CheckRow(row1);
    CheckRow(row2);
    list_.SwapOrCopyImage(Position(row1), Position(row2), 1);
    emit dataChanged(index(row1), index(row1));
    emit dataChanged(index(row2), index(row2));
}

void KeyedImageListModel::CopyImage(int from, int to) {
    CheckRow(from);
    CheckRow(to);
    // The list copies its second image over its first and exchanges the two keys.
    list_.SwapOrCopyImage(Position(to), Position(from), 0);
    emit dataChanged(index(from), index(from));
    emit dataChanged(index(to), index(to));
}

bool KeyedImageListModel::SetKey(int row, const QString& key) {
    CheckRow(row);
    list_.ItemKey(row + 1, KeyVariant(key));
    emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::EditRole});
    return KeyOf(row) == key;
}

void KeyedImageListModel::Clear() {
    beginResetModel();
    list_.Clear();
    rows_ = list_.ImageCount();
    endResetModel();
}

void KeyedImageListModel::Refresh() {
    beginResetModel();
    rows_ = list_.ImageCount();
    endResetModel();
}

}  // namespace imagelist_qt

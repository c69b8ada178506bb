#include <corvane/imagelist_qt/KeyedImageListModel.h>

#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPersistentModelIndex>

#include <algorithm>

using namespace platform;

namespace imagelist_qt {
namespace {

host::Variant KeyVariant(const QString& key) { return host::Variant(key.toStdString()); }
host::Variant Position(int row) { return host::Variant(std::int32_t(row + 1)); }

// Dragged rows name their model by its address and the process it lives in, so that rows
// dropped on another model, or in another program, are refused.
struct RowsPayload {
    quint64 model = 0;
    qint64 process = 0;
    QList<qint32> rows;
};

QByteArray Encode(const RowsPayload& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << payload.model << payload.process << payload.rows;
    return bytes;
}

RowsPayload Decode(const QByteArray& bytes) {
    RowsPayload payload;
    QDataStream in(bytes);
    in >> payload.model >> payload.process >> payload.rows;
    if (in.status() != QDataStream::Ok) return {};
    return payload;
}

}  // namespace

KeyedImageListModel::KeyedImageListModel(cCRVNImageList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), icons_(std::size_t(list.ImageCount())) {}

int KeyedImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Rows();
}

QString KeyedImageListModel::KeyOf(int row) const {
    const host::Variant key = list_.ItemKey(row + 1);
    return key.IsString() ? QString::fromStdString(key.AsString()) : QString();
}

// A key table shorter than the list holds no key for the rows it lacks.
QString KeyedImageListModel::KeyOrBlank(int row) const {
    try {
        return KeyOf(row);
    } catch (const host::RuntimeError&) {
        return {};
    }
}

QVariant KeyedImageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.row() >= Rows() || index.column() != 0)
        return {};
    // A kept icon is handed out as it is: views ask for it on every paint.
    QVariant& icon = icons_[std::size_t(index.row())];
    if (role == Qt::DecorationRole && icon.isValid()) return icon;
    // Views call this from Qt's event loop, which no exception may cross.
    try {
        // Rows beyond the list only exist while a change the list did not make is undone.
        if (index.row() >= list_.ImageCount()) return {};
        switch (role) {
        case Qt::DecorationRole:
            return icon = QVariant::fromValue(ToIcon(list_, Position(index.row())));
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
    // Rows are dropped between rows, never onto one.
    if (!index.isValid()) return base | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsEditable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
}

QHash<int, QByteArray> KeyedImageListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PositionRole, "position");
    return names;
}

void KeyedImageListModel::CheckRow(int row) const {
    if (row < 0 || row >= Rows()) host::RaiseError(9);
}

// The list's count without raising: a list past its limit answers every member with 6, so
// no row of it can be shown.
int KeyedImageListModel::ListRows() const {
    try {
        return list_.ImageCount();
    } catch (const host::RuntimeError&) {
        return 0;
    }
}

void KeyedImageListModel::ImageChanged(int row) {
    icons_[std::size_t(row)] = QVariant();
    emit dataChanged(index(row), index(row), {Qt::DecorationRole});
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

// Lets the list make a change the views were told of, then ends the announcement; resets
// the views when the list raised or holds other than the rows announced.
template <class Change, class End>
void KeyedImageListModel::Settle(Change change, End end) {
    try {
        change();
    } catch (...) {
        end();
        Refresh();
        throw;
    }
    end();
    if (ListRows() != Rows()) Refresh();
}

// Announces `count` rows at `first` and lets the list add them.
template <class Add>
bool KeyedImageListModel::AddRows(int first, int count, Add add) {
    if (count <= 0) return false;
    // An add past 32767 images raises 6 in the list, which keeps what it held: raised
    // here first, so that no rows are announced for it.
    host::CheckedInt16(std::int64_t(list_.ImageCount()) + count);
    beginInsertRows(QModelIndex(), first, first + count - 1);
    bool added = false;
    Settle([&] { added = add(); },
           [&] {
               icons_.insert(icons_.begin() + first, std::size_t(count), QVariant());
               endInsertRows();
           });
    return added;
}

bool KeyedImageListModel::AddImage(const QImage& image, const QString& key) {
    return InsertImage(Rows(), image, key);
}

bool KeyedImageListModel::InsertImage(int before, const QImage& image, const QString& key) {
    if (before != Rows()) CheckRow(before);
    const host::Variant after = before == Rows() ? host::Variant::Missing() : Position(before);
    return AddRows(before, CellsIn(image.width()), [&] {
        return imagelist_qt::AddImage(list_, image, KeyVariant(key), after);
    });
}

bool KeyedImageListModel::AddFromHandle(HANDLE32 hImage, cCRVNImageList::ImageTypeCode iType,
                                        const QString& key, COLORREF lBackColor) {
    return AddRows(Rows(), CellsOfHandle(hImage, iType), [&] {
        return list_.AddFromHandle(hImage, iType, KeyVariant(key), lBackColor);
    });
}

// Rows [first, first + count), all of which exist; the last first, so that the keys behind
// the run shift once a removed row rather than once a row.
void KeyedImageListModel::RemoveRows(int first, int count) {
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    Settle(
        [&] {
            for (int row = first + count - 1; row >= first; --row) list_.RemoveImage(Position(row));
        },
        [&] {
            icons_.erase(icons_.begin() + first, icons_.begin() + first + count);
            endRemoveRows();
        });
}

void KeyedImageListModel::RemoveImage(int row) {
    CheckRow(row);
    RemoveRows(row, 1);
}

bool KeyedImageListModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count < 1 || row > Rows() - count) return false;
    try {
        RemoveRows(row, count);
        return true;
    } catch (const host::RuntimeError&) {
        return false;
    }
}

// Rows [first, first + count) move, in their order, in front of row `before`; false, and
// no signal, for a move that leaves them where they are.
bool KeyedImageListModel::MoveRows(int first, int count, int before) {
    if (!beginMoveRows(QModelIndex(), first, first + count - 1, QModelIndex(), before)) return false;
    const bool down = before > first;
    // Each step carries the run's next image in front of where the run goes.
    Settle(
        [&] {
            for (int n = 0; n < count; ++n) {
                if (down)
                    list_.MoveImage(Position(first), before == Rows() ? host::Variant::Missing()
                                                                      : Position(before));
                else
                    list_.MoveImage(Position(first + n), Position(before + n));
            }
        },
        [&] {
            const auto run = icons_.begin() + first;
            if (down)
                std::rotate(run, run + count, icons_.begin() + before);
            else
                std::rotate(icons_.begin() + before, run, run + count);
            endMoveRows();
        });
    return true;
}

void KeyedImageListModel::MoveImage(int row, int before) {
    CheckRow(row);
    if (before != Rows()) CheckRow(before);
    MoveRows(row, 1, before);
}

bool KeyedImageListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                   const QModelIndex& destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() || sourceRow < 0 || count < 1 ||
        sourceRow > Rows() - count || destinationChild < 0 || destinationChild > Rows())
        return false;
    try {
        return MoveRows(sourceRow, count, destinationChild);
    } catch (const host::RuntimeError&) {
        return false;
    }
}

bool KeyedImageListModel::ReplaceImage(int row, const QImage& image) {
    CheckRow(row);
    const bool replaced = imagelist_qt::ReplaceImage(list_, Position(row), image);
    if (replaced) ImageChanged(row);
    return replaced;
}

bool KeyedImageListModel::ReplaceFromHandle(int row, HANDLE32 hImage,
                                            cCRVNImageList::ImageTypeCode iType,
                                            COLORREF lBackColor) {
    CheckRow(row);
    const bool replaced = list_.ReplaceImage(Position(row), hImage, iType, lBackColor);
    if (replaced) ImageChanged(row);
    return replaced;
}

void KeyedImageListModel::SwapImages(int row1, int row2) {
    CheckRow(row1);
    CheckRow(row2);
    list_.SwapOrCopyImage(Position(row1), Position(row2), 1);
    std::swap(icons_[std::size_t(row1)], icons_[std::size_t(row2)]);
    emit dataChanged(index(row1), index(row1));
    emit dataChanged(index(row2), index(row2));
}

void KeyedImageListModel::CopyImage(int from, int to) {
    CheckRow(from);
    CheckRow(to);
    // The list copies its second image over its first and exchanges the two keys.
    list_.SwapOrCopyImage(Position(to), Position(from), 0);
    icons_[std::size_t(to)] = icons_[std::size_t(from)];
    emit dataChanged(index(from), index(from));
    emit dataChanged(index(to), index(to));
}

bool KeyedImageListModel::SetKey(int row, const QString& key) {
    CheckRow(row);
    const QString before = KeyOrBlank(row);
    list_.ItemKey(row + 1, KeyVariant(key));
    const QString now = KeyOf(row);
    if (now != before) emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::EditRole});
    return now == key;
}

void KeyedImageListModel::Clear() {
    beginResetModel();
    list_.Clear();
    icons_.assign(std::size_t(ListRows()), QVariant());
    endResetModel();
}

void KeyedImageListModel::Refresh() {
    beginResetModel();
    icons_.assign(std::size_t(ListRows()), QVariant());
    endResetModel();
}

// ---- drag and drop ---------------------------------------------------------------------------

Qt::DropActions KeyedImageListModel::supportedDropActions() const { return Qt::MoveAction; }

QStringList KeyedImageListModel::mimeTypes() const { return {QString::fromLatin1(kRowsMimeType)}; }

QMimeData* KeyedImageListModel::mimeData(const QModelIndexList& indexes) const {
    RowsPayload payload{quint64(reinterpret_cast<quintptr>(this)),
                        QCoreApplication::applicationPid(), {}};
    for (const QModelIndex& i : indexes)
        if (checkIndex(i, CheckIndexOption::IndexIsValid)) payload.rows << i.row();
    std::sort(payload.rows.begin(), payload.rows.end());
    payload.rows.erase(std::unique(payload.rows.begin(), payload.rows.end()), payload.rows.end());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRowsMimeType), Encode(payload));
    return data;
}

// The rows of a drag from this model, ascending; empty for any other data.
std::vector<int> KeyedImageListModel::DroppedRows(const QMimeData* data) const {
    if (!data || !data->hasFormat(QString::fromLatin1(kRowsMimeType))) return {};
    const RowsPayload payload = Decode(data->data(QString::fromLatin1(kRowsMimeType)));
    if (payload.model != quint64(reinterpret_cast<quintptr>(this)) ||
        payload.process != QCoreApplication::applicationPid() || payload.rows.isEmpty())
        return {};
    std::vector<int> rows(payload.rows.begin(), payload.rows.end());
    if (!std::is_sorted(rows.begin(), rows.end()) ||
        std::adjacent_find(rows.begin(), rows.end()) != rows.end() || rows.front() < 0 ||
        rows.back() >= Rows())
        return {};
    return rows;
}

bool KeyedImageListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                          int column, const QModelIndex& parent) const {
    return action == Qt::MoveAction && !parent.isValid() && column <= 0 && row <= Rows() &&
           !DroppedRows(data).empty();
}

bool KeyedImageListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    QList<QPersistentModelIndex> moving;
    for (int r : DroppedRows(data)) moving << QPersistentModelIndex(index(r));
    // The rows stand in their order in front of the drop row, each behind the one before.
    int to = row < 0 ? Rows() : row;
    try {
        for (const QPersistentModelIndex& at : moving) {
            if (to != at.row() && to != at.row() + 1) MoveRows(at.row(), 1, to);
            to = at.row() + 1;
        }
    } catch (const host::RuntimeError&) {
        // The views were reset to what the list holds; no row was copied either way.
    }
    return false;
}

}  // namespace imagelist_qt

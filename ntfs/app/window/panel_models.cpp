/*
 * Provides the Qt models behind the NTFS window's panels: the attribute list, the cluster chain,
 * the cluster map, the hex data grid, and the file tree or list. The panel models read rows and
 * colours from a shared `PanelSources` (state, model, volume) without copying them, and
 * `refresh()` resets a view after that state changes. `DataGridModel` caches one cluster's bytes,
 * so the rows of one cluster read the volume once. `FileTreeModel` maps Qt indexes onto a
 * `FileViewLayout`: the layout node number is the internal id in tree mode, and the row in list
 * mode.
 */
#include "ntfs/app/window/panel_models.h"

#include "ntfs/app/commands/panel_logic.h"
#include "ntfs/app/window/draw_grid.h"
#include "ntfs/engine/file_list_text.h"
#include "shared/ui/drive_bar.h"

#include <QPainter>

#include <algorithm>
#include <climits>

namespace tw::ntfs {

namespace {

// Qt rows are int. Grids hold at least one row and at most INT_MAX-1: 5,000,000,000 clusters show
// 2,147,483,646 rows, and 0 shows one empty row.
constexpr std::int64_t kMaxGridRows = INT_MAX - 1;

int GridRows(std::int64_t n) { return static_cast<int>(std::clamp<std::int64_t>(n, 1, kMaxGridRows)); }

}  // namespace

// Returns null when a source is missing or when no record or attribute is selected (a negative
// index).
const tdataattr* PanelSources::currentAttr() const {
    if (!state || !model || state->SelectedRecord < 0 || state->AttrPosition < 0) return nullptr;
    return model->Attr(state->SelectedRecord, state->AttrPosition);
}

// Also returns false when the selected record lies past the end of the record list.
bool PanelSources::recordDeleted() const {
    if (!state || !model || state->SelectedRecord < 0) return false;
    const auto& recs = model->MftRecList();
    return std::size_t(state->SelectedRecord) < recs.size() && recs[std::size_t(state->SelectedRecord)].Deleted;
}

PanelModelBase::PanelModelBase(const PanelSources& src, QString heading, QObject* parent)
    : QAbstractTableModel(parent), src_(src), heading_(std::move(heading)) {}

QVariant PanelModelBase::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return heading_;
    return {};
}

// The header change is emitted only when the text actually differs.
void PanelModelBase::setHeading(const QString& heading) {
    if (heading == heading_) return;
    heading_ = heading;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// An empty reset: views then read all rows again from the sources.
void PanelModelBase::refresh() {
    beginResetModel();
    endResetModel();
}

int AttrGridModel::rowCount(const QModelIndex& parent) const {
    // A count of 0 still gives one row, and `data()` returns nothing for it.
    return parent.isValid() ? 0 : GridRows(src_.state->AttrRowCount);
}

QVariant AttrGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || src_.state->AttrRowCount == 0) return {};
    if (role == Qt::DisplayRole) {
        const tdataattr* a = src_.model->Attr(src_.state->SelectedRecord, index.row());
        return a ? QString::fromStdString(src_.model->Title(*a)) : QString();
    }
    if (role == Qt::ForegroundRole) return src_.recordDeleted() ? src_.state->deleted : src_.state->text;
    return {};
}

int ChainGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GridRows(src_.state->ChainRowCount);
}

QVariant ChainGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || src_.state->ChainRowCount == 0) return {};
    // The row number is the VCN, mapped through the runs to an LCN.
    const std::int64_t lcn = VcnToLcn(index.row(), src_.state->ChainRuns);
    if (role == Qt::DisplayRole) return QString::fromStdString(ChainCellText(lcn));
    if (role == Qt::ForegroundRole) {
        // Clusters that no file in use holds stand out in the deleted colour.
        const bool owned = lcn >= 0 && src_.model->FindClusterOwner(lcn).found;
        return owned ? src_.state->text : src_.state->deleted;
    }
    return {};
}

int MapGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Without a loaded drive the map has one empty row.
    return src_.loaded() ? GridRows(src_.volume->geometry().TotalClusters) : 1;
}

QVariant MapGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !src_.loaded() || src_.volume->geometry().TotalClusters <= 0) return {};
    // The row number is the cluster number.
    const ClusterOwner owner = src_.model->FindClusterOwner(index.row());
    if (role == Qt::DisplayRole) return QString::fromStdString(MapCellText(index.row(), owner.found ? owner.record : -1));
    if (role == Qt::ForegroundRole) return owner.found ? src_.state->text : src_.state->deleted;
    return {};
}

DataGridModel::DataGridModel(const PanelSources& src, QObject* parent) : PanelModelBase(src, kDataHeading, parent) {}

int DataGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GridRows(src_.state->DataLineCount);
}

// Caches the last requested cluster: asking again for the same one returns the buffer without
// reading. A sparse cluster becomes one cluster's size of zeros. A negative cluster, a failed read
// or a short read gives null, and that failure stays cached until another cluster is asked for.
const tbytearray* DataGridModel::clusterBytes(std::int64_t cluster) const {
    if (cluster != buffered_) {
        buffered_ = cluster;
        const auto bpc = static_cast<std::size_t>(std::max(src_.volume->geometry().BytesPerCluster, 0));
        if (cluster == kVcnSparse) {
            buffer_.assign(bpc, 0);
            bufferOk_ = true;
        } else {
            bufferOk_ = cluster >= 0 && src_.volume->ReadCluster(cluster, buffer_) && buffer_.size() >= bpc;
        }
    }
    return bufferOk_ ? &buffer_ : nullptr;
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const {
    const PanelState& st = *src_.state;
    if (!index.isValid() || st.DataLineCount == 0 || (role != Qt::DisplayRole && role != kSegmentsRole)) return {};
    // Each row shows 16 bytes, so row 3 starts at byte 48.
    const std::int64_t o = std::int64_t(index.row()) * 16;
    const std::int64_t bpc = std::max(src_.volume->geometry().BytesPerCluster, 1);
    std::span<const std::uint8_t> bytes;
    const bool resident = st.ResidentSize > 0;
    if (resident) {
        // For resident data, a 40-byte attribute at row 2 (offset 32) gets clamp(8, 0, 16) = 8
        // bytes. The span is also capped by the bytes actually held.
        const std::int64_t n = std::clamp<std::int64_t>(st.ResidentSize - o, 0, 16);
        if (o < std::int64_t(st.ResidentData.size()))
            bytes = std::span<const std::uint8_t>(st.ResidentData).subspan(std::size_t(o),
                                                                           std::min<std::size_t>(std::size_t(n), st.ResidentData.size() - std::size_t(o)));
    } else {
        // With a chain, the row offset picks the VCN: with 4096-byte clusters, row 300 is offset
        // 4800, which is VCN 1 at byte 704 within it. Without a chain, the map's current cluster
        // is shown.
        const std::int64_t cluster = st.ChainRowCount != 0 ? VcnToLcn(o / bpc, st.ChainRuns) : st.MapCluster;
        // A cluster that cannot be read shows no bytes: blank hexadecimal and text parts.
        if (const tbytearray* buf = clusterBytes(cluster)) bytes = std::span<const std::uint8_t>(*buf).subspan(std::size_t(o % bpc), 16);
    }
    const tdataattr* a = src_.currentAttr();
    // With no current attribute, INT64_MAX is passed as its size.
    const std::int64_t size = a ? a->Size : INT64_MAX;
    const DataLine line = FormatDataLine(o, bpc, resident, bytes, size);
    if (role == Qt::DisplayRole) return QString::fromStdString(line.text);
    // Bytes use the deleted colour when the record is deleted or when no record is selected.
    const QColor normal = (src_.recordDeleted() || st.SelectedRecord < 0) ? st.deleted : st.text;
    const int total = static_cast<int>(line.text.size());
    // `kSegmentsRole` returns runs of (length, colour): normal up to `normalEnd`, slack colour up
    // to `textStart`, normal for `textNormal` text characters, then slack for the rest. Empty runs
    // are left out.
    QVariantList segs;
    auto add = [&](int len, const QColor& c) {
        if (len > 0) segs.append(QVariant(QVariantList{len, c}));
    };
    add(line.normalEnd, normal);
    add(line.textStart - line.normalEnd, st.slack);
    add(line.textNormal, normal);
    add(total - line.textStart - line.textNormal, st.slack);
    return segs;
}

// ---------------------------------------------------------------------------------------------

FileTreeModel::FileTreeModel(FileViewLayout& layout, QObject* parent)
    : QAbstractItemModel(parent), layout_(layout) {
    // The closed and open folder images go into one icon at two sizes, with the open one under
    // Selected mode, so a selected folder shows open.
    QIcon closed = tw::ui::FolderIcon(false);
    QIcon open = tw::ui::FolderIcon(true);
    for (const QSize& s : {QSize(16, 16), QSize(32, 32)}) {
        folderIcon_.addPixmap(closed.pixmap(s), QIcon::Normal);
        folderIcon_.addPixmap(open.pixmap(s), QIcon::Selected);
    }
}

void FileTreeModel::clear() {
    beginResetModel();
    mode_ = Mode::Empty;
    endResetModel();
}

// The header change is emitted only when the setting actually toggles.
void FileTreeModel::setNameExtCaption(bool on) {
    if (nameExt_ == on) return;
    nameExt_ = on;
    emit headerDataChanged(Qt::Horizontal, kColName, kColName);
}

// Tree indexes carry the layout node in `internalId`; list indexes map through their row. An empty
// model gives -1.
std::int32_t FileTreeModel::entryOf(const QModelIndex& index) const {
    if (!index.isValid()) return -1;
    if (mode_ == Mode::Tree) return layout_.nodeEntry(static_cast<std::int32_t>(index.internalId()));
    if (mode_ == Mode::List) return layout_.listEntry(index.row());
    return -1;
}

QModelIndex FileTreeModel::indexOfEntry(std::int32_t entry, int column) const {
    if (mode_ == Mode::Tree) {
        const std::int32_t node = layout_.nodeOfEntry(entry);
        if (node < 0) return {};
        // The index's row is the node's row under its parent, taken from the layout.
        return createIndex(layout_.nodeRow(node), column, quintptr(node));
    }
    if (mode_ == Mode::List) {
        const std::int32_t row = layout_.listRowOfEntry(entry);
        return row < 0 ? QModelIndex() : createIndex(row, column, quintptr(row));
    }
    return {};
}

QModelIndex FileTreeModel::indexOfNode(std::int32_t node, int column) const {
    if (mode_ != Mode::Tree || node < 0 || node >= layout_.nodeCount()) return {};
    return createIndex(layout_.nodeRow(node), column, quintptr(node));
}

std::int64_t FileTreeModel::nodeTotal() const {
    if (mode_ == Mode::Tree) return layout_.nodeCount();
    if (mode_ == Mode::List) return layout_.listCount();
    return 0;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColCount) return {};
    if (mode_ == Mode::Tree) {
        // The tree has one top-level row: node 0, the root, which exists only when the layout has
        // nodes.
        if (!parent.isValid()) return row == 0 && layout_.nodeCount() > 0 ? createIndex(0, column, quintptr(0)) : QModelIndex();
        if (parent.column() != 0) return {};
        const auto p = static_cast<std::int32_t>(parent.internalId());
        if (row >= layout_.childCount(p)) return {};
        // A child index's internal id is the child's node number, so `parent()` and `entryOf()`
        // can find it again.
        return createIndex(row, column, quintptr(layout_.child(p, row)));
    }
    if (mode_ == Mode::List && !parent.isValid() && row < layout_.listCount()) return createIndex(row, column, quintptr(row));
    return {};
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || mode_ != Mode::Tree) return {};
    const std::int32_t p = layout_.nodeParent(static_cast<std::int32_t>(child.internalId()));
    if (p < 0) return {};
    return createIndex(layout_.nodeRow(p), 0, quintptr(p));
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    if (mode_ == Mode::Tree) {
        // There is one root row when there are nodes; only column 0 has children.
        if (!parent.isValid()) return layout_.nodeCount() > 0 ? 1 : 0;
        if (parent.column() != 0) return 0;
        return layout_.childCount(static_cast<std::int32_t>(parent.internalId()));
    }
    if (mode_ == Mode::List) return parent.isValid() ? 0 : layout_.listCount();
    return 0;
}

bool FileTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

int FileTreeModel::columnCount(const QModelIndex&) const { return kColCount; }

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    const std::int32_t entry = entryOf(index);
    // A negative entry means an invalid index, an empty model or a node without an entry.
    if (entry < 0) {
        // The root node without an entry of record 5 still shows the drive.
        if (index.isValid() && role == Qt::DisplayRole && index.column() == kColName)
            return QString("%1:\\").arg(QChar(driveLetter_));
        return {};
    }
    const MftModel& model = layout_.model();
    const tfileinfo& e = model.FileInfoList()[std::size_t(entry)];
    const tmftrec& r = layout_.recordOf(entry);
    switch (role) {
        case Qt::DisplayRole: {
            // In tree mode a name of "." shows its path instead.
            if (index.column() == kColName && mode_ == Mode::Tree && model.Name(e) == ".")
                return QString::fromStdString(model.Path(e));
            return QString::fromStdString(CellText(model, e, index.column()));
        }
        // The full path, shown where the name or path is cut short.
        case Qt::ToolTipRole:
            if (index.column() == kColDel && r.Damage != kRecordSound)
                return QStringLiteral("Damaged record: %1").arg(QString::fromLatin1(RecordDamageText(r.Damage)));
            if (index.column() != kColName && index.column() != kColPath) return {};
            if (model.Name(e) == ".") return QString::fromStdString(model.Path(e));
            return QString::fromStdString(model.Path(e) + std::string(model.Name(e)));
        // A damaged record's colour takes precedence over the deleted colour.
        case Qt::ForegroundRole:
            if (r.Damage != kRecordSound) return QColor(160, 104, 104);  // red-grey: a damaged record
            if (r.Deleted) return deleted_;
            return {};
        case Qt::DecorationRole:
            if (mode_ == Mode::Tree && index.column() == kColName && r.Directory) return folderIcon_;
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == kColSize || index.column() == kColRecord || index.column() == kColParent ||
                index.column() == kColNs || index.column() == kColAttr)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers within the column range have text or alignment.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColCount) return {};
    if (role == Qt::DisplayRole) {
        if (section == kColName && nameExt_) return QStringLiteral("Name (Ext)");
        return QString::fromLatin1(kFileListCaptions[std::size_t(section)]);
    }
    if (role == Qt::TextAlignmentRole &&
        (section == kColSize || section == kColRecord || section == kColParent || section == kColNs || section == kColAttr))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    // Every valid index is enabled and selectable, and no index is editable.
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tw::ntfs

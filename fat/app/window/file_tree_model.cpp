/*
 * Turns the records of a FileList into a Qt item model that shows either a directory tree or a
 * flat list, and every node's internal id is its record index. setFiles ranks the case-folded
 * names once per load; showTree sorts records by depth, folders first and name rank and builds
 * flat child arrays, while showList picks the accepted records and sortList reorders them by
 * integer keys built per column. Path and extension ranks are made lazily by the first list sort
 * that needs them. The index, parent, rowCount and data overrides only read these arrays, so
 * showTree and showList go through a model reset and a sort through a layout change.
 */
#include "fat/app/window/file_tree_model.h"

#include "fat/app/list_export.h"
#include "shared/ui/drive_bar.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace tw::fat {

// Lowercases ASCII bytes while it scans. At the first byte of 0x80 or above it drops what it has
// appended so far and appends the whole text folded by QString::toCaseFolded instead, so a name is
// never half ASCII-lowered and half Unicode-folded. Example: "ReadMe" appends "readme"; a name
// with one accented letter goes the Qt way from its first byte.
void AppendFolded(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            out.resize(start);
            out += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toUtf8().toStdString();
            return;
        }
        out.push_back(u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : c);
    }
}

// A fresh string reserved at the input's length, which Unicode folding may still change.
std::string FoldCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(out, text);
    return out;
}

namespace {

// Sorts with both cores: each half in its own thread, then one merge. A small range is sorted
// in place.
template <typename It, typename Less>
void SortOnTwoCores(It first, It last, Less less) {
    // Ranges under 65536 elements are sorted on the calling thread alone.
    const auto n = last - first;
    if (n < 65536) {
        std::sort(first, last, less);
        return;
    }
    const It middle = first + n / 2;
    // The thread captures first, middle and less by reference, so the join must come before the
    // merge and before this frame ends.
    std::thread other([&] { std::sort(first, middle, less); });
    std::sort(middle, last, less);
    other.join();
    // Merges the two sorted halves; with a strict weak order the result is as sorted as one
    // std::sort of the whole range.
    std::inplace_merge(first, middle, last, less);
}

// Ranks of the keys of records 0..n-1: equal keys share a rank, a smaller key has a smaller one.
template <typename Key>
std::vector<std::int32_t> RankKeys(std::size_t n, Key key) {
    // Sorts record indexes by key, then walks the sorted order and starts a new rank only where a
    // key differs from the one before. Example: keys b, a, b give order 1, 0, 2 and ranks 1, 0, 1.
    // With n of zero it returns an empty vector. The key is called many times per sort, so it
    // should be cheap, such as a string_view.
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i);
    SortOnTwoCores(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return key(a) < key(b); });
    std::vector<std::int32_t> rank(n, 0);
    std::int32_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Ranks are dense: ties leave no gap, so the largest rank is the number of distinct keys
        // minus one.
        if (i > 0 && key(order[i - 1]) != key(order[i])) ++r;
        rank[order[i]] = r;
    }
    return rank;
}

// The tree's order of a record: depth, folders first, name rank (in `key`), then the record.
struct TreeItem {
    // Depth from bit 33 up, 0 for a folder or 1 for a file in bit 32, name rank in the low 32
    // bits.
    std::uint64_t key;
    std::int32_t rec;
    // Equal keys fall back to the record index, so the order is total and the same on every run.
    bool operator<(const TreeItem& o) const { return key != o.key ? key < o.key : rec < o.rec; }
};

// One list row for sortList: the column key, then path rank in the high and name rank in the low
// half of tie, then the record index, so no two items compare equal.
struct SortItem {
    std::uint64_t key;
    std::uint64_t tie;
    std::int32_t rec;
    bool operator<(const SortItem& o) const {
        if (key != o.key) return key < o.key;
        if (tie != o.tie) return tie < o.tie;
        return rec < o.rec;
    }
};

}  // namespace

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    // The closed-folder icon takes the open-folder pixmaps as its Selected mode, so a selected
    // folder node is drawn open; only the sizes the open icon offers are added.
    folderIcon_ = ui::FolderIcon(false);
    const QIcon open = ui::FolderIcon(true);
    for (const QSize& s : open.availableSizes()) folderIcon_.addPixmap(open.pixmap(s), QIcon::Selected);
    driveIcon_ = ui::DriveIcon(platform::DriveType::Fixed);
}

// Leaves the model in Empty mode, so showTree or showList must follow before any node shows. The
// old tree and list arrays stay but are not read in Empty mode.
void FileTreeModel::setFiles(const FileList* files) {
    beginResetModel();
    files_ = files;
    topRecord_ = -1;
    mode_ = Mode::Empty;
    nodeCount_ = 0;
    // Runs inside the reset, so no view sees ranks of the previous list.
    computeNameKeys();
    endResetModel();
}

// Unlike setFiles, also frees every derived array.
void FileTreeModel::clear() {
    beginResetModel();
    files_ = nullptr;
    topRecord_ = -1;
    mode_ = Mode::Empty;
    nodeCount_ = 0;
    childStart_.clear(); childCount_.clear(); childList_.clear(); nodeParent_.clear(); rowInParent_.clear();
    rank_.clear(); rows_.clear(); rowOf_.clear(); nameText_.clear(); nameStart_.clear(); pathRank_.clear(); nameRank_.clear(); extRank_.clear();
    endResetModel();
}

void FileTreeModel::computeNameKeys() {
    // Ranks of the previous load are dropped first, so computePathRanks and the extension sort
    // rebuild them for the new list.
    pathRank_.clear();
    extRank_.clear();
    nameRank_.clear();
    if (!files_) return;
    foldNames();
    // Names ranked once per load, so that every later sort compares integers. The folded names
    // are let go then: only a sort by extension needs them again, and makes them again.
    nameRank_ = RankKeys(files_->size(), [this](std::size_t i) { return nameKey(i); });
    // Swapping with an empty object releases the capacity, which clear alone would keep.
    std::string().swap(nameText_);
    std::vector<std::size_t>().swap(nameStart_);
}

void FileTreeModel::foldNames() {
    nameText_.clear();
    nameStart_.clear();
    if (!files_) return;
    const std::size_t n = files_->size();
    // All folded names in one buffer: a load of a volume makes no allocation per name.
    nameStart_.resize(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        nameStart_[i] = nameText_.size();
        AppendFolded(nameText_, (*files_)[i].Name);
    }
    nameStart_[n] = nameText_.size();
}

// Valid only while nameText_ is filled, between foldNames and the swaps that release it.
std::string_view FileTreeModel::nameKey(std::size_t i) const {
    return std::string_view(nameText_).substr(nameStart_[i], nameStart_[i + 1] - nameStart_[i]);
}

// The ranks of the paths: made on the first list sort, as the tree does not need them.
void FileTreeModel::computePathRanks() {
    // Built once per load; computeNameKeys empties it, so a new FileList gets new ranks.
    if (!pathRank_.empty() || !files_) return;
    const std::size_t n = files_->size();
    pathRank_.resize(n);
    // Records of one folder share one path node: each distinct path is folded and ranked once.
    std::unordered_map<const PathNode*, std::int32_t> pathSlot;
    std::vector<std::pair<std::string, const PathNode*>> paths;
    for (std::size_t i = 0; i < n; ++i) {
        const TFileInfo& r = (*files_)[i];
        // emplace fails for a path node seen before, so each node is folded only once.
        if (pathSlot.emplace(r.PathOf(), 0).second) paths.emplace_back(FoldCase(r.Path()), r.PathOf());
    }
    std::sort(paths.begin(), paths.end());
    std::int32_t rank = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Distinct nodes whose folded texts are equal share a rank, so paths differing only in
        // case sort as one.
        if (i > 0 && paths[i].first != paths[i - 1].first) ++rank;
        pathSlot[paths[i].second] = rank;
    }
    for (std::size_t i = 0; i < n; ++i) pathRank_[i] = pathSlot[(*files_)[i].PathOf()];
}

void FileTreeModel::showTree() {
    beginResetModel();
    mode_ = Mode::Tree;
    rows_.clear();
    rowOf_.clear();
    topRecord_ = -1;
    nodeCount_ = 0;
    if (!files_) {
        endResetModel();
        return;
    }
    const std::size_t n = files_->size();
    const FileList& f = *files_;
    // Depth, then folders before files, then name.
    std::vector<TreeItem> items(n);
    // Example: a file at depth 2 with name rank 5 gets (2 << 33) | (1 << 32) | 5, so every depth-1
    // record precedes it and every depth-2 folder too.
    for (std::size_t i = 0; i < n; ++i)
        items[i] = {(std::uint64_t(f[i].Depth) << 33) | (std::uint64_t(f[i].IsDir() ? 0 : 1) << 32) |
                        std::uint32_t(nameRank_[i]),
                    static_cast<std::int32_t>(i)};
    SortOnTwoCores(items.begin(), items.end(), std::less<TreeItem>());
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].rec;
    // Frees the sort buffer before the child arrays are allocated.
    items = {};
    nodeParent_.assign(n, -2);  // -2: no node, -1: top-level node
    childCount_.assign(n, 0);
    std::vector<std::int32_t> placed;
    placed.reserve(n);
    std::int32_t top = -1;
    // Records come in ascending depth, so a parent of smaller depth is already placed when its
    // child looks it up; a child whose parent has no node is skipped, and so are its descendants
    // in turn.
    for (std::int32_t rec : order) {
        const TFileInfo& r = f[rec];
        std::int32_t parent;
        if (r.Depth == 0) {
            // Only the first depth-0 record in sorted order becomes the top node; any further one
            // gets none.
            if (top >= 0) continue;
            top = rec;
            nodeParent_[rec] = -1;
            continue;
        }
        // Depth-1 records hang under the top node whatever their ParentIndex; deeper ones use
        // ParentIndex, and an out-of-range index counts as no parent.
        if (r.Depth == 1) {
            parent = top;
        } else {
            parent = r.ParentIndex;
            if (parent < 0 || static_cast<std::size_t>(parent) >= n) parent = -1;
        }
        if (parent < 0 || nodeParent_[parent] == -2) continue;
        nodeParent_[rec] = parent;
        ++childCount_[parent];
        // placed keeps the sorted order, so each folder's children land in childList_ folders
        // first, then by name.
        placed.push_back(rec);
    }
    childStart_.assign(n, 0);
    std::int32_t sum = 0;
    // Prefix sums: child counts 2, 0, 3 give starts 0, 2, 2 and a total of 5.
    for (std::size_t i = 0; i < n; ++i) {
        childStart_[i] = sum;
        sum += childCount_[i];
    }
    childList_.assign(static_cast<std::size_t>(sum), 0);
    rowInParent_.assign(n, 0);
    std::vector<std::int32_t> fill(n, 0);
    for (std::int32_t rec : placed) {
        const std::int32_t p = nodeParent_[rec];
        // fill[p] counts the children already written for p; it is both the row of this child and
        // its slot after childStart_[p].
        rowInParent_[rec] = fill[p];
        childList_[static_cast<std::size_t>(childStart_[p] + fill[p]++)] = rec;
    }
    // Display order for ordering selections: pre-order from the top node.
    rank_.assign(n, -1);
    nodeCount_ = 0;
    if (top >= 0) {
        std::vector<std::int32_t> stack{top};
        std::int64_t next = 0;
        while (!stack.empty()) {
            const std::int32_t rec = stack.back();
            stack.pop_back();
            // Children are pushed in reverse, so the first child is popped first and ranks follow
            // pre-order. Example: top with children A and B, and A with child C, gives top 0, A 1,
            // C 2, B 3.
            rank_[rec] = next++;
            for (std::int32_t i = childCount_[rec] - 1; i >= 0; --i)
                stack.push_back(childList_[static_cast<std::size_t>(childStart_[rec] + i)]);
        }
        // Counts the top node and every placed record, the nodes a view can reach.
        nodeCount_ = static_cast<std::size_t>(next);
    }
    topRecord_ = top;
    endResetModel();
}

// Rows follow record order; an empty accept takes every record, and rejected records keep -1 in
// rowOf_.
void FileTreeModel::showList(const std::function<bool(const TFileInfo&)>& accept) {
    beginResetModel();
    mode_ = Mode::List;
    const std::size_t n = files_ ? files_->size() : 0;
    rows_.clear();
    rows_.reserve(n);
    rowOf_.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (!accept || accept((*files_)[i])) rows_.push_back(static_cast<std::int32_t>(i));
    for (std::size_t row = 0; row < rows_.size(); ++row) rowOf_[rows_[row]] = static_cast<std::int32_t>(row);
    nodeCount_ = rows_.size();
    endResetModel();
}

void FileTreeModel::sortList(int column, Qt::SortOrder order, bool extensionSort) {
    // An unknown column also returns before the layout change, so views are left untouched.
    if (mode_ != Mode::List || !files_) return;
    computePathRanks();
    const FileList& f = *files_;
    const std::size_t n = f.size();
    std::vector<std::uint64_t> num;
    // Text keys become ranks, so that the sort itself compares integers only.
    auto textKeys = [&](auto make) {
        // Strings are built only for shown rows; records not shown rank as the empty string, and
        // their keys are never read.
        std::vector<std::string> str(n);
        for (std::int32_t rec : rows_) str[rec] = make(f[rec]);
        const auto rank = RankKeys(n, [&](std::size_t i) { return std::string_view(str[i]); });
        num.assign(n, 0);
        for (std::int32_t rec : rows_) num[rec] = std::uint32_t(rank[rec]);
    };
    auto numKeys = [&](auto make) {
        num.assign(n, 0);
        for (std::int32_t rec : rows_) num[rec] = make(f[rec], rec);
    };
    switch (column) {
    // The key is the path rank alone; the tie then orders equal paths by name.
    case kColPath: numKeys([&](const TFileInfo&, std::int32_t rec) { return std::uint64_t(pathRank_[rec]); }); break;
    case kColName:
        if (extensionSort) {
            // The extension from the last "." (dot included, empty when none), then the name.
            if (extRank_.empty()) {
                foldNames();
                // Example: "archive.tar.GZ" folds to "archive.tar.gz" and ranks by ".gz"; a name
                // without a dot ranks by the empty view, below every dotted one. The ranks stay
                // until the next load.
                extRank_ = RankKeys(n, [this](std::size_t i) {
                    const std::string_view name = nameKey(i);
                    const auto dot = name.rfind('.');
                    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
                });
                std::string().swap(nameText_);
                std::vector<std::size_t>().swap(nameStart_);
            }
            numKeys([&](const TFileInfo&, std::int32_t rec) {
                // Extension rank in the high half and name rank in the low half: one extension,
                // then its names in order.
                return (std::uint64_t(std::uint32_t(extRank_[rec])) << 32) | std::uint32_t(nameRank_[rec]);
            });
        } else {
            numKeys([&](const TFileInfo&, std::int32_t rec) { return std::uint64_t(std::uint32_t(nameRank_[rec])); });
        }
        break;
    // Deleted records get 0 and so come first in ascending order.
    case kColDel: numKeys([](const TFileInfo& r, std::int32_t) { return std::uint64_t(r.Deleted ? 0 : 1); }); break;
    case kColSize:
        // Folders get 0 while files start at 2^32, so every folder sorts before any file.
        numKeys([](const TFileInfo& r, std::int32_t) { return r.IsDir() ? 0 : (std::uint64_t(1) << 32) + r.Size; });
        break;
    // FAT date and time words order exactly as their texts, field by field.
    case kColModified:
        numKeys([](const TFileInfo& r, std::int32_t) {
            // Date from bit 24 up, time in bits 8 to 23, the 10 ms count in the low byte.
            return (std::uint64_t(r.modifiedDate) << 24) | (std::uint64_t(r.modifiedTime) << 8) | r.modified10ms;
        });
        break;
    case kColAccessed: numKeys([](const TFileInfo& r, std::int32_t) { return std::uint64_t(r.accessedDate); }); break;
    case kColCreated:
        numKeys([](const TFileInfo& r, std::int32_t) {
            return (std::uint64_t(r.createdDate) << 24) | (std::uint64_t(r.createdTime) << 8) | r.createdHundredths;
        });
        break;
    case kColFRec: numKeys([](const TFileInfo& r, std::int32_t) { return std::uint64_t(std::uint32_t(r.FRec)); }); break;
    case kColNRec: numKeys([](const TFileInfo& r, std::int32_t) { return std::uint64_t(std::uint32_t(r.NRec)); }); break;
    case kColAttr: textKeys([](const TFileInfo& r) { return r.Attr(); }); break;
    case kColFirstCluster: numKeys([](const TFileInfo& r, std::int32_t) { return std::uint64_t(r.FirstCluster); }); break;
    // Folded, so the alias sort ignores case.
    case kColDosAlias: textKeys([](const TFileInfo& r) { return FoldCase(r.DosAlias()); }); break;
    default: return;
    }
    // Key, then `Path` + `Name` (path rank, name rank), then list position: a total order.
    std::vector<SortItem> items;
    items.reserve(rows_.size());
    for (std::int32_t rec : rows_)
        items.push_back({num[rec], (std::uint64_t(std::uint32_t(pathRank_[rec])) << 32) | std::uint32_t(nameRank_[rec]), rec});

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes such as the selection are tracked by record: each one's record is read
    // before the reorder, then found again through the new rowOf_ in the same column.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int32_t> beforeRecords;
    beforeRecords.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) beforeRecords.push_back(recordOf(i));
    if (order == Qt::AscendingOrder)
        std::sort(items.begin(), items.end());
    else
        std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) { return b < a; });
    for (std::size_t i = 0; i < items.size(); ++i) rows_[i] = items[i].rec;
    for (std::size_t row = 0; row < rows_.size(); ++row) rowOf_[rows_[row]] = static_cast<std::int32_t>(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(beforeRecords[i] >= 0 ? indexOfRecord(beforeRecords[i], before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex FileTreeModel::indexOfRecord(std::int32_t rec, int column) const {
    if (!files_ || rec < 0 || static_cast<std::size_t>(rec) >= files_->size()) return {};
    if (mode_ == Mode::List) {
        const std::int32_t row = rowOf_[rec];
        return row < 0 ? QModelIndex() : createIndex(row, column, quintptr(rec));
    }
    if (mode_ == Mode::Tree) {
        if (nodeParent_[rec] == -2) return {};
        // The top node is row 0 under the invisible root; every other node uses its row among its
        // parent's children.
        return createIndex(nodeParent_[rec] == -1 ? 0 : rowInParent_[rec], column, quintptr(rec));
    }
    return {};
}

std::int32_t FileTreeModel::recordOf(const QModelIndex& index) const {
    // An index of another model gives -1; otherwise the internal id set by createIndex is the
    // record.
    if (!index.isValid() || index.model() != this) return -1;
    return static_cast<std::int32_t>(index.internalId());
}

const TFileInfo* FileTreeModel::record(const QModelIndex& index) const {
    const std::int32_t rec = recordOf(index);
    return rec < 0 ? nullptr : &(*files_)[static_cast<std::size_t>(rec)];
}

// Tree mode gives the pre-order rank and list mode the row, -1 for a record without a node in
// either.
std::int64_t FileTreeModel::displayRank(std::int32_t rec) const {
    if (rec < 0 || !files_ || static_cast<std::size_t>(rec) >= files_->size()) return -1;
    if (mode_ == Mode::Tree) return rank_[rec];
    if (mode_ == Mode::List) return rowOf_[rec];
    return -1;
}

std::vector<std::int32_t> FileTreeModel::recordsInDisplayOrder() const {
    // In list mode the row vector already is the display order.
    if (mode_ == Mode::List) return rows_;
    std::vector<std::int32_t> out;
    if (mode_ != Mode::Tree) return out;
    out.assign(nodeCount_, 0);
    // Inverts rank_: pre-order position to record, skipping records without a node.
    for (std::size_t rec = 0; rec < rank_.size(); ++rec)
        if (rank_[rec] >= 0) out[static_cast<std::size_t>(rank_[rec])] = static_cast<std::int32_t>(rec);
    return out;
}

void FileTreeModel::setDeletedColor(const QColor& c) {
    deleted_ = c;
    // Repaints the top-level rows across all columns after the colour changes.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColCount - 1), {Qt::ForegroundRole});
}

void FileTreeModel::setExtensionCaption(bool on) {
    // An unchanged setting sends no header signal.
    if (extCaption_ == on) return;
    extCaption_ = on;
    emit headerDataChanged(Qt::Horizontal, kColName, kColName);
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColCount) return {};
    if (mode_ == Mode::List) {
        if (parent.isValid() || static_cast<std::size_t>(row) >= rows_.size()) return {};
        return createIndex(row, column, quintptr(rows_[row]));
    }
    if (mode_ == Mode::Tree) {
        // The invisible root has a single child at row 0, the top record, when one exists.
        if (!parent.isValid()) return row == 0 && topRecord_ >= 0 ? createIndex(0, column, quintptr(topRecord_)) : QModelIndex();
        const std::int32_t p = recordOf(parent);
        // Children of a node come from its slice of childList_, in the order showTree gave them.
        if (p < 0 || row >= childCount_[p]) return {};
        return createIndex(row, column, quintptr(childList_[static_cast<std::size_t>(childStart_[p] + row)]));
    }
    return {};
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    if (mode_ != Mode::Tree) return {};
    const std::int32_t rec = recordOf(child);
    if (rec < 0) return {};
    const std::int32_t p = nodeParent_[rec];
    if (p < 0) return {};
    // The parent's row is found the same way as in indexOfRecord, in column 0 as Qt expects.
    return createIndex(nodeParent_[p] == -1 ? 0 : rowInParent_[p], 0, quintptr(p));
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children.
    if (parent.isValid() && parent.column() != 0) return 0;
    if (mode_ == Mode::List) return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    if (mode_ == Mode::Tree) {
        if (!parent.isValid()) return topRecord_ >= 0 ? 1 : 0;
        const std::int32_t rec = recordOf(parent);
        return rec < 0 ? 0 : childCount_[rec];
    }
    return 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const { return kColCount; }

QString FileTreeModel::cellText(const TFileInfo& r, int column) const {
    switch (column) {
    case kColPath: return QString::fromStdString(r.Path());
    case kColName: return QString::fromStdString(r.Name);
    case kColDel: return r.Deleted ? QStringLiteral("x") : QString();
    case kColSize: return r.IsDir() ? QStringLiteral("<dir>") : QString::number(r.Size);
    case kColModified: return QString::fromStdString(r.Modified());
    case kColAccessed: return QString::fromStdString(r.Accessed());
    case kColCreated: return QString::fromStdString(r.Created());
    case kColFRec: return QString::number(r.FRec);
    case kColNRec: return QString::number(r.NRec);
    case kColAttr: return QString::fromStdString(r.Attr());
    case kColFirstCluster:
        // A reused first cluster is shown in parentheses, such as "(1234)".
        return r.ClusterReused ? QStringLiteral("(%1)").arg(r.FirstCluster) : QString::number(r.FirstCluster);
    case kColDosAlias: return QString::fromStdString(r.DosAlias());
    default: return {};
    }
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    const TFileInfo* r = record(index);
    if (!r) return {};
    switch (role) {
    case Qt::DisplayRole: return cellText(*r, index.column());
    // The full path, shown where the name or path is cut short.
    case Qt::ToolTipRole:
        if (index.column() != kColName && index.column() != kColPath) return {};
        // A root record shows its name alone; every other record shows Path() followed by Name.
        return QString::fromStdString(r->isRoot ? r->Name.str() : r->Path() + r->Name);
    case Qt::ForegroundRole: return r->Deleted ? QVariant(deleted_) : QVariant();
    case Qt::DecorationRole:
        // Icons appear only in tree mode and only in the Name column; other image indexes get
        // none.
        if (mode_ != Mode::Tree || index.column() != kColName) return {};
        if (r->ImageIndex() == kDriveImage) return driveIcon_;
        if (r->ImageIndex() == kFolderClosedImage) return folderIcon_;
        return {};
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case kColSize: case kColFRec: case kColNRec: case kColFirstCluster:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default: return {};
    }
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColCount) return {};
    if (role == Qt::DisplayRole) {
        // The caption reads "Name (Ext)" while setExtensionCaption(true) is set.
        if (section == kColName && extCaption_) return QStringLiteral("Name (Ext)");
        return QString::fromLatin1(kFileColumnCaptions[section]);
    }
    if (role == Qt::TextAlignmentRole) {
        switch (section) {
        case kColSize: case kColFRec: case kColNRec: case kColFirstCluster:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // List rows never have children, which lets views skip asking for them.
    if (mode_ == Mode::List) f |= Qt::ItemNeverHasChildren;
    return f;
}

}  // namespace tw::fat

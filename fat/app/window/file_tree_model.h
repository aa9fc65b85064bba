// The model behind `TWTree`: the records of `FileList` as a directory tree (tree mode) or as a
// flat, sorted list (list and filtered modes). Nodes are record indexes; text, colour and images
// are made on demand, and a sort orders a vector of indexes over keys computed once per sort.
#pragma once

#include "fat/engine/file_info.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {

enum FileColumn : int {
    kColPath = 0, kColName, kColDel, kColSize, kColModified, kColAccessed, kColCreated,
    kColFRec, kColNRec, kColAttr, kColFirstCluster, kColDosAlias, kColCount
};

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Mode { Empty, Tree, List };

    explicit FileTreeModel(QObject* parent = nullptr);

    // Records shown; must outlive the model's use of them (cleared with `clear`).
    void setFiles(const FileList* files);
    void clear();

    // The tree of `ShowTreeMode`: every record under its parent, subfolders first, then files,
    // each by name. A record whose parent has no node gets none.
    void showTree();
    // The list of `ShowListMode`: every record passing `accept` (all when none), in list order.
    void showList(const std::function<bool(const TFileInfo&)>& accept);
    // Sorts the list by a column (`TWTreeCompareNodes`): the column's key, then `Path` + `Name`.
    void sortList(int column, Qt::SortOrder order, bool extensionSort);

    Mode mode() const { return mode_; }
    // Records that can be shown (0 without a drive).
    std::size_t recordCount() const { return files_ ? files_->size() : 0; }
    std::size_t nodeCount() const { return nodeCount_; }
    // The node of a record, or an invalid index when it has none.
    QModelIndex indexOfRecord(std::int32_t record, int column = 0) const;
    std::int32_t recordOf(const QModelIndex& index) const;
    const TFileInfo* record(const QModelIndex& index) const;
    // Position in display order (pre-order in tree mode), for ordering a selection.
    std::int64_t displayRank(std::int32_t record) const;
    // Records with a node, in display order.
    std::vector<std::int32_t> recordsInDisplayOrder() const;

    void setDeletedColor(const QColor& c);
    void setExtensionCaption(bool on);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void computeNameKeys();
    void foldNames();
    void computePathRanks();
    std::string_view nameKey(std::size_t record) const;
    QString cellText(const TFileInfo& r, int column) const;

    const FileList* files_ = nullptr;
    Mode mode_ = Mode::Empty;
    std::size_t nodeCount_ = 0;
    // Tree mode: children of each record (offsets into childList_), parent and row of each node.
    std::vector<std::int32_t> childStart_, childCount_, childList_, nodeParent_, rowInParent_;
    std::vector<std::int64_t> rank_;
    // List mode: record per row and row per record (-1 when not shown).
    std::vector<std::int32_t> rows_, rowOf_;
    // Case-folded names (one buffer, record i from nameStart_[i]) while they are ranked, and
    // their ranks, made once per load; the path ranks on the first list sort.
    std::string nameText_;
    std::vector<std::size_t> nameStart_;
    std::vector<std::int32_t> pathRank_, nameRank_, extRank_;
    QColor deleted_ = Qt::red;
    bool extCaption_ = false;
    QIcon folderIcon_, driveIcon_;
    std::int32_t topRecord_ = -1;
};

// Case-insensitive key of a UTF-8 text (ASCII fast path, Unicode case folding otherwise).
std::string FoldCase(const std::string& text);
// The same key appended to `out`.
void AppendFolded(std::string& out, std::string_view text);

}  // namespace tw::fat

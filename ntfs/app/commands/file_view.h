// The arrangement of the file tree and lists over the loaded model, apart from any widget: the
// tree-mode nodes (parent, children in tree order), the list-mode rows and their sort by a
// column. Nodes are entry indexes of `FileInfoList`; nothing per row is allocated beyond a few
// integers, so a million entries arrange in a fraction of a second.
#pragma once

#include "ntfs/engine/mft_model.h"
#include "shared/filter/filter_spec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::ntfs {

enum FileColumn : int {
    kColPath = 0, kColName, kColDel, kColSize, kColModified, kColAccessed, kColCreated,
    kColRecord, kColParent, kColFlags, kColNs, kColAttr, kColCount
};

// The entry as the file filter sees it.
class NtfsFilterRecord : public tw::filter::FilterRecord {
public:
    NtfsFilterRecord(const MftModel& model, const tfileinfo& e);
    std::string Path() const override { return model_.Path(e_); }
    std::string Name() const override { return std::string(model_.Name(e_)); }
    bool IsDirectory() const override { return r_.Directory; }
    bool Deleted() const override { return r_.Deleted; }
    std::uint64_t Size() const override { return std::uint64_t(r_.Size); }
    std::string Modified() const override { return model_.Modified(r_); }
    std::string Accessed() const override { return model_.Accessed(r_); }
    std::string Created() const override { return model_.Created(r_); }
    std::int64_t Record() const override { return e_.Record; }
    std::int64_t Parent() const override { return e_.Parent; }
    std::uint16_t DosAttributes() const override { return r_.DosAttributes; }
    int Namespace() const override { return e_.Namespace; }
    std::int64_t AttrCount() const override { return r_.attrCount; }

private:
    const MftModel& model_;
    const tfileinfo& e_;
    const tmftrec& r_;
};

class FileViewLayout {
public:
    explicit FileViewLayout(const MftModel& model) : model_(model) {}

    // Forgets everything (a new load or an empty model).
    void reset();
    const MftModel& model() const { return model_; }
    const tmftrec& recordOf(std::int32_t entry) const;

    // The tree of `BuildTreeView`: sorts the entry order by `CompareTreeOrder` and places each
    // entry under the node of its parent's first name. The root node is node 0.
    void buildTree();
    // The list of `BuildListView`: every entry in the current entry order that passes `accept`.
    void buildList(const std::function<bool(std::int32_t entry)>& accept);
    // Sorts the list rows by a column ("Name" by extension when `extensionSort`), ascending or not.
    void sortList(int column, bool ascending, bool extensionSort);

    bool isTree() const { return tree_; }
    // Tree mode: nodes. Node 0 is the root; its entry is -1 when no entry of record 5 is shown.
    std::int32_t nodeCount() const { return static_cast<std::int32_t>(nodeEntry_.size()); }
    std::int32_t nodeEntry(std::int32_t node) const { return nodeEntry_[std::size_t(node)]; }
    std::int32_t nodeParent(std::int32_t node) const { return nodeParent_[std::size_t(node)]; }
    std::int32_t nodeRow(std::int32_t node) const { return nodeRow_[std::size_t(node)]; }
    std::int32_t childCount(std::int32_t node) const { return childCount_[std::size_t(node)]; }
    std::int32_t child(std::int32_t node, std::int32_t row) const {
        return childList_[std::size_t(childStart_[std::size_t(node)] + row)];
    }
    // List mode: one entry per row.
    std::int32_t listCount() const { return static_cast<std::int32_t>(rows_.size()); }
    std::int32_t listEntry(std::int32_t row) const { return rows_[std::size_t(row)]; }
    std::int32_t listRowOfEntry(std::int32_t entry) const;
    // The node showing an entry in tree mode, -1 when none.
    std::int32_t nodeOfEntry(std::int32_t entry) const;
    // The entry showing the first name of a record, -1 when there is none.
    std::int32_t firstNameEntry(std::int32_t record) const;
    // Shown entries in display order (pre-order in tree mode).
    std::vector<std::int32_t> entriesInDisplayOrder() const;
    // Display position of an entry (for ordering a selection); -1 when not shown.
    std::int64_t displayRank(std::int32_t entry) const;

private:
    void ensureNameKeys();
    void ensureExtKeys();
    void ensurePathRank();

    const MftModel& model_;
    bool tree_ = false;
    std::vector<std::int32_t> order_;  // the entry order ("FileInfoList" order)
    std::vector<std::int32_t> nodeEntry_, nodeParent_, nodeRow_, childStart_, childCount_, childList_;
    std::vector<std::int32_t> entryNode_;
    std::vector<std::int32_t> rows_, entryRow_;
    // Made once per load for the sorts: rank of each entry's folded name, folded extension, and of
    // its directory path.
    std::vector<std::int32_t> nameRank_, extRank_, pathRank_;
    mutable std::vector<std::int64_t> preorder_;
};

}  // namespace tw::ntfs

// The upper pane of the NTFS window: the file tree `NTFSTree` in its three modes with its status
// bar. The view state (mode, sort, name-by-extension, the selection kept across a rebuild) is the
// shared `FileViewState`; the arrangement of the nodes is the `FileViewLayout`'s.
#pragma once

#include "ntfs/app/commands/file_view.h"
#include "shared/ui/user_interface_port.h"
#include "shared/views/file_view_state.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTreeView;

namespace tw::ntfs {

class FileTreeModel;

class NtfsFileView : public QObject {
    Q_OBJECT
public:
    NtfsFileView(MftModel& model, ui::UiPort& port, QWidget* parent);
    ~NtfsFileView() override;

    QTreeView* treeView() const { return tree_; }
    QWidget* statusBar() const { return statusBar_; }
    FileTreeModel* model() const { return treeModel_; }
    const FileViewLayout& layout() const { return *layout_; }
    const views::FileViewState& state() const { return state_; }
    QString statusText(int panel) const;
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    void setDriveLetter(char letter);

    // The filtered list's test of an entry (index of FileInfoList).
    std::function<bool(std::int32_t entry)> passesFilter;
    // After every change of the selection: the record of the one selected entry (-1 when not
    // exactly one) and whether the tree has the keyboard focus.
    std::function<void(std::int32_t candidate, bool treeFocused)> onSelectionChanged;
    // Double-click or Enter on the tree.
    std::function<void()> onOpen;

    // `BuildTreeView` and `BuildListView` (the mode commands, the header and the end of a load).
    void BuildTreeView();
    void BuildListView(int column, bool filtered);
    void HeaderClick(int column, bool shift);
    // Records changed in place (a purge, a wipe): the tree is built again without the entries that
    // lost their path; the lists keep their rows and show the entries as they are now.
    void RecordsChanged();
    // A purged entry leaves the selection (and, at the next RecordsChanged, the tree in tree mode).
    void UnselectEntry(std::int32_t entry);
    // A purge or wipe changed the shown values: no column counts as sorted any more.
    void ClearSortColumn();
    // "&Select all": every node, those under collapsed nodes too.
    void SelectAll();
    // `ClearVolumeData`: an empty tree, view mode 2, empty status panels.
    void clear();

    // Selected entries in display order.
    std::vector<std::int32_t> SelectedEntries() const;
    // Selects the entries with the tree focused, as a user's click would.
    void selectEntries(const std::vector<std::int32_t>& entries);
    // `SelectRecordInTree`: the first name of `record` selected and shown, or no selection.
    void SelectRecordInTree(std::int32_t record);

    void applyFontSize(int points);
    void setDeletedColor(const QColor& c);
    void setColumnWidths(const std::vector<int>& widths);
    // The widths to keep: a hidden "Path" column keeps its design width.
    std::vector<int> columnWidths() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void selectEntriesOfRecord(std::int32_t record);
    void focusFirstSelected();
    std::int64_t selectedCount(QModelIndex* one) const;
    std::int32_t singleSelectedRecord() const;
    void resortKeepingSelection();
    // The tree built again from the layout, the remembered record selected.
    void rebuildTree();
    void setHeaderIndicator();

    MftModel& model_;
    ui::UiPort& port_;
    std::unique_ptr<FileViewLayout> layout_;
    views::FileViewState state_;
    FileTreeModel* treeModel_ = nullptr;
    QTreeView* tree_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QLabel* status_[2] = {nullptr, nullptr};
    QMenu* popup_ = nullptr;
};

}  // namespace tw::ntfs

// The upper panel of the FAT window (`UpperPanel`): the file tree `TWTree` in its three modes with
// the status bar `TreeStatus`. The view state (mode, sort, name-by-extension, the selection kept
// across a rebuild) is the shared `FileViewState`; the nodes are the `FileTreeModel`'s.
#pragma once

#include "fat/engine/file_info.h"
#include "shared/ui/user_interface_port.h"
#include "shared/views/file_view_state.h"

#include <QObject>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QMenu;

namespace tw::fat {

class FileTreeModel;

// `TWTree`: incremental search on the Name column of the visible nodes.
class FileTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override;
    void setRowHeight(int h) { rowHeight_ = h; }
    int rowHeight() const { return rowHeight_; }

private:
    QString typed_;
    qint64 lastKey_ = 0;
    int rowHeight_ = 18;
};

class FatFileView : public QObject {
    Q_OBJECT
public:
    FatFileView(ui::UiPort& port, QWidget* parent);

    QWidget* panel() const { return panel_; }
    FileTreeView* tree() const { return tree_; }
    FileTreeModel* model() const { return model_; }
    QLabel* status(int panel) const { return status_[panel]; }
    const views::FileViewState& state() const { return state_; }
    void setPopupMenu(QMenu* menu) { popup_ = menu; }

    // The records shown (null: none); `passesFilter` decides the filtered list.
    void setFiles(const FileList* files);
    std::function<bool(const TFileInfo&)> passesFilter;
    // Called when a node gets the focus, unless focus reaction is suppressed.
    std::function<void(std::int32_t record)> onFocusRecord;
    // Double-click or Enter on the node of a file.
    std::function<void()> onOpenFile;

    // `ShowTreeMode` and `ShowListMode` (the mode commands, the header and the end of a load).
    void ShowTreeMode();
    void ShowListMode(int sortColumn, bool filtered);
    void TWTreeHeaderClick(int column, bool shift);
    // "&Select all": every visible node.
    void selectAll();
    // The reset of the window: an empty tree, view mode 2, empty status panels.
    void reset();

    // The records of the selected nodes, in display order.
    std::vector<const TFileInfo*> selectedRecords() const;
    // Selects the node of a record (clearing the selection first) and makes it current.
    bool selectRecord(std::int32_t record, bool clearFirst = true);
    // Selects `records` again with `focus` focused.
    void restoreSelection(const std::vector<std::int32_t>& records, std::int32_t focus);
    // Clears selection and focus without the lower panels following.
    void clearSelectionQuietly();
    // Runs `f` with focus reaction suppressed (the lower panels move the focus themselves).
    void withoutFocusReaction(const std::function<void()>& f);

    void applyFontSize(int points);
    void setDeletedColor(const QColor& c);
    void setColumnWidths(const std::vector<int>& widths);
    std::vector<int> columnWidths() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openCurrent();
    void updateStatus();
    void currentChanged(const QModelIndex& current);
    void collapsed(const QModelIndex& index);
    std::int32_t singleSelectedRecord() const;

    ui::UiPort& port_;
    views::FileViewState state_;
    bool suppressFocus_ = false;
    QWidget* panel_ = nullptr;
    FileTreeView* tree_ = nullptr;
    FileTreeModel* model_ = nullptr;
    QLabel* status_[2] = {nullptr, nullptr};
    QMenu* popup_ = nullptr;
};

}  // namespace tw::fat

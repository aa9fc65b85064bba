// The state of a main window's file tree apart from any widget: which of the three views is
// shown, the header's sort column and direction, the name-by-extension switch, the record kept
// selected across a rebuild, and the texts of the tree's status bar. Both modules' windows keep
// their view state here; the arrangement of nodes is the module's own (its layout or model).
#pragma once

#include <cstdint>
#include <string>

namespace tw::views {

// The view modes as the windows number them.
inline constexpr int kTreeMode = 0;
inline constexpr int kListMode = 1;
inline constexpr int kFilteredMode = 2;

inline constexpr int kNoSortColumn = -1;
// The information texts of a refused mode request.
inline constexpr const char* kAlreadyTree = "Already in Tree Mode";
inline constexpr const char* kAlreadyList = "Already in unfiltered List Mode";

class FileViewState {
public:
    struct Options {
        // The column whose caption reads "Name (Ext)" while it sorts by extension.
        int nameColumn = 1;
        // Tree mode also puts the header back to ascending (the FAT window keeps the direction).
        bool treeModeResetsDirection = false;
    };

    FileViewState() = default;
    explicit FileViewState(Options options) : options_(options) {}

    int viewMode() const { return viewMode_; }
    // A tree or list is built and shown (false after a reset until the next build).
    bool shown() const { return shown_; }
    int sortColumn() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    bool nameExtSort() const { return nameExtSort_; }
    // The caption of the name column: "Name (Ext)" while it sorts by extension, else "Name".
    const char* nameCaption() const { return nameExtSort_ ? "Name (Ext)" : "Name"; }

    // The window's reset: view mode 2, nothing shown. The header keeps its column and direction.
    void reset();

    // A request for the tree view. Returns the refusal text when the tree is already shown (and
    // changes nothing); otherwise switches to tree mode, with no sort column and the
    // name-by-extension switch off, and returns null: the caller builds the tree.
    const char* requestTree();
    // A request for the plain list (filtered false) or the filtered list. Returns the refusal text
    // when the plain list is already shown; otherwise switches and returns null: the caller builds
    // the list and sorts it by `listBuilt`'s column. A filtered list can always be rebuilt.
    const char* requestList(bool filtered);
    // The list is built and sorted by `column` in the current direction.
    void listBuilt(int column) { sortColumn_ = column; }
    // After a purge or a wipe the shown values changed under the order: the list keeps its order,
    // but no column counts as sorted any more.
    void clearSortColumn() { sortColumn_ = kNoSortColumn; }
    // The column that "List Mode" and "Filtered Mode" sort by: the current one, 0 when none.
    int commandColumn() const { return sortColumn_ < 0 ? 0 : sortColumn_; }

    // What a click on a column header asks of the window.
    enum class HeaderAction {
        Ignore,      // nothing is shown
        BuildList,   // tree mode: build the plain list sorted by the clicked column
        Resort,      // list modes: sort again by `sortColumn()` in `ascending()` order
    };
    // A header click with the Shift key state. In tree mode the name-by-extension switch takes the
    // Shift state. In the list modes a click on the sort column repeats it (reverses the direction)
    // and any other column sorts ascending; on the name column Shift picks the extension order, and
    // only a click with the same Shift state as before repeats.
    HeaderAction headerClick(int column, bool shift);

    // The one record that was selected before a rebuild (-1 when not exactly one), selected again
    // after it when it is shown.
    void rememberSelection(std::int32_t record) { remembered_ = record; }
    std::int32_t rememberedSelection() const { return remembered_; }

    // Status bar panel 0: "Tree Mode", "List Mode" or "Filtered List" (empty when nothing is shown).
    std::string modeText() const;
    // Panel 1 after a build: " Files: " + node count.
    static std::string filesText(std::int64_t nodes);
    // Panel 1 after a selection change: " " + full name of the one selected node, else
    // " Selected: n of total".
    static std::string singleSelectionText(const std::string& fullName) { return " " + fullName; }
    static std::string selectionText(std::int64_t selected, std::int64_t total);

private:
    Options options_;
    int viewMode_ = kFilteredMode;
    bool shown_ = false;
    int sortColumn_ = kNoSortColumn;
    bool ascending_ = true;
    bool nameExtSort_ = false;
    std::int32_t remembered_ = -1;
};

}  // namespace tw::views

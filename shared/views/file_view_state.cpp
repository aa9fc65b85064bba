/*
 * Implements the mode changes, header clicks and status texts of FileViewState. A mode request
 * refuses only a repeat of an already shown tree or plain list. Otherwise it switches the mode and
 * leaves the build to the caller, which reports the list's sort column through listBuilt.
 * headerClick turns a click into a list build in tree mode or a resort in the list modes.
 */
#include "shared/views/file_view_state.h"

namespace tw::views {

void FileViewState::reset() {
    viewMode_ = kFilteredMode;
    shown_ = false;
    // The sort column, direction and extension switch stay as they were, so the next list keeps
    // the header's order.
    remembered_ = -1;
}

const char* FileViewState::requestTree() {
    if (shown_ && viewMode_ == kTreeMode) return kAlreadyTree;
    viewMode_ = kTreeMode;
    shown_ = true;
    nameExtSort_ = false;
    sortColumn_ = kNoSortColumn;
    // Without this option the direction survives tree mode, so a later header click builds the
    // list in the old direction.
    if (options_.treeModeResetsDirection) ascending_ = true;
    return nullptr;
}

const char* FileViewState::requestList(bool filtered) {
    // A filtered request is never refused, and neither is anything while nothing is shown.
    if (!filtered && shown_ && viewMode_ == kListMode) return kAlreadyList;
    viewMode_ = filtered ? kFilteredMode : kListMode;
    shown_ = true;
    return nullptr;
}

FileViewState::HeaderAction FileViewState::headerClick(int column, bool shift) {
    if (!shown_) return HeaderAction::Ignore;
    if (viewMode_ == kTreeMode) {
        // The direction is left alone, so the built list uses the header's current direction.
        nameExtSort_ = shift;
        return HeaderAction::BuildList;
    }
    bool repeat;
    if (column == options_.nameColumn) {
        // With Name (Ext) ascending, a plain Name click is no repeat: it sorts by name ascending.
        repeat = column == sortColumn_ && shift == nameExtSort_;
        nameExtSort_ = shift;
    } else {
        nameExtSort_ = false;
        repeat = column == sortColumn_;
    }
    if (repeat) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    return HeaderAction::Resort;
}

std::string FileViewState::modeText() const {
    if (!shown_) return {};
    switch (viewMode_) {
    case kTreeMode: return "Tree Mode";
    case kListMode: return "List Mode";
    default: return "Filtered List";
    }
}

std::string FileViewState::filesText(std::int64_t nodes) { return " Files: " + std::to_string(nodes); }

std::string FileViewState::selectionText(std::int64_t selected, std::int64_t total) {
    return " Selected: " + std::to_string(selected) + " of " + std::to_string(total);
}

}  // namespace tw::views

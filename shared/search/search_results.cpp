/*
 * Holds the state of one search run for the results window. begin clears the list and puts in the
 * "Searching for:" line. status records the item being searched and reports whether to go on. add
 * appends a line and keeps the longest width. end sets the finished flag and appends the summary.
 * Each step also calls the attached view, if there is one. LocateRow and SaveResults work only on
 * the stored lines.
 */
#include "shared/search/search_results.h"

#include "shared/output/recovered_file.h"

#include <algorithm>

namespace tw::search {

void SearchResults::begin(const std::string& text) {
    lines_.clear();
    longest_ = 0;
    status_.clear();
    finished_ = false;
    // The first line sets longest_ directly, since the list was just emptied.
    lines_.push_back(SearchingForLine(text));
    longest_ = lines_.back().size();
    if (view_) view_->began();
}

bool SearchResults::status(const std::string& text) {
    status_ = text;
    if (view_) view_->statusChanged(status_);
    // The result is read after the view has run, so a view that calls stop() from statusChanged
    // ends the scan on this same call.
    return !finished_;
}

void SearchResults::add(std::string line) {
    longest_ = std::max(longest_, line.size());
    lines_.push_back(std::move(line));
    if (view_) view_->lineAdded(lines_.back());
}

void SearchResults::end(const std::vector<std::string>& summary) {
    // The flag is set before the summary lines go through add, so every view call from here on
    // sees the scan as finished.
    finished_ = true;
    status_ = "Search complete";
    for (const std::string& s : summary) add(s);
    if (view_) view_->ended();
}

std::string SearchResults::fileText() const {
    std::string out;
    for (const std::string& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

LocateOutcome LocateRow(const SearchResults& results, int row, LineModule module) {
    LocateOutcome out;
    const auto& lines = results.lines();
    if (row < 0 || static_cast<std::size_t>(row) >= lines.size() || !IsFoundLine(lines[static_cast<std::size_t>(row)])) {
        out.message = kSelectFoundLine;
        return out;
    }
    out.item = ParseFoundLine(lines[static_cast<std::size_t>(row)], module);
    // A line whose numbers cannot be read gives no location.
    if (!out.item) out.message = kSelectFoundLine;
    return out;
}

bool SaveResults(const SearchResults& results, const std::string& path, std::string* why) {
    return output::WriteWholeFile(path, results.fileText(), why) == output::WriteFileResult::Written;
}

}  // namespace tw::search

#include "shared/search/search_results.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw::search {

void SearchResults::begin(const std::string& text) {
    lines_.clear();
    longest_ = 0;
    status_.clear();
    finished_ = false;
    lines_.push_back(SearchingForLine(text));
    longest_ = lines_.back().size();
    if (view_) view_->began();
}

bool SearchResults::status(const std::string& text) {
    status_ = text;
    if (view_) view_->statusChanged(status_);
    return !finished_;
}

void SearchResults::add(std::string line) {
    longest_ = std::max(longest_, line.size());
    lines_.push_back(std::move(line));
    if (view_) view_->lineAdded(lines_.back());
}

void SearchResults::end(const std::vector<std::string>& summary) {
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    const std::string text = results.fileText();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (why) *why = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tw::search

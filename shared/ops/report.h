// What an operation did: one line per item it worked on (with how that item ended), notes between
// them, and summary lines at the end. The same lines feed the report window, the command line,
// printing and export.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::ops {

enum class ItemStatus { Done, Skipped, Failed, Cancelled };

struct ReportLine {
    enum class Kind { Item, Note, Summary };
    Kind kind = Kind::Note;
    ItemStatus status = ItemStatus::Done;  // items only
    std::string text;
    bool refused = false;  // a failed item that nothing was written to: the checks before the write refused it
};

class Report {
public:
    Report() = default;
    // A report that keeps nothing: no lines, no counts, no echo. For a command whose caller reads
    // no report; every command has a report to write to, this one when nobody asked for one.
    static Report& Null();

    void item(ItemStatus status, std::string text);
    void done(std::string text) { item(ItemStatus::Done, std::move(text)); }
    void skipped(std::string text) { item(ItemStatus::Skipped, std::move(text)); }
    void failed(std::string text) { item(ItemStatus::Failed, std::move(text)); }
    void cancelled(std::string text) { item(ItemStatus::Cancelled, std::move(text)); }
    // A failed item that nothing was written to, because the checks before the write refused it.
    void refused(std::string text);
    // A line that is no item's outcome ("Undelete aborted").
    void note(std::string text);
    // A line of the closing summary (always after the items and notes when rendered).
    void summary(std::string text);
    // Called with every line as it is added (items, notes and summary lines alike), so that a
    // command line can print a long run as it goes.
    void setEcho(std::function<void(const std::string&)> echo) {
        if (keeps_) echo_ = std::move(echo);
    }
    // Counts an item without a line.
    void count(ItemStatus status) {
        if (keeps_) ++counts_[static_cast<int>(status)];
    }

    int items(ItemStatus status) const { return counts_[static_cast<int>(status)]; }
    int items() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3]; }
    bool anyFailed() const { return items(ItemStatus::Failed) > 0; }
    bool empty() const { return lines_.empty() && summary_.empty(); }
    const std::vector<ReportLine>& lines() const { return lines_; }
    const std::vector<std::string>& summaryLines() const { return summary_; }

    // The item and note lines, then the summary lines, joined by `eol` (each line ends with it
    // when `finalEol`). Text is given as it stands, for a window or a file.
    std::string text(std::string_view eol = "\r\n", bool finalEol = false) const;
    // The item and note lines only.
    std::string bodyText(std::string_view eol = "\r\n") const;
    // Every line for a terminal or a pipe: LF line ends and control characters escaped, so that
    // names from a volume can neither forge lines nor drive the terminal. False when the text
    // could not be written in full (a full disk, a closed pipe).
    bool print(std::FILE* out) const;

private:
    std::vector<ReportLine> lines_;
    std::vector<std::string> summary_;
    int counts_[4] = {0, 0, 0, 0};
    std::function<void(const std::string&)> echo_;
    bool keeps_ = true;
};

// One line made safe for a terminal: C0 controls, DEL and the C1 controls U+0080..U+009F become
// "\xNN" (a backslash is doubled only where it would start such an escape).
std::string EscapeControls(std::string_view text);
// Writes `text` and a LF; false when not all of it was written.
bool PrintLine(std::FILE* out, std::string_view text);

}  // namespace tw::ops

// The state of the results window, which lives for the whole run: the lines of the last search,
// the search-finished flag that "Stop Search" sets, the longest line, and the item of the last
// "Locate Item". Scans feed it through begin / status / add / end; a window (or the command
// line) watches it through a `ResultsView`. The last results are shown as a dialog through the UI
// port, so that scans and Locate run headless too.
#pragma once

#include "shared/search/result_lines.h"
#include "shared/ui/user_interface_port.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::search {

class ResultsView {
public:
    virtual ~ResultsView() = default;
    // A scan began: the list was cleared and holds its "Searching for:" line; show non-modally.
    virtual void began() {}
    // The item being searched; a window shows it and lets pending events run (it may do so less
    // often than it is called). The scan looks at the search-finished flag afterwards.
    virtual void statusChanged(const std::string& /*text*/) {}
    virtual void lineAdded(const std::string& /*line*/) {}
    // The scan ended: the summary lines were added and the flag is set.
    virtual void ended() {}
};

class SearchResults {
public:
    void setView(ResultsView* view) { view_ = view; }
    ResultsView* view() const { return view_; }

    void begin(const std::string& text);
    // False when the scan must stop ("Stop Search" was pressed).
    bool status(const std::string& text);
    void add(std::string line);
    void end(const std::vector<std::string>& summary);
    // "Stop Search" while a scan runs.
    void stop() { finished_ = true; }

    bool finished() const { return finished_; }
    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t longest() const { return longest_; }
    const std::string& statusText() const { return status_; }
    // The lines as a saved results file: each followed by CR LF.
    std::string fileText() const;

    const std::optional<LocatedItem>& located() const { return located_; }
    void setLocated(std::optional<LocatedItem> item) { located_ = std::move(item); }

private:
    std::vector<std::string> lines_;
    std::string status_;
    std::size_t longest_ = 0;
    bool finished_ = true;
    std::optional<LocatedItem> located_;
    ResultsView* view_ = nullptr;
};

// The last search results shown modally (`TResultsForm`). True for "Locate Item" with `located`
// filled from the chosen line.
inline constexpr const char* kResultsDialog = "SearchResults";
struct ResultsDialogData : ui::DialogData {
    SearchResults* results = nullptr;
    LineModule module = LineModule::Fat;
    std::optional<LocatedItem> located;
};

// "Locate Item" on list row `row` (-1: none selected): the located item, or the message that
// keeps the window open.
struct LocateOutcome {
    std::optional<LocatedItem> item;
    std::string message;
};
LocateOutcome LocateRow(const SearchResults& results, int row, LineModule module);

// Writes the lines to `path` ("Save to file"); false with the reason when it could not.
bool SaveResults(const SearchResults& results, const std::string& path, std::string* why);

// The command line's view of a scan: prints each line as it is added (the first one at the begin)
// and stops the scan once `cancelled` says so (an interrupt). `print` returns false after a failed
// write; `ok` tells whether every line was written.
class PrintingResultsView : public ResultsView {
public:
    PrintingResultsView(SearchResults& results, std::function<bool(const std::string&)> print,
                        std::function<bool()> cancelled)
        : results_(results), print_(std::move(print)), cancelled_(std::move(cancelled)) {}
    void began() override { print(results_.lines().front()); }
    void lineAdded(const std::string& line) override { print(line); }
    void statusChanged(const std::string&) override {
        if (cancelled_ && cancelled_()) results_.stop();
    }
    bool ok() const { return ok_; }

private:
    void print(const std::string& line) { ok_ = print_(line) && ok_; }
    SearchResults& results_;
    std::function<bool(const std::string&)> print_;
    std::function<bool()> cancelled_;
    bool ok_ = true;
};

// Ends the scan in the results state on every way out, also after an unexpected error, so that
// the results window can always be closed again.
class ScanScope {
public:
    ScanScope(SearchResults& results, const std::string& text) : results_(results) { results_.begin(text); }
    ~ScanScope() {
        if (!results_.finished()) results_.end({});
    }
    ScanScope(const ScanScope&) = delete;
    ScanScope& operator=(const ScanScope&) = delete;
    void end(const std::vector<std::string>& summary) { results_.end(summary); }

private:
    SearchResults& results_;
};

// Disables the main window for a scan's life and enables it again on every way out.
class MainWindowDisabled {
public:
    explicit MainWindowDisabled(ui::UiPort& port) : port_(port) { port_.setMainWindowEnabled(false); }
    ~MainWindowDisabled() { port_.setMainWindowEnabled(true); }
    MainWindowDisabled(const MainWindowDisabled&) = delete;
    MainWindowDisabled& operator=(const MainWindowDisabled&) = delete;

private:
    ui::UiPort& port_;
};

}  // namespace tw::search

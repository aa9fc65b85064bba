// Running an operation under a progress window: the main window is disabled and the progress
// window shown for exactly the life of a `ProgressScope`, so both come back on every path out of
// a command (a return, a Cancel, an exception). `RunItems` runs one job per item with one
// outcome each, stops where an item asks it to or the user cancels, and turns an exception of
// one item into that item's failure.
#pragma once

#include "shared/ops/report.h"
#include "shared/ui/user_interface_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::ops {

struct ProgressSpec {
    std::string caption;
    std::string text;
    bool disableMainWindow = true;
    int closePauseMs = 500;  // the short pause before the progress window closes
};

class ProgressScope {
public:
    ProgressScope(ui::UiPort& port, ProgressSpec spec);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // Lets window events run (repaint, the Cancel button); false once the user cancelled.
    bool keepGoing();
    bool cancelled() const { return port_.cancelled(); }
    void text(const std::string& text) { port_.setProgressText(text); }
    void position(int percent);
    void value(const std::string& label, const std::string& value) { port_.setProgressValue(label, value); }
    // Shows the percentage of `done` in `total` when it changed; lets events run at most every
    // `eventEvery` calls otherwise. False once the user cancelled.
    bool step(std::uint64_t done, std::uint64_t total, int eventEvery = 64);

    // Enables the main window, waits the pause and closes the progress window (once). The
    // destructor does it when the command did not.
    void close();
    ui::UiPort& port() { return port_; }

private:
    ui::UiPort& port_;
    ProgressSpec spec_;
    bool open_ = true;
    int percent_ = -1;
    int sinceEvents_ = 0;
};

// How one item ended, and whether the run goes on.
struct Outcome {
    ItemStatus status = ItemStatus::Done;
    std::string line;    // the item's report line (empty: no line, the item is only counted)
    bool stop = false;   // end the run after this item
    std::string noteAfter;  // a note line after the item's line ("Undelete aborted")
    static Outcome done(std::string line = {}) { return make(ItemStatus::Done, std::move(line), false); }
    static Outcome skipped(std::string line = {}) { return make(ItemStatus::Skipped, std::move(line), false); }
    static Outcome failed(std::string line, bool stopRun) { return make(ItemStatus::Failed, std::move(line), stopRun); }
    static Outcome cancelled(std::string line = {}) { return make(ItemStatus::Cancelled, std::move(line), true); }
    static Outcome make(ItemStatus status, std::string line, bool stopRun) {
        Outcome o;
        o.status = status;
        o.line = std::move(line);
        o.stop = stopRun;
        return o;
    }
    Outcome& then(std::string note) {
        noteAfter = std::move(note);
        return *this;
    }
};

struct RunItemsResult {
    std::size_t finished = 0;  // items that ran to an outcome
    bool stopped = false;      // an item stopped the run, or the user cancelled
    bool cancelled = false;
};

// Runs `job(i)` for i = 0 .. count-1 in order. Before each item the Cancel button is looked at;
// a cancel before an item ends the run without running it. The outcome's line (when not empty)
// goes to `report`; an exception from `job` is the item's failure, with `failureText(what)` as
// its line, and ends the run.
RunItemsResult RunItems(Report& report, ProgressScope* progress, std::size_t count,
                        const std::function<Outcome(std::size_t)>& job,
                        const std::function<std::string(const std::string& what)>& failureText = {});

}  // namespace tw::ops

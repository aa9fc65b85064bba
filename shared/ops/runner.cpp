#include "shared/ops/runner.h"

#include <exception>
#include <new>

namespace tw::ops {

ProgressScope::ProgressScope(ui::UiPort& port, ProgressSpec spec) : port_(port), spec_(std::move(spec)) {
    port_.processEvents();
    if (spec_.disableMainWindow) port_.setMainWindowEnabled(false);
    port_.beginProgress(spec_.caption, spec_.text);
}

ProgressScope::~ProgressScope() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; the window state was restored as far as it could be.
    }
}

void ProgressScope::close() {
    if (!open_) return;
    open_ = false;
    if (spec_.disableMainWindow) port_.setMainWindowEnabled(true);
    port_.pause(spec_.closePauseMs);
    port_.endProgress();
}

bool ProgressScope::keepGoing() {
    port_.processEvents();
    sinceEvents_ = 0;
    return !port_.cancelled();
}

void ProgressScope::position(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    port_.setProgressPosition(percent);
}

bool ProgressScope::step(std::uint64_t done, std::uint64_t total, int eventEvery) {
    const int percent =
        total == 0 || done >= total ? 100 : static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
    if (percent != percent_) {
        position(percent);
        return keepGoing();
    }
    if (++sinceEvents_ >= eventEvery) return keepGoing();
    return !port_.cancelled();
}

RunItemsResult RunItems(Report& report, ProgressScope* progress, std::size_t count,
                        const std::function<Outcome(std::size_t)>& job,
                        const std::function<std::string(const std::string&)>& failureText) {
    RunItemsResult r;
    for (std::size_t i = 0; i < count; ++i) {
        if (progress && !progress->keepGoing()) {
            r.stopped = r.cancelled = true;
            break;
        }
        Outcome o;
        try {
            o = job(i);
        } catch (const ui::UnexpectedQuestion&) {
            throw;  // a test's script went wrong: that is the test's failure, not the item's
        } catch (const std::bad_alloc&) {
            o = Outcome::failed(failureText ? failureText("Not enough memory") : "Not enough memory", true);
        } catch (const std::exception& e) {
            o = Outcome::failed(failureText ? failureText(e.what()) : e.what(), true);
        }
        if (o.line.empty()) report.count(o.status);
        else report.item(o.status, std::move(o.line));
        if (!o.noteAfter.empty()) report.note(std::move(o.noteAfter));
        ++r.finished;
        if (o.status == ItemStatus::Cancelled) r.cancelled = true;
        if (o.stop || o.status == ItemStatus::Cancelled) {
            r.stopped = true;
            break;
        }
    }
    return r;
}

}  // namespace tw::ops

#include "shared/ops/write_outcome.h"

namespace tw::ops {

void FinishWriteCommand(ui::UiPort& port, Report& report, WriteOutcome& out, const std::string& error,
                        const std::vector<std::string>& lines, bool cancelled, const std::string& tail) {
    if (!error.empty()) port.error(error);
    std::string box;
    for (const std::string& line : lines) {
        box += box.empty() ? line : "\r" + line;
        report.summary(line);
    }
    port.information(box + tail);
    out.failed = !error.empty();
    out.cancelled = cancelled;
}

std::string CancelledPassText(int pass, int passes) {
    const int complete = pass - 1;
    return "Wipe cancelled in pass " + std::to_string(pass) + " of " + std::to_string(passes) + " (" +
           (complete == 0 ? std::string("no pass") : std::to_string(complete) + (complete == 1 ? " pass" : " passes")) +
           " complete).";
}

}  // namespace tw::ops

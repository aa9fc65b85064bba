#include "shared/ops/write_outcome.h"

namespace tw::ops {

void FinishWriteCommand(ui::UiPort& port, Report* report, WriteOutcome& out, const std::string& error,
                        const std::vector<std::string>& lines, bool cancelled, const std::string& tail) {
    if (!error.empty()) port.error(error);
    std::string box;
    for (const std::string& line : lines) {
        box += box.empty() ? line : "\r" + line;
        if (report) report->summary(line);
    }
    port.information(box + tail);
    out.failed = !error.empty();
    out.cancelled = cancelled;
}

}  // namespace tw::ops

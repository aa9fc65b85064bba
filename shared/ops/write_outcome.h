// How a command that writes to a volume ended (the command line's exit status follows from it),
// and the common end of every such command.
#pragma once

#include "shared/ops/report.h"
#include "shared/ui/user_interface_port.h"

#include <string>
#include <vector>

namespace tw::ops {

struct WriteOutcome {
    int items = 0;            // items finished (purged, wiped, clusters wiped in the last pass)
    bool ran = false;         // the user confirmed and the work started
    bool lockRefused = false;
    bool failed = false;      // an item failed or an error stopped the run
    bool cancelled = false;
};

// The error (when any) in its box, then the summary lines in one information box (with `tail`
// after them, for the box only) and in the report (may be null); the outcome gets the error and
// the cancel.
void FinishWriteCommand(ui::UiPort& port, Report& report, WriteOutcome& out, const std::string& error,
                        const std::vector<std::string>& lines, bool cancelled, const std::string& tail = {});

// The line that says a wipe of several passes was cancelled, in pass `pass` of `passes`, and how
// many passes were complete: "Wipe cancelled in pass 5 of 35 (4 passes complete)."
std::string CancelledPassText(int pass, int passes);

}  // namespace tw::ops

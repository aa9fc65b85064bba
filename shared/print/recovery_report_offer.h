// After the window's undelete or copy summary: offers to save the recovery report that the copy
// gathered, the same DFXML or JSON text that the command line's --report writes. No Qt.
#pragma once

#include "shared/output/recovery_report.h"
#include "shared/ui/user_interface_port.h"

#include <string>

namespace tw::print {

// "recovery-20261215210405.xml": the run's start, so that the names of several runs sort by time.
std::string RecoveryReportFileName(const output::RecoveryReport& report);

// Offers "Save report..." until the user closes the offer; the file goes by default into `folder`
// (where the files were recovered to) as DFXML, or as JSON when its name ends in .json.
void OfferRecoveryReport(ui::UiPort& port, const output::RecoveryReport& report, const std::string& folder);

}  // namespace tw::print

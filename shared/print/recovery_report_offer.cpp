/*
 * Builds the default file name of a recovery report from the digits of its start stamp. It then
 * keeps offering to save the report until the user declines, and shows an error for each write
 * that fails.
 */
#include "shared/print/recovery_report_offer.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tw::print {

std::string RecoveryReportFileName(const output::RecoveryReport& report) {
    std::string stamp = report.started;
    // Keeps only the digits, so a stamp such as "1-2 3" gives "123".
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c < '0' || c > '9'; }), stamp.end());
    return "recovery-" + stamp + ".xml";
}

void OfferRecoveryReport(ui::UiPort& port, const output::RecoveryReport& report, const std::string& folder) {
    const std::vector<std::string> choices = {"Save report..."};
    const std::string text = "Files in the report: " + std::to_string(report.files.size()) +
                             "\r\rKeep a report of this recovery, with the digests of the files written?";
    while (port.offer("Recovery Report", text, choices)) {
        const auto path = port.chooseSaveFile({"Save Recovery Report", folder, RecoveryReportFileName(report),
                                               "DFXML files|*.xml|JSON files|*.json|All files|*.*", "xml"});
        // A cancelled save dialog just shows the offer again.
        if (!path) continue;
        if (std::string why; !output::WriteRecoveryReport(report, *path, &why))
            port.error("The recovery report was not saved.\r\r" + why);
    }
}

}  // namespace tw::print

// The two text reports of the report window (drive statistics, attribute table) and the numbers
// and lines they are made of.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tw::ntfs {

// The report window, registered by the window.
inline constexpr const char* kReportDialog = "NtfsReport";

// `TReportForm`: a caption and the lines of the memo.
struct ReportData : tw::ui::DialogData {
    std::string caption;
    std::string text;  // lines separated by CR LF
};

// A number as the reports show it: grouped in thousands, no decimals.
using NumberFormat = std::function<std::string(std::int64_t)>;
// The two reports of the report window. The statistics' sizes are written by `formatted` (the
// window: the user's locale), by default with "," between thousands.
ReportData DriveStatisticsReport(const NtfsGeometry& g, std::int64_t diskSize, std::int64_t bytesFree,
                                 const NumberFormat& formatted = {});
ReportData AttributeTableReport();
// What the load could not use, for the end of the statistics: a "Skipped" heading, then the
// damaged records, the unreadable records with their sectors and the unreadable clusters, lines
// ending in CR LF; empty when the load used everything.
std::string SkippedReportText(const MftModel& model);
// The one line that says so after a load or a --list; empty when nothing was skipped.
std::string SkippedSummary(const MftModel& model);
// A number with thousands separators and no decimals ("40,015,953,920").
std::string FormatThousands(std::int64_t value, char separator = ',');

// The free bytes of a loaded volume by its $Bitmap (unmounted volumes).
std::int64_t FreeBytesByBitmap(NtfsVolume& volume, const std::function<bool()>& keepGoing = {});

}  // namespace tw::ntfs

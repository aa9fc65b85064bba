// The free drive space wipe of both modules: the free space of a mounted drive filled through its
// file system with temporary files in the mount's root, pass after pass, each pass's files deleted
// when the pass ends (also after Cancel, a failed write or an exception). No raw access, no lock,
// no verification. The modules differ only in what the parameters say: the files' names and
// whether a pass is split over several files, the progress window's caption, and the summary.
#pragma once

#include "shared/ops/report.h"
#include "shared/ops/write_outcome.h"
#include "shared/ui/user_interface_port.h"
#include "shared/wipe/wipe_stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tw::wipe {

struct FreeSpaceWipeSpec {
    std::string mountPoint;                // the drive's mount point
    std::string driveText;                 // "C:", for the paths shown
    std::string caption;                   // the progress window's caption
    // The name, in the mount's root, of the pass's file number `index` (from 0 in every pass).
    std::function<std::string(std::uint64_t index)> fileName;
    // Bytes a file takes before the next one is begun (whole units, the first unit past the
    // limit included); 0: one file per pass, however large.
    std::uint64_t fileLimit = 0;
    std::uint32_t unitBytes = 4096;        // the drive's cluster: the unit of every write
    int method = 0;
    // The free bytes when the file system does not report them (the loaded allocation map).
    std::function<std::uint64_t()> freeBytesFallback;
};

struct FreeSpaceWipeResult {
    bool ran = false;                // the progress window opened and the passes began
    bool cancelled = false;
    int cancelledPass = 0, passes = 0; // the pass Cancel stopped, of so many
    std::string error;               // the first error (creating, writing or deleting a file)
    std::uint64_t lastPassBytes = 0; // bytes written in the last pass run
    std::uint64_t freeBytes = 0;     // the free space measured at the start
};

// Runs the passes of `spec.method` under the progress window ("Free space:", "Wipe method:",
// "Pass:", "Wipe file:", pass and total bars). Item lines go to `report` (may be null). The
// caller shows the summary.
FreeSpaceWipeResult FillFreeSpace(ui::UiPort& port, WipeStream& stream, const FreeSpaceWipeSpec& spec, ops::Report& report);

// The end of the command: a wipe that could not begin shows its error; otherwise the error (when
// any) and then `summary` are shown and reported. The outcome's `items` is 1 for a run without
// error.
ops::WriteOutcome FinishFreeSpaceWipe(ui::UiPort& port, ops::Report& report, const FreeSpaceWipeResult& result,
                                      const std::string& summary);

// Free bytes of the file system holding the open folder `dirFd`, for the caller of the file
// system (not root's reserve); nothing when the driver reports no size at all.
std::optional<std::uint64_t> FreeBytesUnder(int dirFd);

// The free space as the progress window shows it: "1,234.56 GB", "12.50 MB", "100.00 KB".
std::string FreeSpaceText(std::uint64_t bytes);

}  // namespace tw::wipe

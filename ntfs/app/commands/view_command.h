// "View" (File menu, tree pop-up, double-click and Enter on a file): the selected live file in a
// program of the user's choice, the desktop's default application or one of the viewer list. The
// program opens the file through the drive's mount point, or a private temporary copy read
// through this program's own reading of the volume when the drive has none.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"
#include "shared/viewers/desktop_apps.h"
#include "shared/viewers/viewer_list.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::ntfs {

struct NtfsViewContext {
    NtfsContext& base;
    std::string mountPoint;  // the loaded drive's; empty when it has none
    viewers::ViewerChoice& choice;
    // The desktop's default application for a file (by its name); null or nothing: none.
    std::function<std::optional<viewers::DesktopApplication>(const std::string& fileName)> defaultApplication;
};

enum class NtfsViewOutcome { Refused, Cancelled, Started, Failed };

// `selected`: the selected entries (indexes of `FileInfoList`), the first in display order first.
NtfsViewOutcome ViewFile(NtfsViewContext& ctx, const std::vector<std::int32_t>& selected);

}  // namespace tw::ntfs

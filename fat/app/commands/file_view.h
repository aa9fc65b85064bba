// "View..." (`TForm1.FileView1Click`, and double-click or Enter on a file in the tree): the
// focused live file opened with the desktop's default application, one of the user's viewer
// programs, or the internal text viewer. A drive without a mount point gives the viewer a
// private copy of the file.
#pragma once

#include "fat/app/commands/read_context.h"
#include "shared/viewers/desktop_apps.h"
#include "shared/viewers/viewer_list.h"

#include <functional>
#include <optional>
#include <string>

namespace tw::fat {

struct FatViewContext {
    FatReadContext& read;
    viewers::ViewerChoice& choice;
    // The desktop's default application for a file (by its name); null or nothing: none.
    std::function<std::optional<viewers::DesktopApplication>(const std::string& fileName)> defaultApplication;
};

// The internal viewer shows at most this much of a file.
inline constexpr std::uint64_t kInternalViewerLimit = 16u << 20;

enum class ViewOutcome { Refused, Cancelled, Internal, Started, Failed };
ViewOutcome FileView(FatViewContext& ctx, const TFileInfo* focused);

// The bytes of a live file (at most `limit`), through the mount point or the FAT chain; nothing
// when it cannot be read.
std::optional<std::string> ReadLiveFile(FatVolume& volume, const std::string& mountPoint, const TFileInfo& r,
                                        std::uint64_t limit);

}  // namespace tw::fat

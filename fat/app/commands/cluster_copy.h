// Cluster copy (`TForm1.ClusterCopy1Click`): raw clusters of the loaded volume, from a first
// cluster and by an advance rule, up to a byte count, into a new or appended file. The range
// dialog `TClusterSaveForm` serves the cluster print too. The volume is only read.
#pragma once

#include "fat/app/commands/cluster_walk.h"
#include "fat/app/commands/read_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tw::fat {

// `TClusterSaveForm`. The number of clusters follows the byte count and the other way round.
struct ClusterSaveData : ui::DialogData {
    std::string caption = "Save Cluster Data";
    std::string okText = "Select target file";
    std::uint32_t bytesPerCluster = 512;
    std::int64_t lastCluster = 2;  // the highest first cluster the volume has (ClusterLimit - 1)
    std::int64_t firstCluster = 2;
    std::int64_t clusters = 1;
    std::int64_t maxBytes = 1;
    AdvanceMode advance = AdvanceMode::NextInFat;
};
inline constexpr const char* kClusterSaveDialog = "ClusterSave";
// Up to the largest file FAT can hold (4 GiB - 1), so that the presets cover every file.
inline constexpr std::int64_t kMaxTotalBytes = 4294967295;

// The coupling of the two number fields.
std::int64_t BytesForClusters(std::int64_t clusters, std::uint32_t bytesPerCluster);
std::int64_t ClustersForBytes(std::int64_t bytes, std::uint32_t bytesPerCluster);

// The presets from the lower panels: the chain shown (its first cluster, length, the subject's
// size, and the rule a live or deleted file needs), else the FAT grid's cluster alone.
ClusterSaveData ClusterSavePresets(const FatGeometry& g, const PanelState& panel);

// The common start of copy and print: "No drive selected", then the dialog with its presets,
// caption and OK text. Nothing when it ended there.
std::optional<ClusterSaveData> AskClusterRange(FatReadContext& ctx, const PanelState& panel, const std::string& caption,
                                               const std::string& okText);

// `TFileOverwriteForm` (caption: the file name): "Overwrite file" (0) or "Append to end of file" (1).
struct FileOverwriteData : ui::DialogData {
    std::string fileName;
    int option = 0;
};
inline constexpr const char* kFileOverwriteDialog = "FileOverwrite";

// The target of a copy: the save dialog titled `title` (no overwrite prompt of its own), then
// `TFileOverwriteForm` for an existing file, then the file opened for writing (appending or
// anew). Nothing after a cancel or the message "Error opening " + path.
struct TargetFile {
    std::string path, name;
    int fd = -1;
    bool appending = false;
};
std::optional<TargetFile> ChooseTargetFile(ui::UiPort& port, const std::string& title);

struct ClusterCopyOutcome {
    bool ran = false;
    std::uint64_t saved = 0;
    std::string target;
};
ClusterCopyOutcome ClusterCopy(FatReadContext& ctx, const PanelState& panel);

}  // namespace tw::fat

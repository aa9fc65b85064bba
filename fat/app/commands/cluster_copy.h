// Cluster copy (`TForm1.ClusterCopy1Click`): raw clusters of the loaded volume, from a first
// cluster and by an advance rule, up to a byte count, into a new or appended file. The range
// dialog `TClusterSaveForm` serves the cluster print too. The volume is only read.
#pragma once

#include "fat/app/commands/cluster_walk.h"
#include "fat/app/commands/read_context.h"

#include <cstdint>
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

// `TFileOverwriteForm` (caption: the file name): "Overwrite file" (0) or "Append to end of file" (1).
struct FileOverwriteData : ui::DialogData {
    std::string fileName;
    int option = 0;
};
inline constexpr const char* kFileOverwriteDialog = "FileOverwrite";

// Asks what to do with an existing target and opens it: a descriptor (appending or new), or -1
// when the user cancelled (`*cancelled`) or it could not be opened ("Error opening " + path shown).
int OpenTargetFile(ui::UiPort& port, const std::string& path, bool* appending, bool* cancelled);

struct ClusterCopyOutcome {
    bool ran = false;
    std::uint64_t saved = 0;
    std::string target;
};
ClusterCopyOutcome ClusterCopy(FatReadContext& ctx, const PanelState& panel);

}  // namespace tw::fat

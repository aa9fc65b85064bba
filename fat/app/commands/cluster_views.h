// The Cluster menu's "View" commands: the cluster selected in the FAT grid decoded as 32-byte
// directory slots (`TDirFormatForm`, with its "Save...") or shown as text in the internal viewer.
#pragma once

#include "fat/app/commands/read_context.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

inline constexpr const char* kDirFormatHeading =
    "Ofs   Rec   Name          Attr    Created                  Accessed    Modified                 Cluster        Size";

// One line per 32-byte slot of `cluster` (a trailing part shorter than a slot gives no line).
std::vector<std::string> DirectoryFormatLines(std::span<const std::uint8_t> cluster);
// The text "Save..." writes: the heading, a blank line, then every line, each ending in CR LF.
std::string DirectoryFormatFileText(const std::vector<std::string>& lines);
// The bytes the text view shows: up to the first zero byte.
std::string ClusterTextBytes(std::span<const std::uint8_t> cluster);

// The directory format window's data (`TDirFormatForm`).
struct DirFormatData : ui::DialogData {
    std::int64_t cluster = 0;
    char driveLetter = '?';
    std::string mountPoint;
    std::vector<std::string> lines;
    std::string caption() const { return "Directory Format - Cluster " + std::to_string(cluster); }
};
inline constexpr const char* kDirFormatDialog = "DirFormat";

// The internal text viewer (`TIntViewForm`) showing text.
struct TextViewData : ui::DialogData {
    std::string caption;
    std::string text;  // the bytes as stored
};
inline constexpr const char* kTextViewDialog = "IntView";

// The common start of both views: the cluster of the FAT grid's row (`fatRowCluster`), read from
// the volume. Nothing after its message ("No cluster selected", "Error reading cluster N").
std::optional<std::vector<std::uint8_t>> ReadSelectedCluster(FatReadContext& ctx, std::int64_t fatRowCluster);

// "Directory format..." and "Text format...": false when they stopped at a message.
bool ClusterViewDirectory(FatReadContext& ctx, std::int64_t fatRowCluster);
bool ClusterViewText(FatReadContext& ctx, std::int64_t fatRowCluster);

// "Save..." of the directory format window.
void SaveDirectoryFormat(ui::UiPort& port, const DirFormatData& data);

}  // namespace tw::fat

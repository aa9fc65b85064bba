// Drive statistics (`TForm1.DriveStats1Click`) and the system sectors (`TForm1.DriveSectors1Click`):
// the statistics report, the system areas of the sector view with their rows, and the copy of a
// range of sectors to a file (`TSectorSaveForm`). Everything here only reads the volume.
#pragma once

#include "fat/app/commands/read_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

// "1,234,567" with the given group separator.
std::string GroupedNumber(std::uint64_t value, const std::string& separator = ",");

// The free bytes of the drive as the system reports them: from the mounted file system when the
// drive has a mount point, else the free FAT entries times the cluster size.
std::uint64_t DriveFreeBytes(const FatVolume& volume, const std::string& mountPoint);

// `TDriveParamForm`: its caption and the report, line by line (" " is a blank line).
std::string DriveStatisticsCaption(char letter);
std::vector<std::string> DriveStatisticsLines(const FatGeometry& g, std::uint64_t totalBytes, std::uint64_t freeBytes,
                                              const std::string& groupSeparator = ",");

// What the load could not use, for the statistics: a "Skipped" heading and a line for the
// unreadable directory clusters and for the files whose chain ends early, each with its clusters;
// nothing when the load used everything.
std::vector<std::string> SkippedLines(const FatVolume& volume);
// exFAT: the allocation bitmap and the up-case table (nothing on FAT); SkippedLines begins with them.
std::vector<std::string> ExFatSystemLines(const FatVolume& volume);
// The one line that says so after a load or a --list ("2 directory clusters could not be read ...");
// empty when nothing was skipped.
std::string SkippedSummary(const FatVolume& volume);

// The areas of `AreaList`: reserved sectors, each FAT copy, the FAT12/16 root directory.
struct SystemArea {
    std::string name;
    std::int64_t first = 0;
    std::int64_t count = 0;
};
std::vector<SystemArea> SystemAreas(const FatGeometry& g);
std::string SystemSectorsCaption(char letter);
inline constexpr const char* kSectorDataHeading = "SOfs  Hex data                                         Text data";

// `DataList` row i of an area: its sector and the offset of its 16 bytes in that sector.
struct SectorRow {
    std::int64_t sector = 0;
    std::uint32_t offset = 0;
};
SectorRow SectorRowOf(const SystemArea& area, std::uint32_t bytesPerSector, std::uint64_t row);
// The text of a data row from its 16 bytes.
std::string SectorDataRowText(std::uint32_t offset, std::span<const std::uint8_t> bytes);

// `TSectorSaveForm` ("Save Sector Data").
struct SectorSaveData : ui::DialogData {
    std::uint32_t bytesPerSector = 512;
    std::int64_t firstSector = 0;
    std::int64_t sectors = 1;
    std::int64_t maxBytes = 512;
};
inline constexpr const char* kSectorSaveDialog = "SectorSave";
std::int64_t SectorsForBytes(std::int64_t bytes, std::uint32_t bytesPerSector);

// "Statistics..." (`TDriveParamForm`): the report shown in its window.
struct DriveStatisticsData : ui::DialogData {
    std::string caption;
    std::vector<std::string> lines;
};
inline constexpr const char* kDriveStatisticsDialog = "DriveParam";
// False when it stopped at "No drive selected".
// `source`: the image file or device behind the drive (", partition N" for a partition), named
// last so that drives of several images can be told apart; empty: not named.
bool DriveStatistics(FatReadContext& ctx, const std::string& groupSeparator = ",", const std::string& source = {});

// "System sectors..." (`TRawSectorForm`) runs on the context it is given.
struct SystemSectorsData : ui::DialogData {
    FatReadContext* context = nullptr;
};
inline constexpr const char* kSystemSectorsDialog = "RawSector";
bool DriveSectors(FatReadContext& ctx);

// "Copy sector data to file..." of the sector view, for the area shown. The sector window is
// disabled by its caller; this shows the progress and the messages.
struct SectorCopyOutcome {
    bool ran = false;
    std::uint64_t saved = 0;
};
SectorCopyOutcome CopySectorData(FatReadContext& ctx, const SystemArea& area);

}  // namespace tw::fat

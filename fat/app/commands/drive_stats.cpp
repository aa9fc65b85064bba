/*
 * Builds the text and data for the drive statistics and system sectors views and for saving
 * sectors to a file. DriveStatisticsLines lists the sizes, the boot sector or BPB fields and a
 * sector map. SkippedLines adds exFAT system files and the damage the scan recorded, and
 * DriveStatistics shows both in one dialog. SystemAreas gives the reserved, FAT and root directory
 * areas as sector ranges, and SectorRowOf maps a 16-byte row to its sector and offset.
 * CopySectorData saves a sector range to a chosen file by feeding sectors to the block copier as
 * one-sector clusters.
 */
#include "fat/app/commands/drive_stats.h"

#include "fat/app/commands/cluster_copy.h"
#include "shared/views/hex_row.h"
#include "fat/app/commands/load_drive.h"
#include "shared/ops/few_numbers.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"

#include <algorithm>
#include <cstdio>
#include <sys/statvfs.h>

namespace tw::fat {
namespace {

// Pad only lengthens; a string already as wide as width, or wider, comes back unchanged.
std::string Pad(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The value is printed in upper-case hex, zero-padded to digits, followed by h: HexText(0x1F, 4)
// gives "001Fh".
std::string HexText(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return std::string(buf) + "h";
}

// Sectors of the FAT12/16 root directory area.
std::int64_t RootDirSectors(const FatGeometry& g) {
    // Rounded up, and zero when there are no root entries or no sector size. Example: 512 entries
    // of 32 bytes at 512 bytes per sector take 32 sectors.
    return g.BytesPerSector ? (std::int64_t{g.RootEntries} * 32 + g.BytesPerSector - 1) / g.BytesPerSector : 0;
}

// Declared here and defined in the second anonymous namespace below, after DriveStatisticsLines,
// which uses them.
template <typename Field>
void BpbLines(const FatGeometry& g, Field& field);
void SectorMapLines(const FatGeometry& g, std::vector<std::string>& out);

}  // namespace

// A separator goes before each digit whose remaining digit count, itself included, is a multiple
// of three: 1234567 with "," gives "1,234,567".
std::string GroupedNumber(std::uint64_t value, const std::string& separator) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::uint64_t DriveFreeBytes(const FatVolume& volume, const std::string& mountPoint) {
    struct statvfs vfs {};
    // The file system's own figure is used first: the blocks available to unprivileged users times
    // the fragment size.
    if (!mountPoint.empty() && ::statvfs(mountPoint.c_str(), &vfs) == 0)
        return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    // Without a mount point, or when statvfs fails, the free clusters among data clusters 2 to
    // ClusterLimit - 1 are counted.
    const FatGeometry& g = volume.Geometry();
    std::uint64_t free = 0;
    for (std::int64_t c = 2; c < g.ClusterLimit; ++c)
        if (volume.IsClusterFree(c)) ++free;
    return free * g.BytesPerCluster;
}

std::string DriveStatisticsCaption(char letter) { return std::string("Drive ") + letter + ": Statistics"; }
std::string SystemSectorsCaption(char letter) { return std::string("Drive ") + letter + ": System Sectors"; }

std::vector<std::string> DriveStatisticsLines(const FatGeometry& g, std::uint64_t totalBytes, std::uint64_t freeBytes,
                                              const std::string& sep) {
    std::vector<std::string> out;
    out.push_back("Disk size:    " + GroupedNumber(totalBytes, sep));
    out.push_back("Bytes free:   " + GroupedNumber(freeBytes, sep));
    out.push_back("Cluster size: " + GroupedNumber(g.BytesPerCluster, sep));
    // Labels are padded to 27 columns so the values line up.
    auto field = [&](const char* label, const std::string& value) { out.push_back(Pad(label, 27) + value); };
    if (g.IsExFat) {
        out.insert(out.end(), {" ", "exFAT Boot Sector", " "});
        field("OEM Name:", g.OemName);
        field("Bytes per sector:", std::to_string(g.BytesPerSector));
        field("Sectors per cluster:", std::to_string(g.SectorsPerCluster));
        // exFAT fields appear under their exFAT names but come from the shared geometry fields:
        // the FAT offset is held in ReservedSectors and the cluster heap offset in DataStart.
        field("FAT offset:", std::to_string(g.ReservedSectors));
        field("FAT length:", std::to_string(g.SectorsPerFat));
        field("Number of FATs:", std::to_string(g.NumberOfFats));
        field("Active FAT:", std::to_string(g.ActiveFatCopy()));
        field("Cluster heap offset:", std::to_string(g.DataStart));
        // Clusters are numbered from 2, so the count is ClusterLimit - 2, and it never goes below
        // zero.
        field("Cluster count:", std::to_string(std::max<std::int64_t>(g.ClusterLimit - 2, 0)));
        field("Root directory cluster:", std::to_string(g.RootDirectoryCluster));
        field("Volume length:", std::to_string(g.TotalSectors));
        field("Partition offset:", std::to_string(g.ExFatPartitionOffset));
        field("Volume serial number:", HexText(g.VolumeSerialNumber, 8));
        // The high byte is the major number and the low byte the minor one: 0x0100 shows as 1.0.
        field("File system revision:", std::to_string(g.ExFatRevision >> 8) + "." + std::to_string(g.ExFatRevision & 0xFF));
        field("Volume flags:", HexText(g.ExFatVolumeFlags, 4));
        field("Percent in use:", g.ExFatPercentInUse == 0xFF ? std::string("not given") : std::to_string(g.ExFatPercentInUse));
        field("Boot region:", g.ExFatBootRegion == 0 ? "main" : "backup (the main one is damaged)");
        field("Volume label:", g.VolumeLabel);
    } else {
        out.insert(out.end(), {" ", "BIOS Parameter Block (BPB)", " "});
        BpbLines(g, field);
    }
    // Both kinds of volume end with the same sector map.
    SectorMapLines(g, out);
    return out;
}

namespace {

template <typename Field>
void BpbLines(const FatGeometry& g, Field& field) {
    field("OEM Name:", g.OemName);
    field("Bytes per sector:", std::to_string(g.BytesPerSector));
    field("Sectors per cluster:", std::to_string(g.SectorsPerCluster));
    field("Reserved sectors:", std::to_string(g.ReservedSectors));
    field("Number of FATs:", std::to_string(g.NumberOfFats));
    field("Root entries:", std::to_string(g.RootEntries));
    field("Total sectors (16-bit):", std::to_string(g.TotalSectors16));
    field("Media descriptor:", std::to_string(g.MediaDescriptor));
    field("Sectors per FAT (16-bit):", std::to_string(g.SectorsPerFat16));
    field("Sectors per track:", std::to_string(g.SectorsPerTrack));
    field("Number of heads:", std::to_string(g.NumberOfHeads));
    field("Hidden sectors:", std::to_string(g.HiddenSectors));
    field("Total sectors (32-bit):", std::to_string(g.TotalSectors32));
    // The FAT32 extension fields are listed only for FAT32 volumes; the fields around them are
    // shown for every non-exFAT volume.
    if (g.IsFat32) {
        field("Sectors per FAT (32-bit):", std::to_string(g.SectorsPerFat32));
        field("Extended flags:", HexText(g.ExtendedFlags, 4));
        field("FAT version:", HexText(g.FatVersion, 4));
        field("Root directory cluster:", std::to_string(g.RootDirectoryCluster));
        field("FSINFO sector:", std::to_string(g.FsInfoSector));
        field("Backup boot sector:", std::to_string(g.BackupBootSector));
    }
    field("Logical drive number:", HexText(g.LogicalDriveNumber, 2));
    field("Extended boot signature:", HexText(g.ExtendedBootSignature, 2));
    field("Volume serial number:", HexText(g.VolumeSerialNumber, 8));
    field("Volume label:", g.VolumeLabel);
    field("File system type:", g.FileSystemType);
}

void SectorMapLines(const FatGeometry& g, std::vector<std::string>& out) {
    out.insert(out.end(), {" ", "Sector Map          Total        Area", " "});
    // Each line holds the range padded to 20 columns, then the count padded to column 33, then the
    // area name.
    auto mapLine = [&](std::int64_t a, std::int64_t b, std::int64_t count, const std::string& name) {
        out.push_back(Pad(Pad(std::to_string(a) + " - " + std::to_string(b), 20) + std::to_string(count), 33) + name);
    };
    // s moves through the areas in on-disk order and ends as the first data sector.
    std::int64_t s = g.ReservedSectors;
    if (g.ReservedSectors > 0) mapLine(0, g.ReservedSectors - 1, g.ReservedSectors, "Reserved sectors");
    // The FAT copies follow the reserved sectors back to back, SectorsPerFat sectors each.
    for (int i = 1; i <= g.NumberOfFats; ++i) {
        mapLine(s, s + std::int64_t{g.SectorsPerFat} - 1, g.SectorsPerFat, "FAT #" + std::to_string(i));
        s += g.SectorsPerFat;
    }
    const std::int64_t r = RootDirSectors(g);
    if (r > 0) {
        mapLine(s, s + r - 1, r, "Root directory");
        s += r;
    }
    // exFAT aligns its cluster heap: the sectors between the FATs and the heap hold nothing.
    if (g.IsExFat && g.DataStart > s) {
        mapLine(s, g.DataStart - 1, g.DataStart - s, "Unused (alignment)");
        s = g.DataStart;
    }
    // The total the volume was loaded with, so that the map and the data area agree.
    const auto t = static_cast<std::int64_t>(g.TotalSectors);
    // Held at 1 or more, so a sectors-per-cluster value of zero cannot divide by zero.
    const std::int64_t spc = std::max<std::int64_t>(1, g.SectorsPerCluster);
    // The highest cluster number is the data sectors divided by sectors per cluster, plus one:
    // 1000 data sectors at 4 per cluster give clusters 2 - 251.
    mapLine(s, t - 1, t - s, "Data clusters: 2 - " + std::to_string((t - s) / spc + 1));

    out.insert(out.end(), {" ", "Sector/Cluster Conversion", " "});
    // Both formulas use s, the data start reached by the map above.
    out.push_back("Sector = (Cluster - 2)(" + std::to_string(g.SectorsPerCluster) + ") + " + std::to_string(s));
    out.push_back("Cluster = ((Sector - " + std::to_string(s) + ") div " + std::to_string(g.SectorsPerCluster) + ") + 2");
}

}  // namespace

std::vector<SystemArea> SystemAreas(const FatGeometry& g) {
    // The same areas as the sector map up to the data area, each as name, first sector and count;
    // the data area and the exFAT alignment gap are not listed.
    std::vector<SystemArea> out;
    if (g.ReservedSectors > 0) out.push_back({"Reserved", 0, g.ReservedSectors});
    for (int i = 1; i <= g.NumberOfFats; ++i)
        out.push_back({"FAT #" + std::to_string(i),
                       std::int64_t{g.ReservedSectors} + std::int64_t{i - 1} * g.SectorsPerFat, g.SectorsPerFat});
    const std::int64_t r = RootDirSectors(g);
    if (r > 0)
        out.push_back({"Root Dir", std::int64_t{g.ReservedSectors} + std::int64_t{g.NumberOfFats} * g.SectorsPerFat, r});
    return out;
}

SectorRow SectorRowOf(const SystemArea& area, std::uint32_t bytesPerSector, std::uint64_t row) {
    // Rows are 16 bytes. With 512-byte sectors there are 32 rows per sector, so row 33 is in
    // sector first + 1 at offset 528 % 512 = 16. A sector smaller than 16 bytes counts as one row
    // at offset 0.
    const std::uint64_t perSector = std::max<std::uint32_t>(1, bytesPerSector / 16);
    return {area.first + static_cast<std::int64_t>(row / perSector), static_cast<std::uint32_t>((row * 16) % std::max<std::uint32_t>(16, bytesPerSector))};
}

std::string SectorDataRowText(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    return views::FormatHexRow({4, false}, offset, std::nullopt, bytes, views::kHexRowBytes).text;
}

std::int64_t SectorsForBytes(std::int64_t bytes, std::uint32_t bps) {
    // Rounded up with a floor of one sector, and a zero sector size also gives one. Example: 1000
    // bytes at 512 per sector need 2 sectors.
    if (bps == 0) return 1;
    return std::max<std::int64_t>(1, (bytes + bps - 1) / bps);
}

std::vector<std::string> ExFatSystemLines(const FatVolume& volume) {
    // Empty unless the volume is exFAT.
    if (!volume.Geometry().IsExFat) return {};
    const FatVolume::ExFatInfo& x = volume.ExFat();
    std::vector<std::string> out{" ", "exFAT System Files", " "};
    out.push_back(Pad("Allocation bitmap:", 27) + "cluster " + std::to_string(x.bitmapCluster) + ", " +
                  std::to_string(x.bitmapBytes) + " bytes" + (x.bitmapLoaded ? "" : " (not read: no cluster is taken as free)"));
    if (x.bitmapLoaded) out.push_back(Pad("Clusters in use:", 27) + std::to_string(x.bitmapUsedClusters));
    out.push_back(Pad("Up-case table:", 27) + "cluster " + std::to_string(x.upcaseCluster) + ", " +
                  std::to_string(x.upcaseBytes) + " bytes" + (x.upcaseSound ? "" : " (its checksum does not match)"));
    return out;
}

std::vector<std::string> SkippedLines(const FatVolume& volume) {
    std::vector<std::string> lines = ExFatSystemLines(volume);
    const FatVolume::ScanDamage& d = volume.Damage();
    // Without any recorded damage, only the exFAT lines, if any, are returned.
    if (!d.any()) return lines;
    lines.insert(lines.end(), {" ", "Skipped", " "});
    lines.push_back("Unreadable clusters: " + std::to_string(d.unreadableClusters.size()) +
                    (d.unreadableClusters.empty() ? "" : " (directory clusters " + ops::FewNumbers(d.unreadableClusters) + ")"));
    std::vector<std::int64_t> ends;
    for (const auto& [record, cluster] : d.shortChains) ends.push_back(cluster);
    lines.push_back("Chains ending early: " + std::to_string(d.shortChains.size()) +
                    (d.shortChains.empty() ? "" : " (last clusters " + ops::FewNumbers(ends) + ")"));
    // Only the first eight short chains are listed by name, and out-of-range records among them
    // are skipped, so fewer than eight lines can appear; damaged sets below are treated the same
    // way.
    for (std::size_t i = 0; i < d.shortChains.size() && i < 8; ++i) {
        const auto& [record, cluster] = d.shortChains[i];
        if (record < 0 || static_cast<std::size_t>(record) >= volume.Files().size()) continue;
        const TFileInfo& r = volume.Files()[static_cast<std::size_t>(record)];
        lines.push_back("  " + r.Path() + r.Name + " ends at cluster " + std::to_string(cluster));
    }
    if (!d.damagedSets.empty()) {
        lines.push_back("Damaged entry sets: " + std::to_string(d.damagedSets.size()));
        for (std::size_t i = 0; i < d.damagedSets.size() && i < 8; ++i) {
            const auto record = static_cast<std::size_t>(d.damagedSets[i]);
            if (record < volume.Files().size())
                lines.push_back("  " + volume.Files()[record].Path() + volume.Files()[record].Name);
        }
    }
    return lines;
}

std::string SkippedSummary(const FatVolume& volume) {
    const FatVolume::ScanDamage& d = volume.Damage();
    // Empty when the scan recorded no damage; the exFAT sentence is added only when damaged sets
    // exist.
    if (!d.any()) return {};
    std::string text = std::to_string(d.unreadableClusters.size()) + " directory cluster(s) could not be read and " +
                       std::to_string(d.shortChains.size()) +
                       " file chain(s) end before their size: their entries or data are missing (see the drive statistics).";
    if (!d.damagedSets.empty())
        text += " " + std::to_string(d.damagedSets.size()) +
                " exFAT entry set(s) are damaged (checksum or cluster range): they are listed but not trusted.";
    return text;
}

bool DriveStatistics(FatReadContext& ctx, const std::string& groupSeparator, const std::string& source) {
    // When RequireDrive reports true, nothing is shown and false is returned.
    if (RequireDrive(ctx.volume, ctx.port)) return false;
    const FatGeometry& g = ctx.volume.Geometry();
    DriveStatisticsData d;
    d.caption = DriveStatisticsCaption(g.DriveLetter);
    // The total comes from the geometry and the free bytes from DriveFreeBytes, the statvfs figure
    // when the mount point allows it.
    d.lines = DriveStatisticsLines(g, g.TotalBytes, DriveFreeBytes(ctx.volume, ctx.mountPoint), groupSeparator);
    for (std::string& line : SkippedLines(ctx.volume)) d.lines.push_back(std::move(line));
    if (!source.empty()) {
        d.lines.push_back(" ");
        d.lines.push_back("Source: " + source);
    }
    ctx.port.runDialog(kDriveStatisticsDialog, d);
    return true;
}

bool DriveSectors(FatReadContext& ctx) {
    if (RequireDrive(ctx.volume, ctx.port)) return false;
    SystemSectorsData d;
    // The dialog receives the whole read context through a pointer.
    d.context = &ctx;
    ctx.port.runDialog(kSystemSectorsDialog, d);
    return true;
}

SectorCopyOutcome CopySectorData(FatReadContext& ctx, const SystemArea& area) {
    SectorCopyOutcome out;
    ui::UiPort& port = ctx.port;
    const FatGeometry& g = ctx.volume.Geometry();
    SectorSaveData d;
    d.bytesPerSector = g.BytesPerSector;
    d.firstSector = area.first;
    // An empty area is offered as one sector, and maxBytes starts as the whole area.
    d.sectors = std::max<std::int64_t>(1, area.count);
    d.maxBytes = d.sectors * g.BytesPerSector;
    // Leaving this dialog, or the file choice below, returns an outcome with ran still false.
    if (!port.runDialog(kSectorSaveDialog, d)) return out;

    const auto target = ChooseTargetFile(port, "Select target file");
    if (!target) return out;
    const std::string* path = &target->path;
    out.ran = true;
    {
        ops::ProgressScope progress(port, {"Sector Copy", "Saving to " + target->name, false});
        // Sectors are read one by one, as "clusters" of one sector each.
        const std::uint32_t bps = g.BytesPerSector;
        RawVolume& raw = ctx.volume.Raw();
        const char letter = g.DriveLetter;
        // Counts below 1 or above kMaxSectorsPerCall fail in the reader and are never passed to
        // ReadSectors.
        auto reader = [&raw, letter](std::int64_t first, std::int64_t count, std::uint8_t* into) {
            return count >= 1 && count <= RawVolume::kMaxSectorsPerCall &&
                   raw.ReadSectors(letter, first, static_cast<std::uint32_t>(count), into);
        };
        // limit is maxBytes as the dialog leaves it, at least 1, and the run covers it in whole
        // sectors: 1000 bytes at 512 per sector read 2 sectors.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(1, d.maxBytes));
        const std::int64_t sectors = static_cast<std::int64_t>((limit + bps - 1) / bps);
        // One run starts at the first sector. Because the cluster size is the sector size,
        // failedCluster gives a sector number.
        ops::ClusterRunSource source(reader, bps, {{d.firstSector, sectors}}, limit);
        ops::FileSink sink(target->fd, *path, target->appending);
        const ops::CopyOutcome copy =
            ops::CopyBlocks(source, sink, bps, [&](std::uint64_t done) { return progress.step(done, limit); });
        out.saved = copy.bytes;
        if (copy.status == ops::CopyStatus::ReadError)
            port.error("Error reading sector " + std::to_string(source.failedCluster()));
        // finish is called even after a read or write error, and a failure to close is reported as
        // a write error.
        const bool closed = sink.finish();
        if (copy.status == ops::CopyStatus::WriteError || !closed) port.error("Error writing to " + *path);
    }
    // The summary is shown whatever the errors were, with the bytes actually saved.
    std::string summary = std::to_string(out.saved) + " bytes saved to " + *path;
    // A target on the viewed drive changes that drive, so a reload is suggested.
    if (LiesOnDrive(*path, ctx.mountPoint)) summary += "\r\rReload drive to see updated file";
    port.information(summary);
    return out;
}

}  // namespace tw::fat

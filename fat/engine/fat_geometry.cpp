/*
 * Recognises FAT12/16/32 boot sectors and decodes them into a FatGeometry. FileSystemNameOf checks
 * the parameter block's numbers and requires the layout to leave room for at least one cluster.
 * FillGeometry then copies the bytes into a BootCopy shaped like a FAT32 boot sector and decodes
 * every field from that image. It also derives the sector layout and the cluster bounds. Both
 * functions compute the layout through layoutOf, so the check and the filled geometry agree.
 */
#include "fat/engine/fat_geometry.h"

#include "fat/engine/byte_order.h"

#include <algorithm>
#include <cstring>

namespace tw::fat {
namespace {

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// All three values are counted in sectors from the start of the volume.
struct Layout {
    std::uint64_t totalSectors = 0;
    std::uint64_t sectorsPerFat = 0;
    std::uint64_t dataStart = 0;
};

Layout layoutOf(std::span<const std::uint8_t> b, bool fat32) {
    Layout l;
    std::uint16_t ts16 = le16(b, boot::kTotalSectors16);
    l.totalSectors = ts16 ? ts16 : le32(b, boot::kTotalSectors32);
    l.sectorsPerFat = fat32 ? le32(b, boot::kSectorsPerFat32) : le16(b, boot::kSectorsPerFat16);
    std::uint64_t bps = le16(b, boot::kBytesPerSector);
    // The product is taken in 64 bits so that a large sectors-per-FAT cannot overflow.
    std::uint64_t fatEnd = le16(b, boot::kReservedSectors) + std::uint64_t{le8(b, boot::kNumberOfFats)} * l.sectorsPerFat;
    // The root area is rounded up to whole sectors. For example, 512 entries * 32 bytes over
    // 512-byte sectors gives 32 sectors. A zero sector size yields no root area instead of a
    // division by zero.
    std::uint64_t rootSectors = fat32 || bps == 0 ? 0 : (std::uint64_t{le16(b, boot::kRootEntries)} * 32 + bps - 1) / bps;
    l.dataStart = fatEnd + rootSectors;
    return l;
}

}  // namespace

std::string FileSystemNameOf(std::span<const std::uint8_t> b) {
    // Shorter input cannot hold bytes 3..89, where the parameter block lies.
    if (b.size() < 90) return {};
    std::uint16_t bps = le16(b, boot::kBytesPerSector);
    std::uint8_t spc = le8(b, boot::kSectorsPerCluster);
    if (!isPowerOfTwo(bps) || bps < 512 || bps > 4096) return {};
    if (!isPowerOfTwo(spc) || spc > 128) return {};
    if (le16(b, boot::kReservedSectors) == 0 || le8(b, boot::kNumberOfFats) == 0) return {};
    // A zero 16-bit sectors-per-FAT is what marks the block as FAT32.
    bool fat32 = le16(b, boot::kSectorsPerFat16) == 0;
    if (fat32) {
        // A root cluster below 2 is not a data cluster.
        if (le32(b, boot::kSectorsPerFat32) == 0 || le32(b, boot::kRootDirectoryCluster) < 2) return {};
    } else if (le16(b, boot::kRootEntries) == 0) {
        return {};
    }
    Layout l = layoutOf(b, fat32);
    // At least one data cluster must lie behind the FATs and the root area.
    if (l.totalSectors == 0 || l.dataStart + spc > l.totalSectors) return {};
    return fat32 ? "FAT32" : "FAT";
}

void FillGeometry(std::span<const std::uint8_t> b, bool isFat32, FatGeometry& g) {
    // DriveLetter survives the reset of every other field.
    char letter = g.DriveLetter;
    g = FatGeometry{};
    g.DriveLetter = letter;
    auto& c = g.BootCopy;
    if (isFat32) {
        std::copy_n(b.begin() + boot::kCopyFirst, boot::kCopySize, c.begin());
    } else {
        // The common block keeps its position, and the FAT12/16 extended record is moved to its
        // FAT32 offset. The FAT32-only fields between them stay zero from the reset.
        std::copy_n(b.begin() + boot::kCopyFirst, boot::kCommonBpbEnd - boot::kCopyFirst, c.begin());
        std::copy_n(b.begin() + boot::kExtendedBootRecord16, boot::kExtendedBootRecordSize,
                    c.begin() + (boot::kExtendedBootRecord32 - boot::kCopyFirst));
    }
    // Decode from a full-size image of the sector so that the FAT32 offsets apply unchanged.
    std::array<std::uint8_t, boot::kCopyFirst + boot::kCopySize> s{};
    std::copy(c.begin(), c.end(), s.begin() + boot::kCopyFirst);
    // Fixed-width text is kept with its padding spaces.
    auto text = [&](std::size_t at, std::size_t n) { return std::string(reinterpret_cast<const char*>(s.data() + at), n); };
    g.OemName = text(boot::kOemName, 8);
    g.BytesPerSector = le16(s, boot::kBytesPerSector);
    g.SectorsPerCluster = le8(s, boot::kSectorsPerCluster);
    g.ReservedSectors = le16(s, boot::kReservedSectors);
    g.NumberOfFats = le8(s, boot::kNumberOfFats);
    g.RootEntries = le16(s, boot::kRootEntries);
    g.TotalSectors16 = le16(s, boot::kTotalSectors16);
    g.MediaDescriptor = le8(s, boot::kMediaDescriptor);
    g.SectorsPerFat16 = le16(s, boot::kSectorsPerFat16);
    g.SectorsPerTrack = le16(s, boot::kSectorsPerTrack);
    g.NumberOfHeads = le16(s, boot::kNumberOfHeads);
    g.HiddenSectors = le32(s, boot::kHiddenSectors);
    g.TotalSectors32 = le32(s, boot::kTotalSectors32);
    g.SectorsPerFat32 = le32(s, boot::kSectorsPerFat32);
    g.ExtendedFlags = le16(s, boot::kExtendedFlags);
    g.FatVersion = le16(s, boot::kFatVersion);
    g.RootDirectoryCluster = le32(s, boot::kRootDirectoryCluster);
    g.FsInfoSector = le16(s, boot::kFsInfoSector);
    g.BackupBootSector = le16(s, boot::kBackupBootSector);
    g.LogicalDriveNumber = le8(s, boot::kLogicalDriveNumber);
    g.ExtendedBootSignature = le8(s, boot::kExtendedBootSignature);
    g.VolumeSerialNumber = le32(s, boot::kVolumeSerialNumber);
    g.VolumeLabel = text(boot::kVolumeLabel, 11);
    g.FileSystemType = text(boot::kFileSystemType, 8);

    g.IsFat32 = isFat32;
    // The kind of a FAT12/16 volume comes from its type text alone, as on the systems that made it.
    g.IsFat16 = !isFat32 && g.FileSystemType == "FAT16   ";
    g.SectorsPerFat = isFat32 ? g.SectorsPerFat32 : g.SectorsPerFat16;
    // The layout is computed from the caller's sector, the same way FileSystemNameOf computed it.
    Layout l = layoutOf(b, isFat32);
    g.TotalSectors = l.totalSectors;
    // For FAT32 this is simply the first sector after the FATs.
    g.RootStart = static_cast<std::int64_t>(g.ReservedSectors + std::uint64_t{g.NumberOfFats} * g.SectorsPerFat);
    g.DataStart = static_cast<std::int64_t>(l.dataStart);
    g.BytesPerCluster = std::uint32_t{g.BytesPerSector} * g.SectorsPerCluster;
    // This guards both against a division by zero and against an unsigned underflow when the data
    // start lies past the end.
    std::uint64_t dataClusters = g.SectorsPerCluster == 0 || l.totalSectors < l.dataStart
                                     ? 0 : (l.totalSectors - l.dataStart) / g.SectorsPerCluster;
    g.TotalBytes = dataClusters * g.BytesPerCluster;
    // Entries beyond one FAT copy are never read, so the copy's capacity bounds the cluster numbers.
    std::uint64_t fatEntries = std::uint64_t{g.SectorsPerFat} * g.BytesPerSector * 8 / g.EntryBits();
    // The +2 accounts for cluster numbers starting at 2, so the limit is one past the last usable
    // cluster.
    g.ClusterLimit = static_cast<std::int64_t>(std::min(dataClusters + 2, fatEntries));
}

}  // namespace tw::fat

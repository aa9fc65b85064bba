/*
 * Recognises and validates exFAT boot regions, computes the exFAT checksums, and fills a
 * FatGeometry from a sound boot sector. ReadExFatBoot tries the main region at sector 0 and then
 * the backup region, and for each region every sector size from 512 to 4096 bytes, because the
 * backup's byte offset depends on the sector size. A candidate is taken only if its own
 * sector-size shift matches the size tried, it passes soundNumbers, and every word of its checksum
 * sector equals ExFatBootChecksum. The boot-region and up-case table sums share rotateAdd; the
 * entry-set sum is its 16-bit form.
 */
#include "fat/engine/exfat_boot.h"

#include "fat/engine/byte_order.h"
#include "fat/engine/exfat_layout.h"

#include <algorithm>
#include <vector>

namespace tw::fat {
namespace {

// Rotates the sum right by one bit, then adds the byte, wrapping modulo 2^32. Example: a sum of 3
// and a byte of 0 give 0x80000001.
std::uint32_t rotateAdd(std::uint32_t sum, std::uint8_t byte) { return ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + byte; }

// The numbers of a boot sector, when they can describe an exFAT volume held by `sourceBytes`.
bool soundNumbers(std::span<const std::uint8_t> b, std::uint64_t sourceBytes) {
    using namespace exfat;
    // The last two bytes checked are the 0x55 0xAA boot signature.
    if (!IsExFatBootSector(b) || b[kBootSignature] != 0x55 || b[kBootSignature + 1] != 0xAA) return false;
    if (std::any_of(b.begin() + kMustBeZero, b.begin() + kMustBeZero + kMustBeZeroSize, [](std::uint8_t v) { return v != 0; }))
        return false;
    const unsigned bpsShift = b[kBytesPerSectorShift], spcShift = b[kSectorsPerClusterShift];
    // Sectors of 512 to 4096 bytes; clusters up to 32 MiB, and a cluster in one transfer.
    if (bpsShift < 9 || bpsShift > 12 || spcShift > 25 - bpsShift || spcShift > 15) return false;
    const std::uint8_t fats = b[kNumberOfFats];
    if (fats != 1 && fats != 2) return false;
    const std::uint64_t bps = 1ull << bpsShift;
    const std::uint64_t volumeLength = le64(b, kVolumeLength);
    const std::uint64_t fatOffset = le32(b, kFatOffset), fatLength = le32(b, kFatLength);
    const std::uint64_t heap = le32(b, kClusterHeapOffset), clusters = le32(b, kClusterCount);
    const std::uint64_t root = le32(b, kRootDirectoryCluster);
    // The first FAT must start past both boot regions, main and backup.
    if (fatOffset < 2 * kBootRegionSectors || fatLength == 0 || clusters == 0 || clusters > 0xFFFFFFF5u) return false;
    // Each FAT entry is 4 bytes, and clusters 0 and 1 have entries too. Example: 1000 clusters
    // need 4008 bytes, so one sector of 4096 bytes will do but not eight of 512.
    if (fatLength * bps < (clusters + 2) * 4) return false;
    if (heap < fatOffset + fats * fatLength) return false;
    // clusters << spcShift converts clusters to sectors, so the heap's end is compared with the
    // volume length in sectors.
    if (heap + (clusters << spcShift) > volumeLength) return false;
    // Heap clusters are numbered from 2, so the last valid root cluster is clusters + 1.
    if (root < 2 || root >= clusters + 2) return false;
    // The FATs must lie on the source; the heap may end early (a cut image) and is bounded by reads.
    return (fatOffset + fats * fatLength) * bps <= sourceBytes;
}

// The whole geometry is reset so that no value from an earlier volume survives. Only DriveLetter
// is carried over.
void fill(std::span<const std::uint8_t> b, FatGeometry& g, std::uint32_t region) {
    using namespace exfat;
    const char letter = g.DriveLetter;
    g = FatGeometry{};
    g.DriveLetter = letter;
    g.IsExFat = true;
    g.OemName.assign(reinterpret_cast<const char*>(b.data()) + kOemName, 8);
    g.FileSystemType = "exFAT";
    g.BytesPerSector = static_cast<std::uint16_t>(1u << b[kBytesPerSectorShift]);
    g.SectorsPerCluster = 1u << b[kSectorsPerClusterShift];
    // The FAT offset is stored as ReservedSectors, so FAT-position arithmetic of the form
    // ReservedSectors + (copy - 1) * SectorsPerFat works for exFAT as it does for FAT.
    g.ReservedSectors = le32(b, kFatOffset);
    g.NumberOfFats = b[kNumberOfFats];
    g.SectorsPerFat = g.SectorsPerFat32 = le32(b, kFatLength);
    g.RootDirectoryCluster = le32(b, kRootDirectoryCluster);
    g.VolumeSerialNumber = le32(b, kVolumeSerialNumber);
    g.ExFatRevision = le16(b, kFileSystemRevision);
    g.ExFatVolumeFlags = le16(b, kVolumeFlags);
    g.ExFatPercentInUse = b[kPercentInUse];
    g.ExFatPartitionOffset = le64(b, kPartitionOffset);
    g.ExFatBootRegion = region;
    g.TotalSectors = le64(b, kVolumeLength);
    g.DataStart = le32(b, kClusterHeapOffset);
    // exFAT's root directory is an ordinary heap cluster, so its area starts where the heap does.
    g.RootStart = g.DataStart;
    g.BytesPerCluster = std::uint32_t{g.BytesPerSector} * g.SectorsPerCluster;
    const std::uint64_t clusters = le32(b, kClusterCount);
    g.TotalBytes = clusters * g.BytesPerCluster;
    const std::uint64_t fatEntries = std::uint64_t{g.SectorsPerFat} * g.BytesPerSector / 4;
    // fill runs only after soundNumbers has passed, which guarantees room for clusters + 2
    // entries, so this comes to clusters + 2.
    g.ClusterLimit = static_cast<std::int64_t>(std::min(clusters + 2, fatEntries));
}

}  // namespace

bool IsExFatBootSector(std::span<const std::uint8_t> b) {
    static constexpr char kName[] = "EXFAT   ";
    // The size check comes first, so the 8-byte comparison stays inside the span.
    return b.size() >= 512 && std::equal(kName, kName + 8, b.begin() + exfat::kOemName);
}

std::uint32_t ExFatBootChecksum(std::span<const std::uint8_t> region, std::uint32_t bps) {
    std::uint32_t sum = 0;
    // The sum covers kChecksummedSectors sectors, or the whole region if it is shorter.
    const std::size_t n = std::min<std::size_t>(region.size(), std::size_t{bps} * exfat::kChecksummedSectors);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == exfat::kVolumeFlags || i == exfat::kVolumeFlags + 1 || i == exfat::kPercentInUse) continue;
        sum = rotateAdd(sum, region[i]);
    }
    return sum;
}

std::uint16_t ExFatSetChecksum(std::span<const std::uint8_t> set) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // The skipped indexes are absolute, so only the checksum field inside the first entry is
        // left out.
        if (i == exfat::kSetChecksum || i == exfat::kSetChecksum + 1) continue;
        std::uint8_t byte = set[i];
        if (i % exfat::kEntrySize == 0) byte |= exfat::kInUse;
        // This is a 16-bit rotate right followed by an add; the cast wraps the result to 16 bits.
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + byte);
    }
    return sum;
}

std::uint32_t ExFatTableChecksum(std::span<const std::uint8_t> table) {
    std::uint32_t sum = 0;
    for (std::uint8_t byte : table) sum = rotateAdd(sum, byte);
    return sum;
}

ExFatBootStatus ReadExFatBoot(platform::VolumeSource& src, FatGeometry& g) {
    // This read only tells an unreadable source apart from a damaged one; its bytes are not
    // examined.
    std::vector<std::uint8_t> first(512);
    if (!src.read(0, first.data(), first.size())) return ExFatBootStatus::Unreadable;
    bool anyRead = false;
    for (std::uint32_t region : {0u, exfat::kBootRegionSectors}) {
        // The sector size of each region comes from its own boot sector: the main one may be the damage.
        for (unsigned shift = 9; shift <= 12; ++shift) {
            const std::uint64_t bps = 1ull << shift;
            // The backup region starts kBootRegionSectors sectors in, so its byte offset changes
            // with each sector size tried.
            const std::uint64_t at = std::uint64_t{region} * bps;
            std::vector<std::uint8_t> r(bps * exfat::kBootRegionSectors);
            // A failed read skips only this size. anyRead turns the final result into Damaged
            // rather than Unreadable.
            if (!src.read(at, r.data(), r.size())) continue;
            anyRead = true;
            std::span<const std::uint8_t> boot(r.data(), bps);
            // If the shift stored in the sector differs from the size tried, the checksum sector
            // would be taken from the wrong place.
            if (boot[exfat::kBytesPerSectorShift] != shift || !soundNumbers(boot, src.size())) continue;
            const std::uint32_t sum = ExFatBootChecksum(r, static_cast<std::uint32_t>(bps));
            std::span<const std::uint8_t> sums(r.data() + bps * exfat::kChecksummedSectors, bps);
            bool match = true;
            // The checksum sector holds the sum repeated in each 4-byte word, for example 128
            // copies in a 512-byte sector; every copy must match.
            for (std::size_t i = 0; i + 4 <= sums.size() && match; i += 4) match = le32(sums, i) == sum;
            if (!match) continue;
            fill(boot, g, region);
            return region == 0 ? ExFatBootStatus::Main : ExFatBootStatus::Backup;
        }
    }
    return anyRead ? ExFatBootStatus::Damaged : ExFatBootStatus::Unreadable;
}

}  // namespace tw::fat

/*
 * Fuzz targets that drive the FAT loader over a memory image built from fuzzer bytes. LoadTarget
 * treats the input as a whole volume. It loads every FAT copy, then probes the cluster, chain and
 * free-test calls across valid and out-of-range clusters, and on exFAT also the directory tree.
 * ScanTarget instead builds a fixed, sound boot sector of the kind chosen by the first byte, and
 * lets the rest of the input fill the FAT, root area and data. Only the directory scan then meets
 * untrusted bytes.
 */
#include "fat/fuzz/fuzz_targets.h"

#include "fat/engine/byte_order.h"
#include "fat/engine/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tw::fat::fuzz {
namespace {

std::unique_ptr<FatVolume> volumeOver(std::vector<std::uint8_t> bytes) {
    // The source factory ignores the drive letter and opens a memory source over the captured
    // bytes each time it is called.
    return std::make_unique<FatVolume>([bytes = std::move(bytes)](char) {
        return std::make_unique<platform::MemoryVolumeSource>(bytes, "fuzz.img");
    });
}

void touchRecords(const FileList& files) {
    // Every record's text accessors are called and their sizes summed, so the code that formats
    // them runs on fuzzed data.
    std::size_t sink = 0;
    for (const TFileInfo& r : files)
        sink += r.Path().size() + r.Name.size() + r.DosAlias().size() + r.Attr().size() + r.Modified().size() +
                r.Accessed().size() + r.Created().size();
    if (sink == 1) std::abort();  // keeps the texts from being optimised away
}

}  // namespace

void LoadTarget(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    // Short inputs are zero-padded to 32768 bytes, so a small seed still gives sectors to read
    // past the boot sector.
    if (bytes.size() < 32768) bytes.resize(32768, 0);
    auto v = volumeOver(std::move(bytes));
    if (v->CheckDrive('C') != kDriveOk) return;
    const FatGeometry& g = v->Geometry();
    // Copies are loaded from last to first, so the final loaded table is copy 1.
    for (int copy = g.NumberOfFats; copy >= 1; --copy) {
        if (!v->LoadFat(copy)) return;
    }
    const std::int64_t limit = std::min<std::int64_t>(g.ClusterLimit, 600);
    // The probes run from -1 to min(ClusterLimit, 600) inclusive, so invalid clusters below 2 and
    // at the limit are exercised too.
    for (std::int64_t c = -1; c <= limit; ++c) {
        v->NextCluster(c);
        v->PrevCluster(c);
        v->IsClusterFreeOnDisk('C', c);
    }
    for (std::int64_t c = 2; c < std::min<std::int64_t>(limit, 24); ++c) v->ReadChain('C', c, false);
    v->ReadChain('C', 0, false);
    v->ClusterToSector(g.ClusterLimit - 1);
    // exFAT keeps its tree, bitmap and up-case table in the heap: the load reads them all.
    if (g.IsExFat && v->LoadFat(g.ActiveFatCopy()) && v->LoadDirectoryTree("C:")) {
        touchRecords(v->Files());
        for (std::int64_t c = -1; c <= limit; ++c) v->IsClusterFree(c);
    }
}

void ScanTarget(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const int kind = data[0] % 3;  // 0 FAT12, 1 FAT16, 2 FAT32
    constexpr std::uint32_t kClusters = 64;
    const std::uint32_t rootSectors = kind == 2 ? 0 : 1;
    // The image has a boot sector, one FAT sector, one root-area sector on FAT12/16 (16 entries of
    // 32 bytes) and 64 one-sector clusters: 67 sectors, or 66 on FAT32.
    const std::uint32_t total = 1 + 1 + rootSectors + kClusters;
    std::vector<std::uint8_t> b(std::size_t{total} * 512, 0);
    std::span<std::uint8_t> s(b);
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    putLe16(s, boot::kBytesPerSector, 512);
    b[boot::kSectorsPerCluster] = 1;
    putLe16(s, boot::kReservedSectors, 1);
    b[boot::kNumberOfFats] = 1;
    putLe16(s, boot::kTotalSectors16, static_cast<std::uint16_t>(total));
    b[boot::kMediaDescriptor] = 0xF8;
    if (kind == 2) {
        putLe32(s, boot::kSectorsPerFat32, 1);
        putLe32(s, boot::kRootDirectoryCluster, 2);
        std::memcpy(&b[boot::kFileSystemType], "FAT32   ", 8);
    } else {
        putLe16(s, boot::kRootEntries, 16);
        putLe16(s, boot::kSectorsPerFat16, 1);
        std::memcpy(&b[boot::kExtendedBootRecord16 + 18], kind == 1 ? "FAT16   " : "FAT12   ", 8);
    }
    // The fuzz bytes overwrite everything after the boot sector, up to the image size. The
    // geometry therefore stays fixed.
    std::copy_n(data + 1, std::min(size - 1, b.size() - 512), b.begin() + 512);
    auto v = volumeOver(std::move(b));
    // The boot sector is built sound, so a refused drive or FAT is a loader fault and aborts.
    if (v->CheckDrive('C') != kDriveOk || !v->LoadFat(1)) std::abort();  // the geometry is sound
    ScanObserver observer;
    observer.message = [](const std::string& m) {
        // Every message passed to the observer must have text, and an empty one aborts.
        if (m.empty()) std::abort();
    };
    v->LoadDirectoryTree("C:", observer);
    touchRecords(v->Files());
}

}  // namespace tw::fat::fuzz

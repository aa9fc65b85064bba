// Tiny FAT volumes built in memory for unit tests: a boot sector, FAT copies, a root area and
// data clusters, with helpers to write FAT entries and directory slots.
#pragma once

#include "fat/engine/fat_volume.h"
#include "platform/volume_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::fat::test {

struct TinyFat {
    FatKind kind = FatKind::Fat16;
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reservedSectors = 1;
    std::uint8_t numberOfFats = 2;
    std::uint16_t rootEntries = 32;   // FAT12/16
    std::uint32_t totalSectors = 0;
    std::uint32_t sectorsPerFat = 0;
    std::vector<std::uint8_t> bytes;

    // A formatted, empty volume. FAT32 puts its root directory in cluster 2.
    static TinyFat Make(FatKind kind, std::uint32_t totalSectors = 2048, std::uint8_t sectorsPerCluster = 1);

    std::int64_t dataStart() const;
    std::int64_t rootStart() const { return reservedSectors + std::int64_t{numberOfFats} * sectorsPerFat; }
    std::int64_t rootCluster() const { return kind == FatKind::Fat32 ? 2 : 0; }
    // Writes an entry into every FAT copy (FAT12: only its 12 bits).
    void setFat(std::int64_t cluster, std::uint32_t value);
    // Links the clusters into a chain ending with an end-of-chain mark.
    void chain(std::initializer_list<std::int64_t> clusters);
    // The bytes of a cluster, or with 0 of the FAT12/16 root area.
    std::uint8_t* cluster(std::int64_t c);
    std::uint8_t* slot(std::int64_t dirCluster, std::size_t index) { return cluster(dirCluster) + index * 32; }

    // A short-name slot; `name11` is the 11-byte name field ("README  TXT").
    void putEntry(std::int64_t dirCluster, std::size_t index, const std::string& name11, std::uint8_t attr,
                  std::uint32_t firstCluster, std::uint32_t size);
    // A long-name slot holding the given UTF-16 part (at most 13 units; shorter ones end with 0).
    void putLongPart(std::int64_t dirCluster, std::size_t index, std::uint8_t sequence, const std::u16string& part);
    // "." and ".." slots of a directory.
    void putDots(std::int64_t dirCluster, std::uint32_t parent);

    std::unique_ptr<platform::MemoryVolumeSource> source() const;
};

// A volume over a copy of the bytes at drive C:, checked and its FAT loaded.
std::unique_ptr<FatVolume> Load(const std::vector<std::uint8_t>& bytes, bool loadFat = true);
platform::MemoryVolumeSource& MemorySource(FatVolume& v);

}  // namespace tw::fat::test

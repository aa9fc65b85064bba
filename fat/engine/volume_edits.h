// Edits of the on-disk structures of a loaded FAT volume, made inside its write lock: purging the
// slots of a deleted entry, deleting a live entry as the file system would (its slots marked
// erased, its chain freed in every FAT copy, the FAT32 free count kept right), and the checks
// that what is about to be changed on disk is still what the loaded file list says it is.
//
// Every change goes through `SectorEdits`: the sectors to change are read, changed in memory and
// then written together; when a write fails, the sectors already written get their old bytes
// back, so that a failed edit leaves the volume as it was as far as the medium allows.
#pragma once

#include "fat/engine/fat_volume.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::fat {

class SectorEdits {
public:
    explicit SectorEdits(FatVolume& volume, const platform::WritePlan* plan = nullptr) : volume_(volume), plan_(plan) {}

    // The bytes of sector `n` to change in place, read from the volume on first use. Null when
    // the sector cannot be read.
    std::uint8_t* sector(std::int64_t n);
    std::size_t sectorCount() const { return entries_.size(); }

    // Writes the changed bytes of every sector, in the order the sectors were first asked for.
    // False when a write failed: `failedSector` names it and the bytes written before it were
    // given their old values back (`restored` tells whether that worked).
    bool commit();
    std::int64_t failedSector() const { return failed_; }
    bool restored() const { return restored_; }

private:
    struct Entry {
        std::int64_t sector;
        std::vector<std::uint8_t> before, after;
    };
    FatVolume& volume_;
    const platform::WritePlan* plan_;
    std::vector<Entry> entries_;
    std::unordered_map<std::int64_t, std::size_t> index_;
    std::int64_t failed_ = -1;
    bool restored_ = true;
};

// Where one 32-byte slot of a directory lies on disk.
struct SlotPlace {
    std::int64_t cluster = 0;       // the directory block: a cluster, or 0 for the FAT12/16 root area
    std::uint64_t blockOffset = 0;  // offset of the slot inside that block
    std::int64_t sector = 0;        // sector holding the slot
    std::uint32_t sectorOffset = 0; // offset of the slot inside that sector
};

// The places of slots `fRec` .. `fRec + nRec - 1` (counted from 1) of the directory whose chain
// starts at `dirCluster` (0: the FAT12/16 root area), following the loaded FAT from block to
// block. False with the text to show when a slot lies beyond the directory's chain
// ("Error reading cluster N", N the number the chain gave instead of a cluster).
bool LocateSlots(const FatVolume& volume, std::int64_t dirCluster, std::int64_t fRec, std::int64_t nRec,
                 std::vector<SlotPlace>* places, std::string* error);

// "Offset 0040 of cluster 5 is not an erased directory entry. Reload drive to refresh the file tree."
std::string NotErasedText(const SlotPlace& place);

// Whether the slots of a record on disk are still the entry the record was made from: long-name
// slots in front of a short-name slot with the record's name, attributes, first cluster and
// size. `deletedMark`: byte 0 of the short-name slot may also be the deleted mark 0xE5.
bool SlotsMatchRecord(std::span<const std::uint8_t* const> slots, const TFileInfo& record, bool deletedMark);

// `PurgeSlotSet`: every slot of the set becomes 0xE5 followed by 31 zero bytes. A slot that is not
// marked erased is accepted only inside a directory block that is free on disk (the entries of a
// deleted directory keep their first byte); with `expected`, the slots must also still hold that
// record's entry. Nothing of the set is written when a check fails. Returns the text to show,
// empty on success.
std::string PurgeSlotSet(FatVolume& volume, std::int64_t dirCluster, std::int64_t fRec, std::int64_t nRec,
                         const TFileInfo* expected = nullptr);

// Checks, inside the lock, that a live file's entry on disk is the record's and that the first FAT
// copy on disk links `chain` as the loaded FAT does. Empty when so, else why not.
std::string CheckLiveFileOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain);

// How many FAT entries of the loaded table link to each of `clusters`, and which live records
// (other than directories' own "." and "..") start at one of them: a chain that another chain or
// entry shares must not be overwritten as one file's.
struct ClusterClaims {
    std::unordered_map<std::int64_t, std::uint32_t> linksTo;
    std::unordered_map<std::int64_t, std::uint32_t> liveStarts;
};
ClusterClaims CountClusterClaims(const FatVolume& volume, const std::unordered_set<std::int64_t>& clusters);
// Whether `chain` belongs to `record` alone by those counts.
bool ChainIsExclusive(const ClusterClaims& claims, const TFileInfo& record, std::span<const std::int64_t> chain);

// Sets the attribute byte of a live file's short-name slot to 0 ("no attributes").
std::string ClearAttributesOnDisk(FatVolume& volume, const TFileInfo& record);

// Deletes a live file's entry as the file system does: byte 0 of each of its slots becomes 0xE5,
// each cluster of `chain` becomes free in every FAT copy, and on FAT32 the FSInfo free count
// grows by the clusters freed (when it is known). All or nothing as far as the medium allows.
std::string DeleteEntryOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain);

}  // namespace tw::fat

// What proves a raw write on a loaded FAT volume harmless before it is made: every place a
// command means to write is listed in a write plan with its reason, and each listed place is
// checked against every source of allocation truth the volume has - the FAT copies it trusts as
// they are on the medium now, and the chains of every live file and directory, the FAT32 root's
// included. Where the volume disagrees with itself about a place, nothing is guessed: that item
// is refused with the conflict named, and the other items go on.
#pragma once

#include "fat/engine/fat_volume.h"
#include "fat/engine/volume_edits.h"
#include "platform/write_plan.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

// The FAT copies (1-based) that hold the volume's allocation: all of them while FAT32 mirroring
// is on (and on FAT12/16), else the active one alone - the others are stale by design (on exFAT
// the one the volume flags name).
std::vector<int> TrustedFatCopies(const FatGeometry& g);

// Decodes a raw entry like the loaded table, except that a link past the volume's clusters
// (`limit`) comes out as kClusterBad: a chain that leaves the volume is damage, not an end.
std::int64_t DecodeFatEntry(std::uint32_t raw, FatKind kind, std::int64_t limit);

// Why no raw write may be made on the volume at all, or empty: its type text names another FAT
// kind than its cluster count (the table would be read and written with the wrong entry width).
std::string VolumeConflict(const FatGeometry& g);

class WriteChecker {
public:
    // Reads the trusted FAT copies from the medium and claims, for every live record, the chain
    // each of them gives it. `ok()` is false when a copy cannot be read (`error()` says which).
    explicit WriteChecker(FatVolume& volume);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& volumeConflict() const { return conflict_; }
    const std::vector<int>& copies() const { return copies_; }

    // Each returns empty when the place may be written, else the conflict to show.
    // A cluster to be wiped as unused: free in every trusted copy and in no live chain. One that
    // every trusted copy has in use, and no listed chain claims, was allocated since the drive
    // was loaded: `allocated` is set and the text says so (it is skipped, not a conflict).
    std::string FreeCluster(std::int64_t cluster, bool* allocated = nullptr) const;
    // The clusters of a live file's chain (its data, its slack, its deletion): inside the data
    // area, linked as `chain` says in every trusted copy, and claimed by that file alone.
    std::string FileChain(const TFileInfo& record, std::span<const std::int64_t> chain) const;
    // The slots of a record: in the FAT12/16 root area for a root entry, else in clusters that
    // only the record's directory claims (a deleted directory's: clusters no live chain claims).
    std::string Slots(const TFileInfo& record, const std::vector<SlotPlace>& places) const;

    // The name of a claim's owner for messages ("C:\B.BIN", "C:\" for the root).
    std::string OwnerName(std::int64_t owner) const;

    // Why no cluster of the volume may be taken as free, or empty: on exFAT, the allocation
    // bitmap marks free a cluster that a live file, folder or system file claims, or two of them
    // claim one cluster. Such a bitmap cannot be trusted about any other cluster either.
    const std::string& FreeSpaceConflict() const { return freeConflict_; }

    // Claim owners that are no record: the exFAT allocation bitmap and up-case table.
    static constexpr std::int64_t kBitmapOwner = -2;
    static constexpr std::int64_t kUpcaseOwner = -3;

private:
    std::uint32_t rawEntry(std::size_t copy, std::int64_t cluster) const;
    std::int64_t decoded(std::size_t copy, std::int64_t cluster) const;
    void claimChains();
    void claimExFat();
    bool bitmapSet(std::int64_t cluster) const;
    std::string exFatFileChain(const TFileInfo& record, std::span<const std::int64_t> chain) const;
    // The first cluster of `chain` that another owner claims too, named; empty when none.
    std::string otherOwner(const TFileInfo& record, std::span<const std::int64_t> chain) const;

    FatVolume& volume_;
    std::string error_, conflict_;
    std::vector<int> copies_;
    std::vector<std::vector<std::uint8_t>> tables_;  // the trusted copies' entries, as read
    std::vector<std::uint8_t> bitmap_;               // exFAT: the allocation bitmap, as read
    std::string freeConflict_;
    platform::ClaimMap claims_;
};

// Under the lock, just before a run of clusters is written: which of [first, first + count) are
// still free in every trusted FAT copy on the medium now (`freeNow`, one flag per cluster); on
// exFAT, free in the allocation bitmap on the medium.
// False when the FAT could not be read.
bool StillFreeOnDisk(FatVolume& volume, std::int64_t first, std::int64_t count, std::vector<char>* freeNow);

// The byte extents of the FAT-side writes, for the write plan; each names its reason.
// The chain's clusters, one extent per run of neighbouring clusters.
void PlanClusters(const FatVolume& volume, std::span<const std::int64_t> chain, const std::string& reason,
                  platform::WritePlan& plan);
// The deletion of a live entry: byte 0 of each slot, each chain cluster's entry in every trusted
// copy, and on FAT32 the FSInfo free count.
void PlanDeletion(const FatVolume& volume, const std::vector<SlotPlace>& places, std::span<const std::int64_t> chain,
                  const std::string& name, platform::WritePlan& plan);
// The attribute byte of a live entry's short-name slot.
void PlanAttributes(const FatVolume& volume, const std::vector<SlotPlace>& places, const std::string& name,
                    platform::WritePlan& plan);
// Every byte of each slot (a purge).
void PlanSlots(const FatVolume& volume, const std::vector<SlotPlace>& places, const std::string& name,
               platform::WritePlan& plan);

}  // namespace tw::fat

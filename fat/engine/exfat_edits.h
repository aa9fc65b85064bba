// Edits of an exFAT volume's structures inside its write lock: purging the entry set of a deleted
// file, and deleting a live file as exFAT drivers do (the in-use bit of every entry of its set
// cleared, its clusters freed in the allocation bitmap and, for a FAT-chained file, in the FAT).
// Each first proves, on the medium, that the set is still the one the loaded list was made from.
#pragma once

#include "fat/engine/fat_volume.h"
#include "fat/engine/volume_edits.h"
#include "platform/write_plan.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

// The places of the entries of a record's set, inside its directory's clusters as the scan read
// them: a set that crosses from one cluster into the next is followed there. False with the text
// to show when the directory holds fewer entries.
bool LocateExFatSet(const FatVolume& volume, const TFileInfo& record, std::vector<SlotPlace>* places, std::string* error);

// Why the bytes of a set cannot be trusted for a write (its length, its checksum, its clusters),
// or empty. `set` holds the record's entries as the medium has them.
std::string ExFatSetFault(const FatVolume& volume, std::span<const std::uint8_t> set);

// The same for the set at `places` as the medium holds it now (reading it), or the read error.
std::string ExFatSetFaultOnDisk(FatVolume& volume, const std::vector<SlotPlace>& places);

// Where the allocation bitmap keeps a cluster's bit: the byte's offset on the volume and the bit.
// False when the bitmap was not read or does not reach the cluster.
bool ExFatBitmapPlace(const FatVolume& volume, std::int64_t cluster, std::uint64_t* offset, unsigned* bit);

// The bitmap bytes of `clusters`, one extent per stretch of neighbouring bytes.
void PlanExFatBitmap(const FatVolume& volume, std::span<const std::int64_t> clusters, const std::string& reason,
                     platform::WritePlan& plan);

// The deletion of a live file: the type byte of each entry of its set, its bitmap bits, and for a
// FAT-chained file its entries in the active FAT.
void PlanExFatDeletion(const FatVolume& volume, const TFileInfo& record, const std::vector<SlotPlace>& places,
                       std::span<const std::int64_t> chain, const std::string& name, platform::WritePlan& plan);

// Every entry of a deleted set keeps its type with the in-use bit clear and loses the other 31
// bytes: no name, size, time or cluster is left, and the directory goes on past it (a zero type
// would end it there). An entry still in use is written only inside a deleted folder whose
// cluster the bitmap on the medium has free. Nothing is written when a check fails; returns the
// text to show, empty on success.
std::string PurgeExFatSet(FatVolume& volume, const TFileInfo& record);

// Inside the lock: the live set on the medium is still the record's (in use, its first cluster,
// length and chain kind, a sound checksum), a FAT-chained file's chain is linked in the active FAT
// as `chain` says, and the bitmap marks every cluster of `chain` in use. Empty when so.
std::string CheckExFatFileOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain);

// Deletes a live file as exFAT drivers do: the in-use bit of every entry of its set, then its
// bitmap bits, then (FAT-chained) its FAT entries. All or nothing as far as the medium allows.
std::string DeleteExFatFileOnDisk(FatVolume& volume, const TFileInfo& record, std::span<const std::int64_t> chain);

}  // namespace tw::fat

// The partition table of a whole disk (an image of a disk, a whole-disk block device, or an Expert
// Witness image of either): the master boot record with its chain of logical partitions, or the
// GUID partition table with its backup. Every value read from the disk is treated as hostile:
// entries that lie outside the disk or overlap an earlier one are left out with a problem text,
// the logical chain is bounded and ends when it loops, and a GPT is believed only when its CRCs
// hold (the backup header stands in for a damaged primary).
#pragma once

#include "platform/volume_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw::platform {

enum class FsHint { Unknown, Fat, Ntfs };

// Whether a 512-byte boot sector is that of a FAT or an NTFS volume.
FsHint ProbeBootSector(const std::uint8_t* sector);
// The same for the boot sector at `offset` of a source; Unknown when it cannot be read.
FsHint ProbeFileSystem(VolumeSource& source, std::uint64_t offset = 0);

enum class TableScheme { None, Mbr, Gpt };

struct PartitionEntry {
    unsigned number = 0;         // MBR: 1-4 primary, 5 and up logical in chain order; GPT: slot + 1
    std::uint64_t offset = 0;    // bytes from the start of the disk
    std::uint64_t length = 0;    // bytes
    std::string type;            // "FAT32 LBA (0x0C)", "Basic data", or the type GUID
};

struct PartitionTable {
    TableScheme scheme = TableScheme::None;
    std::uint32_t sectorSize = 512;
    std::vector<PartitionEntry> partitions;  // the usable entries, in table order
    // One sentence for each entry left out and each damaged structure, naming the disk.
    std::vector<std::string> problems;
};

// Reads the table of `disk`. A source whose first sector is itself a FAT or NTFS boot sector is a
// volume, not a disk: scheme None, no partitions. `name` names the disk in the problem texts.
PartitionTable ReadPartitionTable(VolumeSource& disk, const std::string& name);

// "Basic data", "EFI system", ... for known GPT type GUIDs, else the GUID as text.
std::string GptTypeName(const std::uint8_t* guid);

}  // namespace tw::platform

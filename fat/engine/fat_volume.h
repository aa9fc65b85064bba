// One loaded FAT volume: raw access, geometry, the in-memory FAT with its reverse table, the
// chain buffer and the records of the directory scan. One object owns all of a load's state;
// `Reset` returns it to the state without a drive.
#pragma once

#include "fat/engine/dir_slots.h"
#include "fat/engine/fat_geometry.h"
#include "fat/engine/file_info.h"
#include "fat/engine/raw_volume.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw::fat {

// Result codes of `CheckDrive`.
enum CheckDriveCode : int {
    kDriveOk = 0,
    kDriveNetworkOrCdrom = 1,
    kDriveNotReady = 2,
    kDriveCompressed = 3,  // never given on Linux: no compressed FAT volumes exist there
    kDriveNotFat = 4,
    kDriveBootUnreadable = 5,
    kDriveExFatBootDamaged = 6,  // exFAT: neither boot region has a matching checksum
};

// Decoded FAT entries (`NextCluster`, `PrevCluster`): 0 free, 1 reserved, -1 end of chain,
// -2 bad or out of range, 2 and above a cluster number.
inline constexpr std::int64_t kClusterFree = 0;
inline constexpr std::int64_t kClusterReserved = 1;
inline constexpr std::int64_t kClusterEnd = -1;
inline constexpr std::int64_t kClusterBad = -2;

// Byte offset of a cluster's entry inside one FAT copy (FAT12: the first of its two bytes).
std::uint64_t FatEntryOffset(FatKind kind, std::int64_t cluster);

// The user-facing text of a failed `CheckDrive` (empty for code 0). `driveText` is like "C:".
std::string CheckDriveMessage(int code, const std::string& driveText);
inline constexpr const char* kLoadFatFailedMessage =
    "Error loading FAT table. Probable cause is not enough memory.";

// How the directory scan talks to whoever runs it.
struct ScanObserver {
    // Called once per directory before it is read, with the counts so far; false cancels the scan.
    std::function<bool(std::uint64_t fileCount, std::uint64_t dirCount)> progress;
    // A message for the user (a directory whose cluster another directory already claimed).
    std::function<void(const std::string& text)> message;
};

class FatVolume {
public:
    explicit FatVolume(RawVolume::Opener opener);

    RawVolume& Raw() { return raw_; }
    const FatGeometry& Geometry() const { return geometry_; }
    FileList& Files() { return files_; }
    const FileList& Files() const { return files_; }
    std::uint64_t FileCount() const { return fileCount_; }
    std::uint64_t DirCount() const { return dirCount_; }

    // Back to the state without a drive: DriveLetter "?", ClusterLimit 0, no tables, no records.
    // Open volume handles stay open (see `RawVolume::CloseVolumes`).
    void Reset();

    // Boot sector and geometry -----------------------------------------------------------------
    // Code 0 to 5 (CheckDriveCode). On 0 the geometry is filled and DriveLetter set.
    int CheckDrive(char letter);
    std::int64_t ClusterToSector(std::int64_t cluster) const;
    // Another file system whose marks the checked volume also holds ("ext2", "NTFS"), empty when
    // none; every raw write to such a volume is refused, since the FAT's free clusters may be its data.
    const std::string& OtherFileSystem() const { return otherFileSystem_; }
    std::string OtherFileSystemWarning() const;
    // Said once after a load that had to work around the boot sector (an exFAT volume whose main
    // boot region is damaged, read from its backup); empty when none.
    const std::string& BootWarning() const { return bootWarning_; }

    // FAT table ------------------------------------------------------------------------------
    // Loads FAT copy `copy` (1..NumberOfFats) and builds the reverse table.
    bool LoadFat(int copy);
    std::int64_t NextCluster(std::int64_t cluster) const;
    std::int64_t PrevCluster(std::int64_t cluster) const;
    // Raw entry values as held in memory (FAT32: all 32 bits), for the FAT grids. exFAT: the
    // values on disk, while `NextCluster` also links the clusters of contiguous live files.
    std::uint32_t FatEntry(std::int64_t cluster) const;
    std::span<const std::uint8_t> FatTable() const { return fatTable_; }
    std::span<const std::uint8_t> PrevTable() const {
        ensureReverseTable();
        return prevTable_;
    }
    // After a file's clusters were freed on disk: free in the loaded FAT (and on exFAT in the
    // loaded bitmap, no longer claimed).
    void MarkClustersFree(std::span<const std::int64_t> clusters);
    // True when the first FAT copy on disk has 0 for the cluster. Keeps two FAT sectors cached.
    bool IsClusterFreeOnDisk(char letter, std::int64_t cluster);
    // The decoded entry of a cluster in the first FAT copy on disk, through the same cache; false
    // when the cluster is outside the volume or its FAT sector cannot be read.
    bool NextClusterOnDisk(char letter, std::int64_t cluster, std::int64_t* next);
    void ResetDiskFatCache();

    // The one test of a free cluster for every command. FAT: its entry is 0. exFAT: the
    // allocation bitmap marks it free and no live file or folder claims it by chain or by its
    // contiguous range (a contiguous file's FAT entries are 0, so the FAT proves nothing there).
    // False for cluster numbers outside the volume, and on exFAT before the scan has run.
    bool IsClusterFree(std::int64_t cluster) const;

    // What the exFAT scan found besides the files (empty values on FAT volumes).
    struct ExFatInfo {
        std::int64_t bitmapCluster = 0, upcaseCluster = 0;
        std::uint64_t bitmapBytes = 0, upcaseBytes = 0;
        bool bitmapLoaded = false;  // false: no cluster is taken as free
        bool upcaseSound = false;   // its checksum matched
        std::uint64_t bitmapUsedClusters = 0;
    };
    const ExFatInfo& ExFat() const { return exInfo_; }
    // exFAT: the clusters of a directory as the scan read them (its range or its chain; a deleted
    // folder's chain only as far as its clusters are free), and those of the allocation bitmap
    // and the up-case table as they were read.
    std::vector<std::int64_t> ExFatDirectoryClusters(const TFileInfo& dir) const { return exFatDirectoryClusters(dir, dir.Deleted); }
    const std::vector<std::int64_t>& ExFatBitmapClusters() const { return exBitmapChain_; }
    const std::vector<std::int64_t>& ExFatUpcaseClusters() const { return exUpcaseChain_; }
    // exFAT: whether the loaded allocation bitmap has the cluster's bit clear, whoever claims it.
    bool ExFatBitmapFree(std::int64_t cluster) const;

    // The form in which two names or paths (UTF-8) are equal when the volume takes them as the
    // same: on exFAT each character through the volume's up-case table (simple case folding when
    // the table is missing or damaged); on FAT the name itself.
    std::string NameKey(std::string_view name) const;

    // The clusters of the chain from `start`, following the FAT until a value below 2. A chain
    // that runs into itself ends before the first cluster it would visit again, so it never
    // holds more than ClusterLimit - 2 clusters.
    std::vector<std::int64_t> WalkChain(std::int64_t start, std::size_t maxClusters = SIZE_MAX) const;
    // The same into `chain`, whose room is reused.
    void WalkChainInto(std::int64_t start, std::size_t maxClusters, std::vector<std::int64_t>& chain) const;

    // Reads the chain from `start` (or only its first cluster, or with start 0 on FAT12/16 the
    // root directory area) into the chain buffer, consecutive clusters in one read. With
    // `unreadable` a cluster that cannot be read does not fail the read: it is added there and
    // holds erased slots, so that a directory's later clusters are still parsed.
    bool ReadChain(char letter, std::int64_t start, bool firstClusterOnly,
                   std::vector<std::int64_t>* unreadable = nullptr);
    std::span<const std::uint8_t> ChainBuffer() const { return {chainBuffer_.data(), chainBytes_}; }
    std::size_t ChainSlotCount() const { return chainSlotCount_; }
    const std::vector<std::int64_t>& ClusterChain() const { return clusterChain_; }
    SlotView ChainSlot(std::size_t i) const { return SlotView(chainBuffer_.data() + i * slot::kSize, slot::kSize); }

    // What the directory scan could not use: directory clusters that could not be read (their
    // entries are missing), and live files whose chain ends before their size does, each with the
    // last cluster of its chain.
    struct ScanDamage {
        std::vector<std::int64_t> unreadableClusters;
        std::vector<std::pair<std::int32_t, std::int64_t>> shortChains;  // record index, last cluster
        std::vector<std::int32_t> damagedSets;  // exFAT: records whose entry set failed its checks
        bool any() const { return !unreadableClusters.empty() || !shortChains.empty() || !damagedSets.empty(); }
    };
    const ScanDamage& Damage() const { return damage_; }

    // Directory scan --------------------------------------------------------------------------
    // Fills Files() with the root record and every entry found below it. False when cancelled.
    bool LoadDirectoryTree(const std::string& driveText, const ScanObserver& observer = {});
    // Scans a directory and, below it, every directory it holds, appending their records in the
    // scan order (each directory's entries together, subdirectories depth first in slot order).
    // Returns the number of entries found directly in the directory.
    std::int64_t ScanDirectory(const PathNode* path, std::int64_t cluster, bool deleted, std::int32_t ownerIndex);
    // Appends a record per entry of the chain buffer; returns how many.
    std::int64_t ParseDirectorySlots(const PathNode* path, std::int32_t ownerIndex, bool deleted);

    // Write lock of the loaded drive; on refusal `message` holds the text to show.
    // exFAT volumes are refused unless the command's writes are planned and proven for exFAT
    // (`exFatProven`).
    bool LockDriveForWriting(std::string* message, bool exFatProven = false);
    static std::string ExFatWriteRefusal(const std::string& driveText) {
        return "Writing to drive " + driveText + " is not supported on exFAT volumes yet.";
    }
    void UnlockDriveAfterWriting() { raw_.UnlockDriveAfterWriting(geometry_.DriveLetter); }

private:
    bool readDiskEntry(char letter, std::int64_t cluster, std::uint32_t* raw);
    std::int64_t decode(std::uint32_t raw) const;
    std::uint32_t entryOf(const std::vector<std::uint8_t>& table, std::int64_t cluster) const;
    void setEntry(std::vector<std::uint8_t>& table, std::int64_t cluster, std::uint32_t value) const;
    bool readSectorRange(char letter, std::int64_t first, std::uint64_t count, std::uint8_t* into);
    void noteShortChains();
    std::int64_t scanOne(const PathNode* path, std::int64_t cluster, bool deleted, std::int32_t ownerIndex);
    bool readClusterList(char letter, std::uint64_t unitBytes, std::uint64_t unitSectors,
                         std::vector<std::int64_t>* unreadable);
    void rebuildReverseTable();
    void ensureReverseTable() const;
    // Appends a record of the scan and counts it as a file or a folder.
    void appendScanned(TFileInfo r);
    int checkExFat(char letter, platform::VolumeSource& source);
    void resetExFat();
    void resetExFatScan();
    std::int64_t scanExFat(const PathNode* path, bool deleted, std::int32_t ownerIndex);
    std::int64_t parseExFatSets(const PathNode* path, std::int32_t ownerIndex, bool deleted, bool isRoot);
    std::vector<std::int64_t> exFatDirectoryClusters(const TFileInfo& dir, bool deleted) const;
    void loadExFatSystemFile(std::span<const std::uint8_t> entry, bool bitmap);
    void finishExFatScan();
    void claim(std::span<const std::int64_t> clusters);

    RawVolume raw_;
    FatGeometry geometry_;
    std::vector<std::uint8_t> fatTable_;
    // The reverse table, made from the FAT on first use after a load or a change of many entries.
    mutable std::vector<std::uint8_t> prevTable_;
    mutable bool reverseStale_ = false;
    std::vector<std::uint8_t> chainBuffer_;
    std::size_t chainBytes_ = 0;
    std::size_t chainSlotCount_ = 0;
    std::vector<std::int64_t> clusterChain_;
    std::vector<std::uint8_t> diskFatCache_;
    std::int64_t diskFatCacheSector_ = -1;

    FileList files_;
    std::unordered_set<std::int64_t> liveDirClusters_, deletedDirClusters_;
    std::uint64_t fileCount_ = 0, dirCount_ = 0;
    bool cancelled_ = false;
    const ScanObserver* observer_ = nullptr;
    std::string otherFileSystem_;
    std::string bootWarning_;
    ScanDamage damage_;
    // exFAT: the FAT as on disk (for the grids), the allocation bitmap, and one bit per cluster
    // claimed by a live file, folder or system file; bit 0 of byte 0 is cluster 2.
    std::vector<std::uint8_t> exDiskFat_, exBitmap_, exClaimed_;
    std::vector<char16_t> exUpcase_;  // 65,536 entries once a sound table is read
    std::vector<std::int64_t> exBitmapChain_, exUpcaseChain_;
    ExFatInfo exInfo_;
};

}  // namespace tw::fat

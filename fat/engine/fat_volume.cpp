#include "fat/engine/fat_volume.h"

#include "fat/engine/exfat_boot.h"
#include "platform/other_file_system.h"

#include <algorithm>
#include <new>

namespace tw::fat {
namespace {

bool isCdromDevice(const std::string& path) {
    // Optical drives are /dev/sr<N> (and the /dev/cdrom style links that point to them).
    std::string name = path.substr(path.find_last_of('/') + 1);
    return path.rfind("/dev/", 0) == 0 && (name.rfind("sr", 0) == 0 || name.rfind("cdrom", 0) == 0 ||
                                           name.rfind("dvd", 0) == 0);
}

}  // namespace

std::string CheckDriveMessage(int code, const std::string& driveText) {
    switch (code) {
    case kDriveNetworkOrCdrom: return "Network/CDROM drives are not supported.";
    case kDriveNotReady: return "Drive not ready: error accessing volume information.";
    case kDriveCompressed: return "Compressed drives are not supported.";
    case kDriveNotFat: return "Non-FAT file system detected. Run the Tarnwick NTFS Module for NTFS file systems.";
    case kDriveBootUnreadable: return "Cannot read boot sector for drive " + driveText;
    case kDriveExFatBootDamaged:
        return "The boot region of exFAT drive " + driveText + " and its backup are both damaged (checksum or values).";
    default: return {};
    }
}

FatVolume::FatVolume(RawVolume::Opener opener) : raw_(std::move(opener)) {}

void FatVolume::Reset() {
    geometry_ = FatGeometry{};
    fatTable_ = {};
    prevTable_ = {};
    reverseStale_ = false;
    chainBuffer_ = {};
    chainBytes_ = chainSlotCount_ = 0;
    clusterChain_.clear();
    ResetDiskFatCache();
    files_.clear();
    liveDirClusters_.clear();
    deletedDirClusters_.clear();
    fileCount_ = dirCount_ = 0;
    cancelled_ = false;
    otherFileSystem_.clear();
    bootWarning_.clear();
    damage_ = {};
    resetExFat();
}

int FatVolume::CheckDrive(char letter) {
    otherFileSystem_.clear();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return kDriveNotReady;
    platform::VolumeSource* src = raw_.Source(letter);
    if (!src) return kDriveNotReady;
    if (isCdromDevice(src->path())) return kDriveNetworkOrCdrom;
    // The "volume information" of this platform: the source's size and the file-system name
    // that its boot sector stands for. Compressed FAT volumes do not exist here (no code 3).
    std::vector<std::uint8_t> info(512);
    if (src->size() == 0 || !src->read(0, info.data(), info.size())) return kDriveNotReady;
    bootWarning_.clear();
    if (IsExFatBootSector(info)) return checkExFat(letter, *src);
    std::string fsName = FileSystemNameOf(info);
    if (fsName.find("FAT") == std::string::npos) return kDriveNotFat;
    bool isFat32 = fsName.rfind("FAT32", 0) == 0;

    raw_.SetBytesPerSector(4096);
    std::vector<std::uint8_t> bootSector(4096);
    if (!raw_.ReadSectors(letter, 0, 1, bootSector.data())) return kDriveBootUnreadable;
    FillGeometry(bootSector, isFat32, geometry_);
    raw_.SetBytesPerSector(geometry_.BytesPerSector);
    geometry_.DriveLetter = letter;
    ResetDiskFatCache();
    otherFileSystem_ = platform::OtherFileSystemOn(*src, platform::FsHint::Fat);
    return kDriveOk;
}

int FatVolume::checkExFat(char letter, platform::VolumeSource& src) {
    switch (ReadExFatBoot(src, geometry_)) {
    case ExFatBootStatus::Unreadable: return kDriveBootUnreadable;
    case ExFatBootStatus::Damaged: return kDriveExFatBootDamaged;
    case ExFatBootStatus::Backup:
        bootWarning_ = "The main boot region of drive " + std::string(1, letter) +
                       ": is damaged (its checksum does not match); its backup was used.";
        break;
    case ExFatBootStatus::Main: break;
    }
    raw_.SetBytesPerSector(geometry_.BytesPerSector);
    geometry_.DriveLetter = letter;
    ResetDiskFatCache();
    otherFileSystem_ = platform::OtherFileSystemOn(src, platform::FsHint::Fat);
    if (otherFileSystem_ == "exFAT") otherFileSystem_.clear();  // the volume itself
    return kDriveOk;
}

std::string FatVolume::OtherFileSystemWarning() const {
    const char* name = geometry_.TypeName();
    return platform::OtherFileSystemWarning(otherFileSystem_, name);
}

bool FatVolume::LockDriveForWriting(std::string* message, bool exFatProven) {
    if (geometry_.IsExFat && !exFatProven) {
        if (message) *message = ExFatWriteRefusal(geometry_.DriveText());
        return false;
    }
    return raw_.LockDriveForWriting(geometry_.DriveLetter, message);
}

std::int64_t FatVolume::ClusterToSector(std::int64_t cluster) const {
    if (cluster == 0) return geometry_.IsFat32 || geometry_.IsExFat ? geometry_.RootDirectoryCluster : geometry_.RootStart;
    return geometry_.DataStart + (cluster - 2) * geometry_.SectorsPerCluster;
}

bool FatVolume::readSectorRange(char letter, std::int64_t first, std::uint64_t count, std::uint8_t* into) {
    const std::uint64_t bps = raw_.BytesPerSector();
    while (count > 0) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, RawVolume::kMaxSectorsPerCall));
        if (!raw_.ReadSectors(letter, first, n, into)) return false;
        first += n;
        count -= n;
        into += n * bps;
    }
    return true;
}

std::vector<std::int64_t> FatVolume::WalkChain(std::int64_t start, std::size_t maxClusters) const {
    std::vector<std::int64_t> chain;
    WalkChainInto(start, maxClusters, chain);
    return chain;
}

void FatVolume::WalkChainInto(std::int64_t start, std::size_t maxClusters, std::vector<std::int64_t>& chain) const {
    chain.clear();
    if (maxClusters == 0) return;
    chain.push_back(start);
    // Brent's cycle check: a remembered cluster is replaced at every power-of-two length; meeting
    // it again proves a loop, which is then cut before its first repeated cluster.
    std::int64_t mark = start;
    std::size_t power = 1, lambda = 0;
    bool loop = false;
    for (std::int64_t c = NextCluster(start); c >= 2 && chain.size() < maxClusters; c = NextCluster(c)) {
        if (c == mark) {
            loop = true;
            break;
        }
        chain.push_back(c);
        if (++lambda == power) {
            mark = c;
            power *= 2;
            lambda = 0;
        }
    }
    if (loop) {
        // The cycle length is lambda + 1; the first cluster that repeats is the first i with
        // chain[i] == chain[i + cycle] (or the loop's entry back into the kept part).
        std::size_t cycle = lambda + 1;
        chain.push_back(mark);
        std::size_t firstRepeat = 0;
        while (firstRepeat + cycle < chain.size() && chain[firstRepeat] != chain[firstRepeat + cycle]) ++firstRepeat;
        chain.resize(firstRepeat + cycle);
    }
}

bool FatVolume::ReadChain(char letter, std::int64_t start, bool firstClusterOnly, std::vector<std::int64_t>* unreadable) {
    chainSlotCount_ = 0;
    chainBytes_ = 0;
    clusterChain_.clear();
    if (start < 0 || start >= geometry_.ClusterLimit) return false;
    std::uint64_t unitBytes, unitSectors;
    if (start == 0) {
        // The FAT12/16 root directory area; FAT32 and exFAT have none, so a damaged entry reads nothing.
        unitBytes = geometry_.IsFat32 || geometry_.IsExFat ? 0 : std::uint64_t{geometry_.RootEntries} * 32;
        unitSectors = geometry_.BytesPerSector ? unitBytes / geometry_.BytesPerSector : 0;
        clusterChain_.push_back(0);
    } else {
        unitBytes = geometry_.BytesPerCluster;
        unitSectors = geometry_.SectorsPerCluster;
        if (firstClusterOnly) {
            clusterChain_.clear();
            clusterChain_.push_back(start);
        } else {
            WalkChainInto(start, SIZE_MAX, clusterChain_);
        }
    }
    return readClusterList(letter, unitBytes, unitSectors, unreadable);
}

bool FatVolume::readClusterList(char letter, std::uint64_t unitBytes, std::uint64_t unitSectors,
                                std::vector<std::int64_t>* unreadable) {
    chainSlotCount_ = 0;
    chainBytes_ = 0;
    const std::size_t units = clusterChain_.size();
    // No chain holds more bytes than the volume: a damaged boot sector or FAT must not make the
    // buffer larger than what could ever be read.
    platform::VolumeSource* src = raw_.Source(letter);
    if (!src || (unitBytes != 0 && units > src->size() / unitBytes)) return false;
    try {
        if (chainBuffer_.size() < units * unitBytes) chainBuffer_.resize(units * unitBytes);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // A short root area (RootEntries * 32 not a whole number of sectors) leaves its tail zero,
    // which reads as the end of the directory.
    std::fill_n(chainBuffer_.begin() + static_cast<std::ptrdiff_t>(units * unitSectors * geometry_.BytesPerSector),
                units * unitBytes - units * unitSectors * geometry_.BytesPerSector, 0);
    for (std::size_t i = 0; i < units;) {
        std::size_t j = i;
        while (j + 1 < units && clusterChain_[j + 1] == clusterChain_[j] + 1) ++j;
        std::size_t run = j - i + 1;
        if (!readSectorRange(letter, ClusterToSector(clusterChain_[i]), run * unitSectors,
                             chainBuffer_.data() + i * unitBytes)) {
            if (!unreadable) return false;
            for (std::size_t k = i; k <= j; ++k) {
                std::uint8_t* at = chainBuffer_.data() + k * unitBytes;
                if (readSectorRange(letter, ClusterToSector(clusterChain_[k]), unitSectors, at)) continue;
                unreadable->push_back(clusterChain_[k]);
                std::fill_n(at, unitBytes, 0);
                // Erased slots, so that the entries behind it are still parsed (on exFAT the
                // byte is an entry type that no parse acts on).
                for (std::size_t b = 0; b + slot::kSize <= unitBytes; b += slot::kSize) at[b] = slot::kDeletedMark;
            }
        }
        i = j + 1;
    }
    chainBytes_ = units * unitBytes;
    chainSlotCount_ = chainBytes_ / slot::kSize;
    return true;
}

}  // namespace tw::fat

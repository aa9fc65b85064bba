// The exFAT directory scan: entry sets (file, stream extension, names) turned into the same
// records as FAT's slots, the allocation bitmap, the up-case table and the volume label of the
// root, and afterwards the clusters every live file claims.
#include "fat/engine/byte_order.h"
#include "fat/engine/dir_slots.h"
#include "fat/engine/exfat_boot.h"
#include "fat/engine/exfat_layout.h"
#include "fat/engine/exfat_time.h"
#include "fat/engine/fat_volume.h"
#include "platform/case_fold.h"
#include "platform/utf8.h"

#include <algorithm>
#include <new>

namespace tw::fat {
namespace {

using namespace exfat;

// Attribute bits exFAT shares with FAT (read-only, hidden, system, directory, archive).
constexpr std::uint8_t kKnownAttributes = 0x37;

std::uint64_t clustersFor(std::uint64_t bytes, std::uint64_t bpc) { return bpc == 0 ? 0 : bytes / bpc + (bytes % bpc != 0); }

// Whether a type byte is one a directory cluster can hold: a deleted folder's cluster is read
// only while every entry before its end still looks like one.
bool knownType(std::uint8_t t) {
    switch (t & 0x7F) {
    case 0x01: case 0x02: case 0x03: case 0x05: case 0x20: case 0x21: case 0x22:
    case 0x40: case 0x41: case 0x60: case 0x61: case 0x62:
        return true;
    default: return false;
    }
}

std::string utf16Text(std::span<const std::uint8_t> bytes, std::size_t chars) {
    std::u16string text;
    for (std::size_t i = 0; i < chars && 2 * i + 1 < bytes.size(); ++i)
        text.push_back(static_cast<char16_t>(le16(bytes, 2 * i)));
    return Utf16ToUtf8(text);
}

// The up-case table as one entry per UTF-16 unit. On disk a run of units that map to themselves
// may be given as 0xFFFF and the run's length; units past the table's end map to themselves.
std::vector<char16_t> expandUpcaseTable(std::span<const std::uint8_t> bytes) {
    std::vector<char16_t> table(0x10000);
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = static_cast<char16_t>(c);
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < bytes.size() && at < table.size(); i += 2) {
        const std::uint16_t unit = le16(bytes, i);
        if (unit == 0xFFFF && i + 3 < bytes.size()) {
            at += le16(bytes, i + 2);
            i += 2;
        } else {
            table[at++] = static_cast<char16_t>(unit);
        }
    }
    return table;
}

}  // namespace

std::string FatVolume::NameKey(std::string_view name) const {
    if (!geometry_.IsExFat) return std::string(name);
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t from = i;
        const char32_t c = platform::NextCodePoint(name, i);
        // A byte that starts no UTF-8 sequence stays as it is.
        if (c >= 0xDC00 && c <= 0xDCFF && i == from + 1) {
            out.push_back(name[from]);
            continue;
        }
        // The table holds UTF-16 units: characters beyond them are compared as they are.
        if (c >= 0x10000) platform::AppendUtf8(out, c);
        else if (!exUpcase_.empty()) platform::AppendUtf8(out, exUpcase_[c]);
        else platform::AppendUtf8(out, platform::FoldCase(c));
    }
    return out;
}

void FatVolume::resetExFat() {
    exDiskFat_ = {};
    resetExFatScan();
}

void FatVolume::resetExFatScan() {
    exBitmap_ = {};
    exClaimed_ = {};
    exUpcase_ = {};
    exInfo_ = {};
    exBitmapChain_ = {};
    exUpcaseChain_ = {};
}

std::vector<std::int64_t> FatVolume::exFatDirectoryClusters(const TFileInfo& dir, bool deleted) const {
    const FatGeometry& g = geometry_;
    const std::int64_t start = dir.FirstCluster;
    std::vector<std::int64_t> out;
    if (start < 2 || start >= g.ClusterLimit || g.BytesPerCluster == 0) return out;
    const std::uint64_t most = std::max<std::uint64_t>(1, kMaxDirectoryBytes / g.BytesPerCluster);
    // The root has no size of its own: its chain says how long it is.
    if (dir.IsRoot()) return WalkChain(start, most);
    const std::uint64_t need = std::clamp<std::uint64_t>(clustersFor(dir.Size, g.BytesPerCluster), 1, most);
    if (dir.Contiguous) {
        const auto end = static_cast<std::int64_t>(std::min<std::uint64_t>(start + need, static_cast<std::uint64_t>(g.ClusterLimit)));
        for (std::int64_t c = start; c < end; ++c) out.push_back(c);
        return out;
    }
    out = WalkChain(start, need);
    // A deleted folder's old chain holds only as far as its clusters are still free.
    if (deleted) {
        std::size_t keep = 1;
        while (keep < out.size() && IsClusterFree(out[keep])) ++keep;
        out.resize(keep);
    }
    return out;
}

std::int64_t FatVolume::scanExFat(const PathNode* path, bool deleted, std::int32_t ownerIndex) {
    const TFileInfo dir = files_[static_cast<std::size_t>(ownerIndex)];
    const std::int64_t cluster = dir.FirstCluster;
    if (cluster < 2 || cluster >= geometry_.ClusterLimit) return 0;
    if (deleted) {
        // The cluster belongs to something else now, or this folder was seen already.
        if (!IsClusterFree(cluster) || !deletedDirClusters_.insert(cluster).second) return 0;
    } else if (!liveDirClusters_.insert(cluster).second) {
        if (observer_ && observer_->message)
            observer_->message("Cluster " + std::to_string(cluster) + " claimed by " +
                               (path ? PathText(path) : dir.Path() + dir.Name) + " is already in use by another directory.");
        return 0;
    }
    clusterChain_ = exFatDirectoryClusters(dir, deleted);
    if (clusterChain_.empty() ||
        !readClusterList(geometry_.DriveLetter, geometry_.BytesPerCluster, geometry_.SectorsPerCluster,
                         deleted ? nullptr : &damage_.unreadableClusters))
        return 0;
    if (deleted) {
        // Only a cluster that still reads as directory entries is taken as the old folder.
        for (std::size_t i = 0; i < chainSlotCount_; ++i) {
            const std::uint8_t t = ChainSlot(i)[0];
            if (t == kEndOfDirectory) break;
            if (!knownType(t)) return 0;
        }
    }
    const std::size_t first = files_.size();
    const std::int64_t n = parseExFatSets(path, ownerIndex, deleted, dir.IsRoot());
    for (std::size_t i = first; i < files_.size(); ++i) files_[i].DirCluster = static_cast<std::uint32_t>(cluster);
    return n;
}

std::int64_t FatVolume::parseExFatSets(const PathNode* path, std::int32_t ownerIndex, bool deleted, bool isRoot) {
    const PathNode* sharedPath = path;
    const std::uint64_t bpc = geometry_.BytesPerCluster;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < chainSlotCount_; ++i) {
        SlotView e = ChainSlot(i);
        const std::uint8_t type = e[0];
        if (type == kEndOfDirectory) break;
        if (isRoot && !deleted && (type == kBitmapEntry || type == kUpcaseEntry)) {
            loadExFatSystemFile(e, type == kBitmapEntry);
            continue;
        }
        if (isRoot && !deleted && type == kLabelEntry) {
            // Listed as FAT lists its label slot: a record with the volume attribute.
            const std::size_t chars = std::min<std::size_t>(e[kLabelLength], kLabelMaxChars);
            geometry_.VolumeLabel = utf16Text(e.subspan(kLabelChars), chars);
            if (!sharedPath) continue;  // the root's path is always given
            TFileInfo r;
            r.Name = files_.keepName(geometry_.VolumeLabel);
            r.path_ = sharedPath;
            r.Depth = sharedPath->depth;
            r.Index = static_cast<std::int32_t>(files_.size());
            r.ParentIndex = ownerIndex;
            r.FRec = static_cast<std::int32_t>(i + 1);
            r.NRec = 1;
            r.shortNameField.fill(' ');
            r.attributes = slot::kAttrVolume;
            appendScanned(std::move(r));
            ++count;
            continue;
        }
        if ((type & 0x7F) != (kFileEntry & 0x7F)) continue;
        const bool inUse = (type & kInUse) != 0;
        const std::size_t secondaries = e[kSecondaryCount];
        const std::uint8_t streamType = inUse ? kStreamEntry : kStreamEntry & 0x7F;
        const std::uint8_t nameType = inUse ? kNameEntry : kNameEntry & 0x7F;
        // A set needs its stream extension and a name entry, and at most 17 secondaries hold a
        // 255-character name; anything else (or a stream overwritten by a newer set) is no set.
        if (secondaries < 2 || secondaries > 18 || i + 1 >= chainSlotCount_ || ChainSlot(i + 1)[0] != streamType) continue;
        const std::size_t setEntries = std::min(secondaries + 1, chainSlotCount_ - i);
        SlotView stream = ChainSlot(i + 1);
        std::size_t nameEntries = 0;
        while (nameEntries + 2 < setEntries && ChainSlot(i + 2 + nameEntries)[0] == nameType) ++nameEntries;
        if (nameEntries == 0) continue;
        const std::size_t nameLength = std::min<std::size_t>(stream[kNameLength], nameEntries * kNameCharsPerEntry);
        std::u16string name16;
        for (std::size_t k = 0; k < nameEntries && name16.size() < nameLength; ++k) {
            SlotView n = ChainSlot(i + 2 + k);
            for (std::size_t c = 0; c < kNameCharsPerEntry && name16.size() < nameLength; ++c)
                name16.push_back(static_cast<char16_t>(le16(n, kNameChars + 2 * c)));
        }
        const std::span<const std::uint8_t> setBytes(ChainBuffer().data() + i * kEntrySize, setEntries * kEntrySize);

        if (!sharedPath) {
            const TFileInfo& owner = files_[static_cast<std::size_t>(ownerIndex)];
            sharedPath = files_.childPath(owner.PathOf(), owner.Name + "\\");
        }
        TFileInfo r;
        r.Name = files_.keepName(name16.empty() ? std::string(1, '?') : Utf16ToUtf8(name16));
        r.path_ = sharedPath;
        r.Depth = sharedPath->depth;
        r.Index = static_cast<std::int32_t>(files_.size());
        r.ParentIndex = ownerIndex;
        r.FRec = static_cast<std::int32_t>(i + 1);
        r.NRec = static_cast<std::int32_t>(setEntries);
        r.Deleted = deleted || !inUse;
        r.shortNameField.fill(' ');
        r.attributes = static_cast<std::uint8_t>(le16(e, kFileAttributes) & kKnownAttributes);
        // Local time where the writer recorded its offset from UTC (see exfat_time.h).
        const auto stamp = [&e](std::size_t at, std::uint8_t tenMs, std::size_t offsetAt) {
            const std::uint32_t v = le32(e, at);
            return ExFatLocalStamp({static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v), tenMs}, e[offsetAt]);
        };
        const ExFatStamp created = stamp(kCreated, e[kCreated10ms], kCreatedUtcOffset);
        const ExFatStamp modified = stamp(kModified, e[kModified10ms], kModifiedUtcOffset);
        const ExFatStamp accessed = stamp(kAccessed, 0, kAccessedUtcOffset);
        r.createdDate = created.date;
        r.createdTime = created.time;
        r.createdHundredths = created.tenMs;
        r.modifiedDate = modified.date;
        r.modifiedTime = modified.time;
        r.modified10ms = modified.tenMs;
        r.accessedDate = accessed.date;
        r.accessedTime = accessed.time;
        r.createdUtcOffset = e[kCreatedUtcOffset];
        r.modifiedUtcOffset = e[kModifiedUtcOffset];
        r.accessedUtcOffset = e[kAccessedUtcOffset];
        r.FirstCluster = le32(stream, kFirstCluster);
        r.Size = le64(stream, kDataLength);
        r.ValidLength = std::min(le64(stream, kValidDataLength), r.Size);
        r.Contiguous = (stream[kStreamFlags] & kNoFatChain) != 0;
        // A set cut short by the end of the folder, a wrong checksum, or data outside the heap.
        bool damaged = setEntries != secondaries + 1 || ExFatSetChecksum(setBytes) != le16(e, kSetChecksum);
        if (r.Size > 0) {
            const std::uint64_t clusters = clustersFor(r.Size, bpc);
            damaged = damaged || r.FirstCluster < 2 || r.FirstCluster >= geometry_.ClusterLimit ||
                      (r.Contiguous && clusters > static_cast<std::uint64_t>(geometry_.ClusterLimit) - r.FirstCluster);
        }
        r.Damaged = damaged;
        if (damaged) damage_.damagedSets.push_back(r.Index);
        appendScanned(std::move(r));
        ++count;
        // The set's own entries are not read again as sets of their own.
        i += setEntries - 1;
    }
    return count;
}

void FatVolume::loadExFatSystemFile(std::span<const std::uint8_t> e, bool bitmap) {
    const FatGeometry& g = geometry_;
    const std::int64_t first = le32(e, kFirstCluster);
    const std::uint64_t length = le64(e, kDataLength);
    const std::uint32_t tableChecksum = le32(e, kTableChecksum);
    const std::uint64_t clusterBits = static_cast<std::uint64_t>(std::max<std::int64_t>(g.ClusterLimit - 2, 0));
    // With two FATs there are two bitmaps: bit 0 of the flags names the one of the second FAT.
    if (bitmap && (exInfo_.bitmapLoaded || (g.NumberOfFats > 1 && (e[1] & 1) != (g.ActiveFatCopy() == 2 ? 1 : 0)))) return;
    if (!bitmap && exInfo_.upcaseCluster != 0) return;
    // The bitmap needs a bit per cluster; an up-case table is at most 64 Ki characters plus its
    // compression marks, well under 256 KiB.
    const std::uint64_t need = bitmap ? (clusterBits + 7) / 8 : std::min<std::uint64_t>(length, 256 * 1024);
    (bitmap ? exInfo_.bitmapCluster : exInfo_.upcaseCluster) = first;
    (bitmap ? exInfo_.bitmapBytes : exInfo_.upcaseBytes) = length;
    if (first < 2 || first >= g.ClusterLimit || g.BytesPerCluster == 0 || (bitmap && length < need) || need == 0) return;
    const std::uint64_t clusters = clustersFor(need, g.BytesPerCluster);
    std::vector<std::int64_t> chain = WalkChain(first, clusters);
    // Written as one range with no chain in the FAT: its clusters follow one another.
    if (chain.size() < clusters && clusters <= static_cast<std::uint64_t>(g.ClusterLimit - first)) {
        chain.clear();
        for (std::uint64_t k = 0; k < clusters; ++k) chain.push_back(first + static_cast<std::int64_t>(k));
    }
    if (chain.size() < clusters) return;
    // Read beside the chain buffer, which still holds the root being parsed.
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(clusters * g.BytesPerCluster);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t k = 0; k < chain.size(); ++k)
        if (!readSectorRange(g.DriveLetter, ClusterToSector(chain[k]), g.SectorsPerCluster, bytes.data() + k * g.BytesPerCluster))
            return;
    bytes.resize(need);
    claim(chain);
    (bitmap ? exBitmapChain_ : exUpcaseChain_) = chain;
    if (bitmap) {
        exBitmap_ = std::move(bytes);
        exInfo_.bitmapLoaded = true;
    } else {
        exInfo_.upcaseSound = ExFatTableChecksum(bytes) == tableChecksum;
        if (exInfo_.upcaseSound) exUpcase_ = expandUpcaseTable(bytes);
    }
}

void FatVolume::claim(std::span<const std::int64_t> clusters) {
    const auto bits = static_cast<std::size_t>(std::max<std::int64_t>(geometry_.ClusterLimit - 2, 0));
    if (exClaimed_.size() < (bits + 7) / 8) exClaimed_.assign((bits + 7) / 8, 0);
    for (std::int64_t c : clusters) {
        if (c < 2 || c >= geometry_.ClusterLimit) continue;
        const auto b = static_cast<std::size_t>(c - 2);
        exClaimed_[b / 8] = static_cast<std::uint8_t>(exClaimed_[b / 8] | (1u << (b % 8)));
    }
}

void FatVolume::finishExFatScan() {
    const FatGeometry& g = geometry_;
    const std::uint64_t bpc = g.BytesPerCluster;
    if (bpc == 0 || fatTable_.empty()) return;
    // The FAT holds no chain for a contiguous live file: its range is linked in memory, so that
    // every walk of its chain (reads, searches, the chain panel) finds its clusters.
    // A damaged set's range is not linked: a forged length would chain every later cluster of the
    // volume into it and hide the chains of other files.
    for (const TFileInfo& r : files_) {
        if (r.Deleted || r.Damaged || r.IsRoot() || !r.Contiguous || r.Size == 0 || r.FirstCluster < 2) continue;
        const std::uint64_t room = static_cast<std::uint64_t>(g.ClusterLimit) - std::min<std::uint64_t>(r.FirstCluster, g.ClusterLimit);
        const std::uint64_t n = std::min(clustersFor(r.Size, bpc), room);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::int64_t c = r.FirstCluster + static_cast<std::int64_t>(k);
            setEntry(fatTable_, c, k + 1 < n ? static_cast<std::uint32_t>(c + 1) : 0xFFFFFFFFu);
        }
    }
    rebuildReverseTable();
    // Every live file and folder claims its clusters, whatever the bitmap says of them.
    claim(WalkChain(g.RootDirectoryCluster, std::max<std::uint64_t>(1, kMaxDirectoryBytes / bpc)));
    for (const TFileInfo& r : files_) {
        if (r.Deleted || r.IsRoot() || r.FirstCluster < 2 || r.FirstCluster >= g.ClusterLimit) continue;
        if (r.Size == 0 && !r.IsDir()) continue;
        claim(WalkChain(r.FirstCluster, std::max<std::uint64_t>(1, clustersFor(r.Size, bpc))));
    }
    if (exInfo_.bitmapLoaded) {
        std::uint64_t used = 0;
        for (std::int64_t c = 2; c < g.ClusterLimit; ++c) used += !IsClusterFree(c);
        exInfo_.bitmapUsedClusters = used;
    }
    for (TFileInfo& r : files_)
        if (r.Deleted) r.ClusterReused = r.Size > 0 && !IsClusterFree(r.FirstCluster);
}

}  // namespace tw::fat

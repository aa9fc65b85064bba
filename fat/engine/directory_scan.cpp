// The directory scan: every directory of the volume, from the root, deleted ones included as
// far as their first cluster still holds a directory, turned into records of the file list.
#include "fat/engine/byte_order.h"
#include "fat/engine/fat_volume.h"

#include <algorithm>

namespace tw::fat {
namespace {

// 1 when the short name of a field reads ".", 2 when it reads "..", else 0.
int dotNameLength(std::span<const std::uint8_t, 11> field) {
    std::uint8_t kept[12];
    std::size_t n = ShortNameBytes(field, kept);
    if (n == 0 || n > 2 || kept[0] != '.' || (n == 2 && kept[1] != '.')) return 0;
    return static_cast<int>(n);
}

// The path of a folder for a message: its node's text, or its holder's path and its name.
std::string FolderPathText(const FileList& files, const PathNode* path, std::int32_t ownerIndex) {
    if (path) return PathText(path);
    const TFileInfo& owner = files[static_cast<std::size_t>(ownerIndex)];
    return owner.Path() + owner.Name;
}

}  // namespace

bool FatVolume::LoadDirectoryTree(const std::string& driveText, const ScanObserver& observer) {
    liveDirClusters_.clear();
    deletedDirClusters_.clear();
    files_.clear();
    cancelled_ = false;
    damage_ = {};
    observer_ = &observer;
    const std::int64_t rootCluster =
        geometry_.IsFat32 || geometry_.IsExFat ? std::int64_t{geometry_.RootDirectoryCluster} : 0;
    if (geometry_.IsExFat) resetExFatScan();

    TFileInfo root;
    root.Name = files_.keepName(driveText + "\\");
    root.isRoot = true;
    root.attributes = slot::kAttrDirectory;
    root.FirstCluster = static_cast<std::uint32_t>(rootCluster);
    files_.append(std::move(root));
    fileCount_ = 0;
    dirCount_ = 1;

    std::int64_t children = ScanDirectory(files_.childPath(nullptr, driveText + "\\"), rootCluster, false, 0);
    files_[0].ChildCount = static_cast<std::int32_t>(children);
    if (geometry_.IsExFat) finishExFatScan();
    noteShortChains();

    observer_ = nullptr;
    liveDirClusters_.clear();
    deletedDirClusters_.clear();
    return !cancelled_;
}

void FatVolume::noteShortChains() {
    const std::uint64_t bpc = geometry_.BytesPerCluster;
    if (bpc == 0) return;
    std::vector<std::int64_t> chain;  // one buffer for every walk
    for (const TFileInfo& r : files_) {
        // Only a chain that starts: an entry without a cluster has no chain to end.
        if (r.Deleted || r.IsDir() || r.IsRoot() || r.Size == 0 || r.FirstCluster < 2 ||
            r.FirstCluster >= geometry_.ClusterLimit)
            continue;
        const std::uint64_t need = r.Size / bpc + (r.Size % bpc != 0);
        WalkChainInto(r.FirstCluster, static_cast<std::size_t>(need), chain);
        if (chain.size() < need) damage_.shortChains.emplace_back(r.Index, chain.back());
    }
}

std::int64_t FatVolume::ScanDirectory(const PathNode* path, std::int64_t cluster, bool deleted,
                                      std::int32_t ownerIndex) {
    const std::int64_t n = scanOne(path, cluster, deleted, ownerIndex);
    // Depth-first walk over an explicit stack, so that a deep tree cannot exhaust the call stack.
    // Each frame holds the records of one directory still to be visited; a subdirectory's entries
    // are scanned before the next entry of its parent, which gives the recursive order.
    struct Frame {
        std::size_t next, end;
    };
    std::vector<Frame> stack;
    if (n > 0) stack.push_back({files_.size() - static_cast<std::size_t>(n), files_.size()});
    while (!stack.empty() && !cancelled_) {
        Frame& top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        const std::size_t index = top.next++;
        const TFileInfo& r = files_[index];
        if (!r.IsDir()) continue;
        // The folder's node is made only when it holds entries; paths are joined when shown.
        const std::int64_t m = scanOne(nullptr, r.FirstCluster, r.Deleted, static_cast<std::int32_t>(index));
        files_[index].ChildCount = static_cast<std::int32_t>(m);
        if (m > 0) stack.push_back({files_.size() - static_cast<std::size_t>(m), files_.size()});
    }
    return cancelled_ ? 0 : n;
}

std::int64_t FatVolume::scanOne(const PathNode* path, std::int64_t cluster, bool deleted, std::int32_t ownerIndex) {
    if (observer_ && observer_->progress && !observer_->progress(fileCount_, dirCount_)) cancelled_ = true;
    if (cancelled_) return 0;
    if (geometry_.IsExFat) return scanExFat(path, deleted, ownerIndex);
    if (deleted) {
        // The cluster belongs to something else now, or this directory was seen already.
        if (NextCluster(cluster) != kClusterFree) return 0;
        if (!deletedDirClusters_.insert(cluster).second) return 0;
    } else if (!liveDirClusters_.insert(cluster).second) {
        if (observer_ && observer_->message)
            observer_->message("Cluster " + std::to_string(cluster) + " claimed by " + FolderPathText(files_, path, ownerIndex) +
                               " is already in use by another directory.");
        return 0;
    }
    if (!ReadChain(geometry_.DriveLetter, cluster, deleted, deleted ? nullptr : &damage_.unreadableClusters)) return 0;
    if (deleted) {
        // Only a cluster that still begins with "." and ".." is taken as the old directory.
        if (chainSlotCount_ < 2 || dotNameLength(ChainSlot(0).subspan<0, 11>()) != 1 ||
            dotNameLength(ChainSlot(1).subspan<0, 11>()) != 2)
            return 0;
    }
    const std::size_t first = files_.size();
    const std::int64_t n = ParseDirectorySlots(path, ownerIndex, deleted);
    for (std::size_t i = first; i < files_.size(); ++i) files_[i].DirCluster = static_cast<std::uint32_t>(cluster);
    return n;
}

void FatVolume::appendScanned(TFileInfo r) {
    if (r.IsDir())
        ++dirCount_;
    else
        ++fileCount_;
    files_.append(std::move(r));
}

std::int64_t FatVolume::ParseDirectorySlots(const PathNode* path, std::int32_t ownerIndex, bool deleted) {
    const PathNode* sharedPath = path;

    std::u16string longName;
    std::string nameText;
    std::size_t firstSlot = 0;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < chainSlotCount_; ++i) {
        SlotView s = ChainSlot(i);
        if (IsEndSlot(s)) break;
        if (IsPurgedSlot(s)) continue;
        if (IsLongNameSlot(s)) {
            if (longName.empty()) firstSlot = i + 1;
            PrependLongNamePart(s, longName);
            continue;
        }
        auto field = s.subspan<0, 11>();
        if (dotNameLength(field) != 0) continue;
        if (longName.empty()) firstSlot = i + 1;
        if (!sharedPath) {
            // The folder's own node: its holder's path and its name.
            const TFileInfo& owner = files_[static_cast<std::size_t>(ownerIndex)];
            sharedPath = files_.childPath(owner.PathOf(), owner.Name + "\\");
        }

        TFileInfo r;
        nameText.clear();
        if (longName.empty())
            AppendShortName(field, nameText);
        else
            AppendUtf16AsUtf8(longName, nameText);
        r.Name = files_.keepName(nameText);
        r.path_ = sharedPath;
        r.Depth = sharedPath->depth;
        r.Index = static_cast<std::int32_t>(files_.size());
        r.ParentIndex = ownerIndex;
        r.FRec = static_cast<std::int32_t>(firstSlot);
        r.NRec = static_cast<std::int32_t>(i + 2 - firstSlot);
        r.Deleted = deleted || s[0] == slot::kDeletedMark;
        std::copy(field.begin(), field.end(), r.shortNameField.begin());
        r.attributes = SlotAttributes(s);
        r.createdHundredths = s[slot::kCreatedHundredths];
        r.createdTime = le16(s, slot::kCreatedTime);
        r.createdDate = le16(s, slot::kCreatedDate);
        r.accessedDate = le16(s, slot::kAccessedDate);
        r.modifiedTime = le16(s, slot::kModifiedTime);
        r.modifiedDate = le16(s, slot::kModifiedDate);
        r.FirstCluster = SlotFirstCluster(s);
        r.Size = SlotSize(s);
        r.ValidLength = r.Size;
        r.ClusterReused = r.Deleted && NextCluster(r.FirstCluster) != kClusterFree;
        appendScanned(std::move(r));
        ++count;
        longName.clear();
    }
    return count;
}

}  // namespace tw::fat

// The records of a scanned FAT volume: one `TFileInfo` per directory entry found (deleted ones
// included), kept in `FileList` in scan order, index 0 being the root record.
//
// Records are compact: the raw fields of the short-name slot are kept and the display texts
// (`Path`, `DosAlias`, `Attr`, `Modified`, `Accessed`, `Created`) are made on demand; the entries
// of one directory share one path node owned by the list.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tw::fat {

// The path of one folder, shared by the records it holds: its parent's path and one component.
// The whole text is kept only while it is short, so that a tree nested thousands of folders deep
// costs memory linear in its folders; a longer path is made from its components when asked for.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string component;     // "C:\" for the root, "DOCS\" for a folder below it
    std::string text;          // the whole path when at most kKeptPathBytes long, else empty
    std::uint64_t length = 0;  // bytes of the whole path
    std::uint32_t id = 0;      // the node's place in the list, for grouping records by folder
    std::uint8_t depth = 0;    // "\" characters in the path, at most 255
};
inline constexpr std::size_t kKeptPathBytes = 1024;
// The whole path of a node ("" for none).
std::string PathText(const PathNode* node);

struct TFileInfo {
    // Display texts.
    std::string Path() const { return PathText(path_); }  // "C:\DOCS\"; empty for the root record
    const PathNode* PathOf() const { return path_; }
    std::string DosAlias() const;                        // short name, at most 12 characters
    std::string Attr() const;                            // attribute letters, at most 5 (none once purged)
    std::string Modified() const;                        // "YYYY-MM-DD  HH:MM:SS"
    std::string Accessed() const;                        // "YYYY-MM-DD"
    std::string Created() const;                         // "YYYY-MM-DD  HH:MM:SS.hh"
    bool IsDir() const { return (attributes & 0x10) != 0; }
    bool IsRoot() const { return isRoot; }
    // Icon of the file views: a fixed image (closed folder, drive) or -1 for files.
    int ImageIndex() const;

    std::string Name;              // long name when the entry has one, else the short name
    const PathNode* path_ = nullptr;
    std::int32_t Index = 0;        // own position in FileList
    std::int32_t ParentIndex = 0;  // position of the holding directory's record
    std::int32_t FRec = 0;         // 1-based first slot of the slot set in the holding directory
    std::int32_t NRec = 0;         // long-name slots + 1
    std::uint32_t FirstCluster = 0;
    std::uint32_t DirCluster = 0;  // first cluster of the holding directory (0: FAT12/16 root area)
    std::int32_t ChildCount = 0;   // directories: entries found directly in it
    std::uint64_t Size = 0;        // exFAT: the data length
    std::uint64_t ValidLength = 0; // exFAT: the bytes written so far (the rest reads as zeros); FAT: Size
    std::uint16_t createdTime = 0, createdDate = 0, accessedDate = 0, modifiedTime = 0, modifiedDate = 0;
    // exFAT only: the access time, the 10 ms part of the modification time and the UTC offsets
    // of the three times as stored (bit 7 set: valid; low 7 bits: signed quarter hours). Where an
    // offset is valid, its date and time words above hold the local time of that instant.
    std::uint16_t accessedTime = 0;
    std::uint8_t modified10ms = 0, createdUtcOffset = 0, modifiedUtcOffset = 0, accessedUtcOffset = 0;
    std::array<std::uint8_t, 11> shortNameField{};  // name and extension as on disk
    std::uint8_t createdHundredths = 0;
    std::uint8_t attributes = 0;
    std::uint8_t Depth = 0;        // number of "\" in Path
    bool Deleted = false;          // slot begins with 0xE5, or the holding directory is deleted
    bool ClusterReused = false;    // deleted, and the FAT entry of FirstCluster is not free
    bool isRoot = false;
    bool Purged = false;           // the entry's slots were purged: no name, attributes or times left
    bool Contiguous = false;       // exFAT: the data is one cluster range and the FAT holds no chain for it
    bool Damaged = false;          // exFAT: the entry set's checksum or its cluster range is wrong
};

// The record of an entry whose slots were purged: name "?", no alias, attributes, times, first
// cluster or size, no children; `Deleted`, `IsDir` and the slot position stay.
void MarkRecordPurged(TFileInfo& r);
// The record of a live file that was wiped and deleted: deleted, its alias beginning with "?".
void MarkRecordDeleted(TFileInfo& r);

inline constexpr int kFolderClosedImage = 0;
inline constexpr int kFolderOpenImage = 1;
inline constexpr int kDriveImage = 2;

class FileList {
public:
    FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    FileList(FileList&&) = default;
    FileList& operator=(FileList&&) = default;

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    TFileInfo& operator[](std::size_t i) { return records_[i]; }
    const TFileInfo& operator[](std::size_t i) const { return records_[i]; }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }
    auto begin() { return records_.begin(); }
    auto end() { return records_.end(); }

    void clear();
    void reserve(std::size_t n) { records_.reserve(n); }
    TFileInfo& append(TFileInfo record);
    // Path nodes stay valid, at the same address, until `clear`.
    // The node of folder `component` ("DOCS\") below `parent` (null: a path of its own).
    const PathNode* childPath(const PathNode* parent, std::string component);
    // A node holding a whole path of its own ("C:\DOCS\").
    const PathNode* internPath(std::string path) { return childPath(nullptr, std::move(path)); }
    const PathNode* emptyPath() const { return &paths_.front(); }

private:
    std::vector<TFileInfo> records_;
    std::deque<PathNode> paths_;
};

}  // namespace tw::fat

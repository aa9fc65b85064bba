// The records of a scanned FAT volume: one `TFileInfo` per directory entry found (deleted ones
// included), kept in `FileList` in scan order, index 0 being the root record.
//
// Records are compact: the raw fields of the short-name slot are kept and the display texts
// (`Path`, `DosAlias`, `Attr`, `Modified`, `Accessed`, `Created`) are made on demand; the entries
// of one directory share one path node owned by the list, and the names of a scan lie in one
// store of the list, so a million records cost no allocation each.
#pragma once

#include <array>
#include <cstring>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw::fat {

// A record's name, UTF-8, in one pointer: the text lies in its list's name store (valid until the
// list is cleared, as the record's path node is) or, when a name is assigned from a string, in a
// block the name owns. Each block is a 4-byte length, the bytes and a NUL; store blocks start at
// even addresses, and an owned block is held as its address plus one, which tells them apart.
class RecordName {
public:
    RecordName() = default;
    RecordName(std::string_view text) { own(text); }
    RecordName(const std::string& text) { own(text); }
    RecordName(const char* text) { own(text); }
    RecordName(const RecordName& o) { copyFrom(o); }
    RecordName(RecordName&& o) noexcept : block_(o.block_) { o.block_ = kEmptyBlock; }
    RecordName& operator=(const RecordName& o) {
        if (this != &o) {
            release();
            copyFrom(o);
        }
        return *this;
    }
    RecordName& operator=(RecordName&& o) noexcept {
        std::swap(block_, o.block_);
        return *this;
    }
    RecordName& operator=(std::string_view text) {
        release();
        own(text);
        return *this;
    }
    RecordName& operator=(const std::string& text) { return *this = std::string_view(text); }
    RecordName& operator=(const char* text) { return *this = std::string_view(text); }
    ~RecordName() { release(); }

    // A name whose text lies in `block` (laid out as above, at an even address), which outlives it.
    static RecordName Borrowed(const char* block) {
        RecordName n;
        n.block_ = block;
        return n;
    }

    std::size_t size() const {
        std::uint32_t n;
        std::memcpy(&n, base(), sizeof n);
        return n;
    }
    bool empty() const { return size() == 0; }
    const char* data() const { return base() + 4; }
    const char* c_str() const { return data(); }
    std::string_view view() const { return {data(), size()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(const RecordName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const RecordName& a, const char* b) { return a.view() == b; }
    friend bool operator==(const RecordName& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const RecordName& a, const RecordName& b) { return a.view() == b.view(); }
    friend std::string operator+(const std::string& a, const RecordName& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(std::string&& a, const RecordName& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const char* a, const RecordName& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const RecordName& a, const char* b) { return a.str().append(b); }
    friend std::string operator+(const RecordName& a, const std::string& b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& o, const RecordName& n) { return o << n.view(); }

private:
    alignas(8) static constexpr char kEmptyBlock[5] = {};
    bool owned() const { return (reinterpret_cast<std::uintptr_t>(block_) & 1) != 0; }
    const char* base() const {
        return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block_) & ~std::uintptr_t{1});
    }
    void own(std::string_view text);
    void copyFrom(const RecordName& o) {
        if (o.owned())
            own(o.view());
        else
            block_ = o.block_;
    }
    void release() {
        if (owned()) delete[] const_cast<char*>(base());
        block_ = kEmptyBlock;
    }
    const char* block_ = kEmptyBlock;
};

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
// The same appended to `out`.
void AppendPathText(std::string& out, const PathNode* node);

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

    // Members ordered widest first, so that a record takes 96 bytes.
    RecordName Name;               // long name when the entry has one, else the short name
    const PathNode* path_ = nullptr;
    std::uint64_t Size = 0;        // exFAT: the data length
    std::uint64_t ValidLength = 0; // exFAT: the bytes written so far (the rest reads as zeros); FAT: Size
    std::int32_t Index = 0;        // own position in FileList
    std::int32_t ParentIndex = 0;  // position of the holding directory's record
    std::int32_t FRec = 0;         // 1-based first slot of the slot set in the holding directory
    std::int32_t NRec = 0;         // long-name slots + 1
    std::uint32_t FirstCluster = 0;
    std::uint32_t DirCluster = 0;  // first cluster of the holding directory (0: FAT12/16 root area)
    std::int32_t ChildCount = 0;   // directories: entries found directly in it
    std::uint16_t createdTime = 0, createdDate = 0, accessedDate = 0, modifiedTime = 0, modifiedDate = 0;
    // exFAT only: the access time, the 10 ms part of the modification time and the UTC offsets
    // of the three times as stored (bit 7 set: valid; low 7 bits: signed quarter hours). Where an
    // offset is valid, its date and time words above hold the local time of that instant.
    std::uint16_t accessedTime = 0;
    std::array<std::uint8_t, 11> shortNameField{};  // name and extension as on disk
    std::uint8_t modified10ms = 0, createdUtcOffset = 0, modifiedUtcOffset = 0, accessedUtcOffset = 0;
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

    // Records lie in blocks of kBlockRecords that never move: growing copies none of them, so a
    // load's peak is the records themselves.
    static constexpr std::size_t kBlockShift = 12;
    static constexpr std::size_t kBlockRecords = std::size_t{1} << kBlockShift;

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TFileInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const TFileInfo*, TFileInfo*>;
        using reference = std::conditional_t<Const, const TFileInfo&, TFileInfo&>;
        Iterator() = default;
        Iterator(std::conditional_t<Const, const FileList*, FileList*> list, std::size_t at) : list_(list), at_(at) {}
        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

    private:
        std::conditional_t<Const, const FileList*, FileList*> list_ = nullptr;
        std::size_t at_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TFileInfo& operator[](std::size_t i) { return blocks_[i >> kBlockShift][i & (kBlockRecords - 1)]; }
    const TFileInfo& operator[](std::size_t i) const { return blocks_[i >> kBlockShift][i & (kBlockRecords - 1)]; }
    Iterator<true> begin() const { return {this, 0}; }
    Iterator<true> end() const { return {this, size_}; }
    Iterator<false> begin() { return {this, 0}; }
    Iterator<false> end() { return {this, size_}; }

    void clear();
    // Records grow in blocks, so no room is set aside ahead.
    void reserve(std::size_t) {}
    TFileInfo& append(TFileInfo record);
    // A name kept in the list's name store, valid until `clear`.
    RecordName keepName(std::string_view text);
    // Path nodes stay valid, at the same address, until `clear`.
    // The node of folder `component` ("DOCS\") below `parent` (null: a path of its own).
    const PathNode* childPath(const PathNode* parent, std::string component);
    // A node holding a whole path of its own ("C:\DOCS\").
    const PathNode* internPath(std::string path) { return childPath(nullptr, std::move(path)); }
    const PathNode* emptyPath() const { return &paths_.front(); }

private:
    std::vector<std::unique_ptr<TFileInfo[]>> blocks_;
    std::size_t size_ = 0;
    std::deque<PathNode> paths_;
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    std::size_t nameUsed_ = 0, nameRoom_ = 0;
};

}  // namespace tw::fat

/*
 * Builds and keeps the records of a scan: display texts made on demand from the raw fields, names
 * laid out as length-prefixed blocks either owned by one name or packed into the list's name
 * store, records appended into fixed blocks of 4096, and path nodes kept in a deque so their
 * addresses hold until `clear`. A path's text is stored whole only up to 1024 bytes; longer paths
 * are rebuilt by walking up to the nearest node that keeps its text.
 */
#include "fat/engine/file_info.h"

#include "fat/engine/dir_slots.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace tw::fat {
namespace {

constexpr std::size_t kNameHeader = 4;  // the length before the bytes
constexpr std::size_t kNameBlockBytes = 256 * 1024;

// The caller must give room for kNameHeader + size + 1 bytes; the length is copied in host byte
// order, which `RecordName::size` reads back the same way.
void fillBlock(char* at, std::string_view text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(at, &n, sizeof n);
    if (!text.empty()) std::memcpy(at + kNameHeader, text.data(), text.size());
    at[kNameHeader + text.size()] = 0;
}

}  // namespace

void RecordName::own(std::string_view text) {
    // The header holds only 32 bits, so longer text is cut to fit.
    if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
    char* block = new char[kNameHeader + text.size() + 1];
    fillBlock(block, text);
    // `new char[]` returns an address with its low bit clear, so adding one marks the block as
    // owned; `release` masks the bit off before `delete[]`.
    block_ = block + 1;
}

std::string TFileInfo::DosAlias() const {
    if (isRoot) return Name;
    return ShortNameFromField(std::span<const std::uint8_t, 11>(shortNameField));
}

std::string TFileInfo::Attr() const { return Purged ? std::string() : AttrLetters(attributes); }
std::string TFileInfo::Modified() const {
    return DateTimeText(modifiedDate, modifiedTime, modified10ms >= 100 ? 1 : 0);  // exFAT's odd second
}
std::string TFileInfo::Accessed() const { return DateText(accessedDate); }
std::string TFileInfo::Created() const {
    if (isRoot) return "0000-00-00  00:00:00.00";
    return DateTimeHundredthsText(createdDate, createdTime, createdHundredths);
}

int TFileInfo::ImageIndex() const {
    if (isRoot) return kDriveImage;
    return IsDir() ? kFolderClosedImage : -1;
}

// On 64-bit builds a record must stay within 96 bytes.
static_assert(sizeof(TFileInfo) <= 96 || sizeof(void*) != 8, "a record grew: a million of them cost 1 MB a byte");

void MarkRecordPurged(TFileInfo& r) {
    // A static block in store layout at an even address, so the name borrows it and frees nothing.
    alignas(8) static constexpr char kUnknown[6] = {1, 0, 0, 0, '?', 0};
    r.Name = RecordName::Borrowed(kUnknown);
    r.ClusterReused = true;
    r.shortNameField.fill(' ');
    r.shortNameField[0] = 0xE5;  // shown as "?"
    r.createdTime = r.createdDate = r.accessedDate = r.modifiedTime = r.modifiedDate = 0;
    r.createdHundredths = 0;
    r.FirstCluster = 0;
    r.Size = 0;
    r.ValidLength = 0;
    r.ChildCount = 0;
    r.Purged = true;
}

void MarkRecordDeleted(TFileInfo& r) {
    r.Deleted = true;
    r.shortNameField[0] = 0xE5;  // the alias begins with "?"
}

FileList::FileList() { paths_.emplace_back(); }

void FileList::clear() {
    blocks_.clear();
    size_ = 0;
    // The empty path node is put back so `emptyPath` still points at a node, though at a new
    // address.
    paths_.clear();
    paths_.emplace_back();
    nameBlocks_.clear();
    nameUsed_ = nameRoom_ = 0;
}

RecordName FileList::keepName(std::string_view text) {
    // Text too long for the store's header arithmetic falls back to an owned name.
    if (text.size() > UINT32_MAX - kNameHeader - 2) return RecordName(text);
    // Blocks start at even offsets of the store, which tells them from owned names.
    const std::size_t need = (kNameHeader + text.size() + 1 + 1) & ~std::size_t{1};
    // When the current block lacks room, a new one of at least 256 KiB starts and the old block's
    // tail stays unused.
    if (need > nameRoom_ - nameUsed_ || nameBlocks_.empty()) {
        const std::size_t room = std::max(need, kNameBlockBytes);
        nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(room));
        nameUsed_ = 0;
        nameRoom_ = room;
    }
    char* at = nameBlocks_.back().get() + nameUsed_;
    fillBlock(at, text);
    nameUsed_ += need;
    return RecordName::Borrowed(at);
}

TFileInfo& FileList::append(TFileInfo record) {
    if (!record.path_) record.path_ = emptyPath();
    // A new block is added when the size reaches a multiple of 4096, e.g. the 4097th record (size_
    // 4096) makes the second block.
    if ((size_ >> kBlockShift) == blocks_.size()) blocks_.push_back(std::make_unique<TFileInfo[]>(kBlockRecords));
    TFileInfo& slot = (*this)[size_];
    slot = std::move(record);
    ++size_;
    return slot;
}

const PathNode* FileList::childPath(const PathNode* parent, std::string component) {
    PathNode n;
    n.parent = parent;
    n.length = (parent ? parent->length : 0) + component.size();
    n.id = static_cast<std::uint32_t>(paths_.size());
    std::size_t slashes = 0;
    for (char c : component) slashes += c == '\\';
    // The depth adds the component's backslashes to the parent's, capped at 255: "C:\" (depth 1)
    // plus "DOCS\" gives 2.
    n.depth = static_cast<std::uint8_t>(std::min<std::size_t>((parent ? parent->depth : 0) + slashes, 255));
    // Only paths of at most kKeptPathBytes keep their text; e.g. "C:\" plus "DOCS\" gives length 8
    // and text "C:\DOCS\".
    if (n.length <= kKeptPathBytes) n.text = (parent ? parent->text : std::string()) + component;
    n.component = std::move(component);
    paths_.push_back(std::move(n));
    return &paths_.back();
}

std::string PathText(const PathNode* node) {
    if (!node) return {};
    // Empty text with a nonzero length marks a long path that must be rebuilt.
    if (!node->text.empty() || node->length == 0) return node->text;
    std::string out;
    AppendPathText(out, node);
    return out;
}

void AppendPathText(std::string& out, const PathNode* node) {
    if (!node) return;
    if (!node->text.empty() || node->length == 0) {
        out += node->text;
        return;
    }
    // Up to the nearest node that keeps its text, then its components back down.
    std::vector<const PathNode*> chain;
    const PathNode* n = node;
    for (; n && n->text.empty() && n->length > 0; n = n->parent) chain.push_back(n);
    out.reserve(out.size() + node->length);
    if (n) out += n->text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (*it)->component;
}

}  // namespace tw::fat

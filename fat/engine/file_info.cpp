#include "fat/engine/file_info.h"

#include "fat/engine/dir_slots.h"

#include <algorithm>
#include <utility>

namespace tw::fat {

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

void MarkRecordPurged(TFileInfo& r) {
    r.Name.assign(1, '?');  // (assigning a literal trips a false -Wrestrict in GCC 12)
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
    records_.clear();
    paths_.clear();
    paths_.emplace_back();
}

TFileInfo& FileList::append(TFileInfo record) {
    if (!record.path_) record.path_ = emptyPath();
    records_.push_back(std::move(record));
    return records_.back();
}

const PathNode* FileList::childPath(const PathNode* parent, std::string component) {
    PathNode n;
    n.parent = parent;
    n.length = (parent ? parent->length : 0) + component.size();
    n.id = static_cast<std::uint32_t>(paths_.size());
    std::size_t slashes = 0;
    for (char c : component) slashes += c == '\\';
    n.depth = static_cast<std::uint8_t>(std::min<std::size_t>((parent ? parent->depth : 0) + slashes, 255));
    if (n.length <= kKeptPathBytes) n.text = (parent ? parent->text : std::string()) + component;
    n.component = std::move(component);
    paths_.push_back(std::move(n));
    return &paths_.back();
}

std::string PathText(const PathNode* node) {
    if (!node) return {};
    if (!node->text.empty() || node->length == 0) return node->text;
    // Up to the nearest node that keeps its text, then its components back down.
    std::vector<const PathNode*> chain;
    const PathNode* n = node;
    for (; n && n->text.empty() && n->length > 0; n = n->parent) chain.push_back(n);
    std::string out;
    out.reserve(node->length);
    if (n) out = n->text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (*it)->component;
    return out;
}

}  // namespace tw::fat

#include "fat/engine/file_info.h"

#include "fat/engine/dir_slots.h"

#include <utility>

namespace tw::fat {

std::string TFileInfo::DosAlias() const {
    if (isRoot) return Name;
    return ShortNameFromField(std::span<const std::uint8_t, 11>(shortNameField));
}

std::string TFileInfo::Attr() const { return Purged ? std::string() : AttrLetters(attributes); }
std::string TFileInfo::Modified() const { return DateTimeText(modifiedDate, modifiedTime); }
std::string TFileInfo::Accessed() const { return DateText(accessedDate); }
std::string TFileInfo::Created() const {
    if (isRoot) return "0000-00-00  00:00:00";
    return DateTimeHundredthsText(createdDate, createdTime, createdHundredths);
}

int TFileInfo::ImageIndex() const {
    if (isRoot) return kDriveImage;
    return IsDir() ? kFolderClosedImage : -1;
}
int TFileInfo::SelectedImageIndex() const {
    if (isRoot) return kDriveImage;
    return IsDir() ? kFolderOpenImage : -1;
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

const std::string* FileList::internPath(std::string path) {
    paths_.push_back(std::move(path));
    return &paths_.back();
}

}  // namespace tw::fat

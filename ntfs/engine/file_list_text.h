// The text of the file list: column captions, the cell texts of an entry, and the comma-separated
// export lines.
#pragma once

#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_text.h"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

namespace tw::ntfs {

constexpr int kFileListColumns = 12;
extern const std::array<const char*, kFileListColumns> kFileListCaptions;

// Cell text of column 0-11 for an entry in list mode.
std::string CellText(const MftModel& model, const tfileinfo& e, int column);

// One export line without its line end: every value in double quotes, a quote inside doubled.
// The header holds the captions as the tree shows them: `nameCaption` is "Name (Ext)" while the
// list is sorted by extension.
std::string ExportHeaderLine(const std::string& nameCaption = "Name");
std::string ExportLine(const MftModel& model, const tfileinfo& e);

// Export lines of one model appended to a buffer, for whole listings: no text is built apart from
// the buffer, and the file times share one conversion cache.
class ExportLineWriter {
public:
    explicit ExportLineWriter(const MftModel& model) : model_(model) {}
    // Appends ExportLine(model, e) to `out`.
    void Append(const tfileinfo& e, std::string& out);

private:
    // The path of an entry is that of its parent folder, made once per folder and kept in one
    // arena: (offset, length) by the folder's record number.
    void appendPath(const tfileinfo& e, std::string& out);

    const MftModel& model_;
    FileTimeText times_;
    std::unordered_map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> folders_;
    std::string paths_;
};

}  // namespace tw::ntfs

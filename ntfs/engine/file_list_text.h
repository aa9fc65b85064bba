// The text of the file list: column captions, the cell texts of an entry, and the comma-separated
// export lines.
#pragma once

#include "ntfs/engine/mft_model.h"

#include <array>
#include <string>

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

}  // namespace tw::ntfs

#include "ntfs/engine/file_list_text.h"

#include "shared/output/csv_field.h"

#include <cstdio>

namespace tw::ntfs {

const std::array<const char*, kFileListColumns> kFileListCaptions = {
    "Path", "Name", "Del", "Size", "Modified", "Accessed", "Created", "Record", "Parent", "Flags", "Ns", "Attr"};

std::string CellText(const MftModel& model, const tfileinfo& e, int column) {
    const tmftrec& r = model.RecordOf(e);
    switch (column) {
        case 0: return model.Path(e);
        case 1: return std::string(model.Name(e));
        // "!" flags a damaged record: its contents, or whether it is in use, cannot be trusted.
        case 2: return std::string(r.Deleted ? "x" : "") + (r.Damage != kRecordSound ? "!" : "");
        case 3: return r.Directory ? "<dir>" : std::to_string(r.Size);
        case 4: return model.Modified(r);
        case 5: return model.Accessed(r);
        case 6: return model.Created(r);
        case 7: return std::to_string(e.Record);
        case 8: return std::to_string(e.Parent);
        case 9: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", unsigned(r.DosAttributes));
            return hex;
        }
        case 10: return e.Namespace == kNoNamespace ? "" : std::to_string(e.Namespace);
        case 11: return std::to_string(r.attrCount);
        default: return "";
    }
}

namespace {

void appendQuoted(std::string& line, const std::string& value) {
    if (!line.empty()) line += ',';
    output::AppendCsvField(line, value);
}

}  // namespace

std::string ExportHeaderLine(const std::string& nameCaption) {
    std::string line;
    for (int c = 0; c < kFileListColumns; ++c) appendQuoted(line, c == 1 ? nameCaption : kFileListCaptions[std::size_t(c)]);
    return line;
}

std::string ExportLine(const MftModel& model, const tfileinfo& e) {
    std::string line;
    for (int c = 0; c < kFileListColumns; ++c) appendQuoted(line, CellText(model, e, c));
    return line;
}

}  // namespace tw::ntfs

/*
 * Turns entries of an MftModel into text: captions, single list cells, and comma-separated export
 * lines. ExportLine builds a new ExportLineWriter for each call, while a whole listing keeps one
 * writer, so its folder-path arena and its time conversion cache last across entries. The writer
 * appends straight into the caller's buffer. The path is written raw and then has its quotes
 * doubled in place. The name goes through AppendCsvField, and the other fields are quote-free text
 * placed between literal quotes.
 */
#include "ntfs/engine/file_list_text.h"

#include "shared/output/csv_field.h"

#include <cstdio>

namespace tw::ntfs {

// The order must match CellText's column numbers and the field order of ExportLineWriter::Append.
// ExportHeaderLine replaces index 1 with the caller's caption.
const std::array<const char*, kFileListColumns> kFileListCaptions = {
    "Path", "Name", "Del", "Size", "Modified", "Accessed", "Created", "Record", "Parent", "Flags", "Ns", "Attr"};

// A column outside 0-11 gives "". RecordOf hands back a shared empty record when e.Record lies
// outside the model, so every column still yields text.
std::string CellText(const MftModel& model, const tfileinfo& e, int column) {
    const tmftrec& r = model.RecordOf(e);
    switch (column) {
        case 0: return model.Path(e);
        case 1: return std::string(model.Name(e));
        // "!" flags a damaged record: its contents, or whether it is in use, cannot be trusted.
        case 2: return std::string(r.Deleted ? "x" : "") + (r.Damage != kRecordSound ? "!" : "");
        // Directories show "<dir>" in place of a size, here and in exports alike.
        case 3: return r.Directory ? "<dir>" : std::to_string(r.Size);
        case 4: return model.Modified(r);
        case 5: return model.Accessed(r);
        case 6: return model.Created(r);
        case 7: return std::to_string(e.Record);
        case 8: return std::to_string(e.Parent);
        case 9: {
            char hex[8];
            // Gives four upper-case hex digits, for example attributes 0x20 give "0020". The
            // 8-byte buffer holds them and the terminator.
            std::snprintf(hex, sizeof hex, "%04X", unsigned(r.DosAttributes));
            return hex;
        }
        case 10: return e.Namespace == kNoNamespace ? "" : std::to_string(e.Namespace);
        case 11: return std::to_string(r.attrCount);
        default: return "";
    }
}

namespace {

// Puts a comma before every field except the first, so a line never starts with a comma.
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

// Each call starts with an empty cache, so nothing is shared between calls.
std::string ExportLine(const MftModel& model, const tfileinfo& e) {
    std::string line;
    ExportLineWriter(model).Append(e, line);
    return line;
}

namespace {

// Doubles every '"' of out[from, end): the path, which the model appends in place.
void doubleQuotes(std::string& out, std::size_t from) {
    // Most paths hold no quote, and the tail is copied only when one is found.
    if (out.find('"', from) == std::string::npos) return;
    // The tail is copied, cut off, and written back with each quote doubled: a"b becomes a""b.
    std::string field = out.substr(from);
    out.resize(from);
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
}

}  // namespace

// AppendPath writes only the folders above e, never e's own name, so the text depends only on
// e.Parent and can be shared by every child of a folder. Entries without a path, or whose parent
// is 5 or below, have a short or empty path and are written directly. The first child of a folder
// builds its path in paths_, and later children copy it from there.
void ExportLineWriter::appendPath(const tfileinfo& e, std::string& out) {
    if (!e.hasPath || e.Parent <= 5) {
        model_.AppendPath(e, out);
        return;
    }
    auto [it, added] = folders_.try_emplace(e.Parent);
    if (added) {
        const std::size_t at = paths_.size();
        model_.AppendPath(e, paths_);
        // Offset and length are kept as 32-bit values. When the arena passes UINT32_MAX bytes, the
        // new path is cut off again and its map slot dropped, so no pair points past that range.
        if (paths_.size() > UINT32_MAX) {
            // Beyond what the arena indexes: this folder's path is made every time instead.
            paths_.resize(at);
            folders_.erase(it);
            model_.AppendPath(e, out);
            return;
        }
        // For example, an arena of 100 bytes that grows by a 20-byte path stores (100, 20).
        it->second = {std::uint32_t(at), std::uint32_t(paths_.size() - at)};
    }
    out.append(paths_, it->second.first, it->second.second);
}

// Writes the same twelve fields in the same order as CellText, but without building strings for
// them. Times stay empty for a record without times, as Modified, Accessed and Created leave them.
void ExportLineWriter::Append(const tfileinfo& e, std::string& out) {
    const tmftrec& r = model_.RecordOf(e);
    // The opening quote is written before `from` is taken, so the quote doubling below touches
    // only the path.
    out += '"';
    std::size_t from = out.size();
    appendPath(e, out);
    doubleQuotes(out, from);
    out += "\",";
    output::AppendCsvField(out, model_.Name(e));
    out += ",\"";
    if (r.Deleted) out += 'x';
    if (r.Damage != kRecordSound) out += '!';
    out += "\",\"";
    if (r.Directory) out += "<dir>";
    else output::AppendDecimal(out, r.Size);
    out += "\",\"";
    if (r.hasTimes) times_.Append(r.ModifiedTime, out);
    out += "\",\"";
    if (r.hasTimes) times_.Append(r.AccessedTime, out);
    out += "\",\"";
    if (r.hasTimes) times_.Append(r.CreatedTime, out);
    out += "\",\"";
    output::AppendDecimal(out, e.Record);
    out += "\",\"";
    output::AppendDecimal(out, e.Parent);
    out += "\",\"";
    static constexpr char kHex[] = "0123456789ABCDEF";
    const unsigned flags = r.DosAttributes;
    // Writes the hex digits from shifts 12, 8, 4 and 0, the same four digits as CellText's "%04X":
    // flags 0x0820 give "0820".
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(flags >> shift) & 15];
    out += "\",\"";
    if (e.Namespace != kNoNamespace) output::AppendDecimal(out, unsigned(e.Namespace));
    out += "\",\"";
    output::AppendDecimal(out, r.attrCount);
    out += '"';
}

}  // namespace tw::ntfs

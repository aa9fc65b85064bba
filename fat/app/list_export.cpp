/*
 * Turns file records into the list export's text. ExportFieldText gives one column of a record,
 * ExportCaptionLine quotes the captions into a header line, and AppendExportLine writes a whole
 * record line into a caller's buffer in the column order of ExportFieldText's cases 0 to 11.
 */
#include "fat/app/list_export.h"

#include "fat/engine/dir_slots.h"
#include "shared/output/csv_field.h"

namespace tw::fat {

std::string ExportFieldText(const TFileInfo& r, int column) {
    switch (column) {
    case 0: return r.Path();
    case 1: return r.Name;
    case 2: return r.Deleted ? "x" : "";
    case 3: return std::to_string(r.Size);
    case 4: return r.Modified();
    case 5: return r.Accessed();
    case 6: return r.Created();
    case 7: return std::to_string(r.FRec);
    case 8: return std::to_string(r.NRec);
    case 9: return r.Attr();
    // A reused first cluster is shown in parentheses, for example "(523)".
    case 10: return r.ClusterReused ? "(" + std::to_string(r.FirstCluster) + ")" : std::to_string(r.FirstCluster);
    case 11: return r.DosAlias();
    default: return {};
    }
}

std::string ExportCaptionLine(const std::array<const char*, kFileColumnCount>& captions) {
    std::string line;
    for (int c = 0; c < kFileColumnCount; ++c) {
        // A comma before every field but the first: 12 captions give 11 commas, then CR LF.
        if (c) line.push_back(',');
        output::AppendCsvField(line, captions[c]);
    }
    line += "\r\n";
    return line;
}

// The fields of `ExportFieldText`, written straight into the line: a listing of a million records
// makes no string per field. Numbers, times and attribute letters hold no quote to double.
void AppendExportLine(std::string& out, const TFileInfo& r) {
    const PathNode* path = r.PathOf();
    // The node's stored text is written when it has some, and an empty field when there is no node
    // or a zero length. Only a node with a length but no text rebuilds the path through r.Path().
    if (!path || !path->text.empty() || path->length == 0)
        output::AppendCsvField(out, path ? std::string_view(path->text) : std::string_view());
    else
        output::AppendCsvField(out, r.Path());
    out.push_back(',');
    output::AppendCsvField(out, r.Name.view());
    // The hand-built fields open their quote at the end of one literal and close it at the start
    // of the next, so every field still comes out quoted.
    out += r.Deleted ? ",\"x\",\"" : ",\"\",\"";
    output::AppendDecimal(out, r.Size);
    out += "\",\"";
    // Passes 1 when the record's 10 ms count is 100 or more (for example 150), otherwise 0.
    AppendDateTimeText(out, r.modifiedDate, r.modifiedTime, r.modified10ms >= 100 ? 1 : 0);  // exFAT's odd second
    out += "\",\"";
    AppendDateText(out, r.accessedDate);
    out += "\",\"";
    if (r.IsRoot())
        out += r.Created();
    else
        AppendDateTimeHundredthsText(out, r.createdDate, r.createdTime, r.createdHundredths);
    out += "\",\"";
    output::AppendDecimal(out, r.FRec);
    out += "\",\"";
    output::AppendDecimal(out, r.NRec);
    out += "\",\"";
    // A purged record's attribute field is left empty.
    if (!r.Purged) AppendAttrLetters(out, r.attributes);
    out += "\",\"";
    if (r.ClusterReused) out.push_back('(');
    output::AppendDecimal(out, r.FirstCluster);
    if (r.ClusterReused) out.push_back(')');
    out += "\",";
    if (r.IsRoot()) {
        output::AppendCsvField(out, r.Name.view());
    } else {
        std::uint8_t kept[12];
        // ShortNameBytes puts up to 12 bytes of the 11-byte name field into `kept` and returns
        // their count n. Bytes all below 0x80 and without a quote are written as they are; any
        // other byte makes the field fall back to DosAlias().
        const std::size_t n = ShortNameBytes(std::span<const std::uint8_t, 11>(r.shortNameField), kept);
        bool plain = true;
        for (std::size_t i = 0; i < n; ++i) plain = plain && kept[i] < 0x80 && kept[i] != '"';
        if (plain)
            output::AppendCsvField(out, std::string_view(reinterpret_cast<const char*>(kept), n));
        else
            output::AppendCsvField(out, r.DosAlias());
    }
    out += "\r\n";
}

}  // namespace tw::fat

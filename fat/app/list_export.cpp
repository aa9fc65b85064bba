#include "fat/app/list_export.h"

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
    case 10: return r.ClusterReused ? "(" + std::to_string(r.FirstCluster) + ")" : std::to_string(r.FirstCluster);
    case 11: return r.DosAlias();
    default: return {};
    }
}

std::string ExportCaptionLine(const std::array<const char*, kFileColumnCount>& captions) {
    std::string line;
    for (int c = 0; c < kFileColumnCount; ++c) {
        if (c) line.push_back(',');
        output::AppendCsvField(line, captions[c]);
    }
    line += "\r\n";
    return line;
}

void AppendExportLine(std::string& out, const TFileInfo& r) {
    for (int c = 0; c < kFileColumnCount; ++c) {
        if (c) out.push_back(',');
        output::AppendCsvField(out, ExportFieldText(r, c));
    }
    out += "\r\n";
}

}  // namespace tw::fat

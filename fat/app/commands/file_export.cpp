/*
 * Writes the selected file-list records as a comma-delimited file. The first line holds the
 * current column captions, each written as a CSV field and separated by commas, followed by one
 * line per record from AppendExportLine. FileExport asks for a path, writes the whole text in one
 * go and reports how many records were saved.
 */
#include "fat/app/commands/file_export.h"

#include "fat/app/commands/load_drive.h"
#include "shared/output/csv_field.h"
#include "shared/output/recovered_file.h"


namespace tw::fat {

std::string FileExportText(const std::array<std::string, kFileColumnCount>& captions,
                           const std::vector<const TFileInfo*>& records) {
    std::string out;
    for (int c = 0; c < kFileColumnCount; ++c) {
        if (c) out.push_back(',');
        output::AppendCsvField(out, captions[static_cast<std::size_t>(c)]);
    }
    // The caption line ends in CR LF.
    out += "\r\n";
    for (const TFileInfo* r : records) AppendExportLine(out, *r);
    return out;
}

int FileExport(FatReadContext& ctx, const std::array<std::string, kFileColumnCount>& captions,
               const std::vector<const TFileInfo*>& selection) {
    ui::UiPort& port = ctx.port;
    if (RequireDrive(ctx.volume, port)) return 0;
    if (selection.empty()) {
        port.error("No files selected");
        return 0;
    }
    ui::FileChoice choice;
    choice.title = "File List Export";
    choice.filter = "Comma delimited files (*.csv)|*.csv|All files (*.*)|*.*";
    choice.defaultExt = "csv";
    choice.overwritePrompt = true;
    const auto path = port.chooseSaveFile(choice);
    if (!path) return 0;
    // A file that cannot be created or written reports which step failed and returns 0, just as
    // Cancel on the save dialog does.
    switch (output::WriteWholeFile(*path, FileExportText(captions, selection))) {
    case output::WriteFileResult::NotCreated: port.error("Error creating " + *path); return 0;
    case output::WriteFileResult::NotWritten: port.error("Error writing to " + *path); return 0;
    case output::WriteFileResult::Written: break;
    }
    const int n = static_cast<int>(selection.size());
    // For example, 1 gives "1 record saved to ..." and 2 gives "2 records saved to ...".
    port.information(std::to_string(n) + " record" + (n != 1 ? "s" : "") + " saved to " + *path);
    return n;
}

}  // namespace tw::fat

/*
 * Builds and saves the comma-separated export of selected file-list entries. FileListExportText
 * writes the caption line, then one ExportLine per entry, with CR LF line ends. ExportFileList
 * asks for a save path, remembers its folder in the settings and writes the whole text in one
 * call.
 */
#include "ntfs/app/commands/list_export.h"

#include "ntfs/engine/file_list_text.h"
#include "shared/output/recovered_file.h"

namespace tw::ntfs {

std::string FileListExportText(const MftModel& model, const std::vector<std::int32_t>& entries,
                               const std::string& nameCaption) {
    std::string out = ExportHeaderLine(nameCaption) + "\r\n";
    const auto& infos = model.FileInfoList();
    for (const std::int32_t e : entries) {
        // Indexes outside FileInfoList are skipped without a message.
        if (e < 0 || std::size_t(e) >= infos.size()) continue;
        out += ExportLine(model, infos[std::size_t(e)]);
        out += "\r\n";
    }
    return out;
}

int ExportFileList(NtfsContext& ctx, const std::vector<std::int32_t>& entries, const std::string& nameCaption) {
    if (RequireDrive(ctx)) return 0;
    if (entries.empty()) {
        ctx.port.error("No files selected");
        return 0;
    }
    ui::FileChoice choice;
    choice.title = "File List Export";
    choice.folder = ctx.settings.NTFSUnDeleteDir;
    choice.filter = "Comma delimited files (*.csv)|*.csv|All files (*.*)|*.*";
    choice.defaultExt = "csv";
    choice.overwritePrompt = true;
    const auto path = ctx.port.chooseSaveFile(choice);
    if (!path) return 0;
    std::string folder, name;
    output::SplitTargetPath(*path, &folder, &name);
    // The folder is remembered before writing, so it is kept even when the write fails.
    ctx.settings.NTFSUnDeleteDir = folder;
    switch (output::WriteWholeFile(*path, FileListExportText(ctx.model, entries, nameCaption))) {
    case output::WriteFileResult::NotCreated: ctx.port.error("Error creating " + *path); return 0;
    case output::WriteFileResult::NotWritten: ctx.port.error("Error writing to " + *path); return 0;
    case output::WriteFileResult::Written: break;
    }
    // The count reported is the number of selected indexes, including any skipped as out of range.
    const int n = static_cast<int>(entries.size());
    ctx.port.information(std::to_string(n) + " record" + (n != 1 ? "s" : "") + " saved to " + *path);
    return n;
}

}  // namespace tw::ntfs

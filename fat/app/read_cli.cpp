/*
 * Runs the --stats and --search commands on an already loaded volume and prints their lines to a
 * stream. RunFatStats prints the drive statistics, the skipped-area lines and a table of system
 * areas. RunFatSearch drives the window's search code through a console port: its dialog handlers
 * fill the dialogs from the command-line options, and a printing results view writes each result
 * line. Both commands keep going after a failed print and report the failure only through the exit
 * code.
 */
#include "fat/app/read_cli.h"

#include "fat/app/fat_cli.h"

#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/fat_search.h"
#include "shared/ops/report.h"
#include "shared/output/volume_path.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {

int RunFatStats(const FatVolume& volume, const std::string& mountPoint, std::FILE* out) {
    const FatGeometry& g = volume.Geometry();
    bool ok = true;
    for (const std::string& line : DriveStatisticsLines(g, g.TotalBytes, DriveFreeBytes(volume, mountPoint)))
        ok = ops::PrintLine(out, line == " " ? "" : line) && ok;
    for (const std::string& line : SkippedLines(volume)) ok = ops::PrintLine(out, line == " " ? "" : line) && ok;
    ok = ops::PrintLine(out, "") && ops::PrintLine(out, "System Areas") && ops::PrintLine(out, "") && ok;
    for (const SystemArea& area : SystemAreas(g)) {
        std::string name = area.name;
        // Names are padded to 10 columns. A 4-letter name with first 32 and count 100 prints the
        // name, six spaces, then "32 - 131  (100 sectors)".
        name.resize(std::max<std::size_t>(name.size(), 10), ' ');
        ok = ops::PrintLine(out, name + std::to_string(area.first) + " - " + std::to_string(area.first + area.count - 1) +
                                     "  (" + std::to_string(area.count) + " sectors)") &&
             ok;
    }
    return ok && std::fflush(out) == 0 && !std::ferror(out) ? cli::kExitOk : cli::kExitFailed;
}

int RunFatSearch(FatVolume& v, const std::string& mountPoint, const cli::SearchOptions& options,
                 const std::vector<std::string>& paths, std::FILE* out, std::FILE* err) {
    ui::ConsoleUiPort port(true);  // "Continue search with remaining files?" is answered OK
    search::SearchResults results;
    search::PrintingResultsView view(
        results, [out](const std::string& line) { return ops::PrintLine(out, line); }, [&port] { return port.cancelled(); });
    results.setView(&view);
    FatSearchContext ctx{v, port, results, mountPoint, nullptr};
    // The first cluster is 2 unless --first gave 0 or more.
    const std::int64_t first = options.first >= 0 ? options.first : 2;
    bool usageProblem = false;
    // Shared by both dialog handlers. A problem refuses the dialog and sets usageProblem, which
    // after the search prints the usage text and returns exit code 1.
    auto fill = [&](search::SearchDialogData& d) {
        if (auto problem = cli::FillSearchDialog(options, d)) {
            std::fprintf(err, "tarnwick-fat: %s\n", problem->c_str());
            usageProblem = true;
            return false;
        }
        return true;
    };
    port.setDialogHandler(search::kFileSearchDialog,
                          [&](ui::DialogData& data) { return fill(static_cast<search::SearchDialogData&>(data)); });
    port.setDialogHandler(search::kClusterSearchDialog, [&](ui::DialogData& data) {
        auto& d = static_cast<search::ClusterSearchDialogData&>(data);
        d.firstCluster = first;
        // --count when it is positive; otherwise the clusters from first up to ClusterLimit, at
        // least 1. For example, a limit of 1000 with first 2 gives 998.
        d.clusters = options.count > 0 ? options.count : std::max<std::int64_t>(1, v.Geometry().ClusterLimit - first);
        d.advance = options.advance;
        d.across = options.across;
        return fill(d);
    });

    SearchCounts counts;
    bool missing = false;
    if (!options.clusters) {
        // The files and folders named (a folder with everything below it), or every record.
        std::vector<const TFileInfo*> records;
        std::set<std::int32_t> taken;
        const FileList& all = v.Files();
        // With no PATH the single key "\" stands for every record, the root included.
        const std::vector<std::string> wanted = paths.empty() ? std::vector<std::string>{"\\"} : paths;
        for (const std::string& p : wanted) {
            // A record matches when its own key equals the wanted one or its folder lies below it:
            // "\DOCS" matches that entry and every record whose folder starts with "\DOCS\".
            const std::string want = v.NameKey(output::NormaliseVolumePath(p));
            bool found = false;
            for (const TFileInfo& r : all) {
                if (want != "\\") {
                    if (r.IsRoot()) continue;
                    const std::string folder = v.NameKey(output::NormaliseVolumePath(r.Path()));
                    if (v.NameKey(output::NormaliseVolumePath(r.Path() + r.Name)) != want &&
                        folder.rfind(want + "\\", 0) != 0)
                        continue;
                }
                found = true;
                // Indices already taken are skipped, so overlapping paths search each record once.
                if (taken.insert(r.Index).second) records.push_back(&r);
            }
            if (!found) {
                std::fprintf(err, "tarnwick-fat: no file or folder %s on the volume\n", p.c_str());
                missing = true;
            }
        }
        search::SearchDialogData dialog;
        counts = FileSearch(ctx, dialog, wanted.size(), records);
    } else {
        search::ClusterSearchDialogData dialog;
        counts = ClusterSearch(ctx, dialog, first);
    }
    // Checked only after the search, because the dialog handlers run inside it.
    if (usageProblem) {
        std::fputs(kFatUsage, err);
        return cli::kExitUsage;
    }
    if (!view.ok() || std::fflush(out) != 0 || std::ferror(out)) return cli::kExitFailed;
    // A PATH not found still lets the others be searched, but it makes the exit code 3.
    return counts.failed || missing ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::fat

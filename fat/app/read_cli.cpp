#include "fat/app/read_cli.h"

#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/fat_search.h"
#include "platform/drive_table.h"
#include "shared/ops/report.h"
#include "shared/output/volume_path.h"

#include <cctype>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {

const char* const kReadCliUsage =
    "Usage: tarnwick-fat --search VOLUME (--text TEXT | --hex \"HEX BYTES\") [--case-sensitive] [--all-matches]\n"
    "                    [--files [PATH...] | --clusters [--first N] [--count N] [--advance fat|chain|unused]\n"
    "                    [--no-across]] [--drive L=PATH]... [--mount L=DIR]...\n"
    "       tarnwick-fat --stats VOLUME\n"
    "  --search VOLUME  search the live files (--files: all of them, or the files and folders named by\n"
    "                   PATH) or the raw clusters (--clusters: from cluster N, default 2, for N clusters,\n"
    "                   default to the end of the volume) for a text or for bytes given in hex; prints\n"
    "                   the results window's lines. Case-insensitive, first match per file or cluster and\n"
    "                   matches across cluster borders unless --case-sensitive, --all-matches, --no-across\n"
    "  --stats VOLUME   print the drive statistics and the system areas\n";

namespace {

int Usage(std::FILE* err, const std::string& problem) {
    if (!problem.empty()) std::fprintf(err, "tarnwick-fat: %s\n", problem.c_str());
    std::fputs(kReadCliUsage, err);
    return 1;
}

bool ReadCount(std::string_view s, std::int64_t* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool IsDriveText(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

// Prints the lines of the results as they come, and stops the scan on an interrupt.
class PrintingView : public search::ResultsView {
public:
    PrintingView(std::FILE* out, const search::SearchResults& results, ui::ConsoleUiPort& port)
        : out_(out), results_(results), port_(port) {}
    void began() override { print(results_.lines().front()); }
    void lineAdded(const std::string& line) override { print(line); }
    void statusChanged(const std::string&) override {
        if (port_.cancelled()) const_cast<search::SearchResults&>(results_).stop();
    }
    bool ok() const { return ok_ && std::fflush(out_) == 0 && !std::ferror(out_); }

private:
    void print(const std::string& line) { ok_ = ops::PrintLine(out_, line) && ok_; }
    std::FILE* out_;
    const search::SearchResults& results_;
    ui::ConsoleUiPort& port_;
    bool ok_ = true;
};

struct LoadedDrive {
    platform::DriveTable table;
    std::unique_ptr<FatVolume> volume;
    std::string mountPoint;
};

// Loads the volume (with its directory tree when `scan`); 0 or the exit code of a failure.
int Load(const std::string& volume, platform::DriveTableInput input, bool scan, LoadedDrive& drive, std::FILE* err) {
    char letter = 0;
    if (IsDriveText(volume)) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(volume[0])));
    else input.commandLineSources.push_back(volume);
    drive.table = platform::DriveTable::build(input);
    if (!letter) letter = drive.table.letterOf(volume);
    if (!letter) {
        std::fprintf(err, "%s\n", CheckDriveMessage(kDriveNotReady, "C:").c_str());
        return 2;
    }
    drive.volume = std::make_unique<FatVolume>([&t = drive.table](char l) { return t.open(l); });
    const std::string driveText = std::string(1, letter) + ":";
    if (const int code = drive.volume->CheckDrive(letter); code != kDriveOk) {
        std::fprintf(err, "%s\n", CheckDriveMessage(code, driveText).c_str());
        return 2;
    }
    if (!drive.volume->LoadFat(1)) {
        std::fprintf(err, "%s\n", kLoadFatFailedMessage);
        return 2;
    }
    drive.mountPoint = drive.table.mountPointOf(letter);
    if (scan) {
        ScanObserver observer;
        observer.message = [err](const std::string& text) { std::fprintf(err, "%s\n", text.c_str()); };
        drive.volume->LoadDirectoryTree(driveText, observer);
    }
    return 0;
}

}  // namespace

bool IsReadCliInvocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--search" || a == "--stats") return true;
    }
    return false;
}

int RunFatReadCli(int argc, char** argv, std::FILE* out, std::FILE* err) {
    platform::DriveTableInput input;
    input.scanBlockDevices = false;
    std::string volume;
    bool stats = false, search = false, files = false, clusters = false, haveText = false;
    bool caseSensitive = false, allMatches = false, across = true, hex = false;
    std::string text;
    std::int64_t first = 2, count = -1;
    int advance = 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--search" || a == "--stats") {
            if ((search || stats) || !value(&volume)) return Usage(err, std::string(a) + " needs one volume");
            (a == "--search" ? search : stats) = true;
        } else if (a == "--text" || a == "--hex") {
            if (haveText || !value(&text)) return Usage(err, "give one --text TEXT or --hex \"HEX BYTES\"");
            haveText = true;
            hex = a == "--hex";
        } else if (a == "--case-sensitive") {
            caseSensitive = true;
        } else if (a == "--all-matches") {
            allMatches = true;
        } else if (a == "--no-across") {
            across = false;
        } else if (a == "--files") {
            files = true;
            while (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") paths.emplace_back(argv[++i]);
        } else if (a == "--clusters") {
            clusters = true;
        } else if (a == "--first" || a == "--count") {
            std::int64_t n = 0;
            if (!value(&v) || !ReadCount(v, &n) || n < (a == "--first" ? 0 : 1))
                return Usage(err, std::string(a) + " needs a whole number" + (a == "--count" ? " of at least 1" : ""));
            (a == "--first" ? first : count) = n;
        } else if (a == "--advance") {
            if (!value(&v) || (v != "fat" && v != "chain" && v != "unused"))
                return Usage(err, "--advance needs fat, chain or unused");
            advance = v == "fat" ? 0 : v == "chain" ? 1 : 2;
        } else if (a == "--drive" || a == "--mount") {
            char letter = 0;
            std::string path;
            if (!value(&v) || !platform::parseLetterAssignment(v, &letter, &path))
                return Usage(err, std::string(a) + " needs L=PATH");
            (a == "--drive" ? input.explicitDrives : input.explicitMounts).emplace_back(letter, path);
        } else {
            return Usage(err, "unknown argument " + std::string(a));
        }
    }
    if (stats) {
        if (haveText || files || clusters) return Usage(err, "--stats takes no search options");
        LoadedDrive drive;
        if (const int rc = Load(volume, input, false, drive, err)) return rc;
        const FatGeometry& g = drive.volume->Geometry();
        bool ok = true;
        for (const std::string& line :
             DriveStatisticsLines(g, g.TotalBytes, DriveFreeBytes(*drive.volume, drive.mountPoint)))
            ok = ops::PrintLine(out, line == " " ? "" : line) && ok;
        ok = ops::PrintLine(out, "") && ops::PrintLine(out, "System Areas") && ops::PrintLine(out, "") && ok;
        for (const SystemArea& area : SystemAreas(g)) {
            std::string name = area.name;
            name.resize(std::max<std::size_t>(name.size(), 10), ' ');
            ok = ops::PrintLine(out, name + std::to_string(area.first) + " - " +
                                         std::to_string(area.first + area.count - 1) + "  (" +
                                         std::to_string(area.count) + " sectors)") &&
                 ok;
        }
        return ok && std::fflush(out) == 0 ? 0 : 3;
    }
    if (!search) return Usage(err, "");
    if (!haveText) return Usage(err, "--search needs --text TEXT or --hex \"HEX BYTES\"");
    if (files == clusters) return Usage(err, "--search needs --files or --clusters");
    if (!clusters && (first != 2 || count != -1 || advance != 0 || !across))
        return Usage(err, "--first, --count, --advance and --no-across belong to --clusters");
    if (auto problem = search::SearchStringProblem(text, hex)) return Usage(err, *problem);

    LoadedDrive drive;
    if (const int rc = Load(volume, input, files, drive, err)) return rc;
    FatVolume& v = *drive.volume;

    ui::ConsoleUiPort port(true);  // "Continue search with remaining files?" is answered OK
    search::SearchResults results;
    PrintingView view(out, results, port);
    results.setView(&view);
    FatSearchContext ctx{v, port, results, drive.mountPoint, nullptr};
    bool usageProblem = false;
    auto fill = [&](search::SearchDialogData& d) {
        d.text = text;
        d.hexBytes = hex;
        d.caseSensitive = caseSensitive;
        d.firstOnly = !allMatches;
        if (auto problem = search::SearchStringProblem(d.text, d.hexBytes, d.maxPatternBytes)) {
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
        d.clusters = count > 0 ? count : std::max<std::int64_t>(1, v.Geometry().ClusterLimit - first);
        d.advance = advance;
        d.across = across;
        return fill(d);
    });

    SearchCounts counts;
    bool missing = false;
    if (files) {
        // The files and folders named (a folder with everything below it), or every record.
        std::vector<const TFileInfo*> records;
        std::set<std::int32_t> taken;
        const FileList& all = v.Files();
        const std::vector<std::string> wanted = paths.empty() ? std::vector<std::string>{"\\"} : paths;
        for (const std::string& p : wanted) {
            const std::string want = output::NormaliseVolumePath(p, false);
            bool found = false;
            for (const TFileInfo& r : all) {
                const bool match = want == "\\" ||
                                    (!r.IsRoot() && (output::NormaliseVolumePath(r.Path() + r.Name, false) == want ||
                                                     output::NormaliseVolumePath(r.Path(), false).rfind(want + "\\", 0) == 0));
                if (!match) continue;
                found = true;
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
    if (usageProblem) return Usage(err, "");
    if (!view.ok()) return 3;
    return counts.failed || missing ? 3 : 0;
}

}  // namespace tw::fat

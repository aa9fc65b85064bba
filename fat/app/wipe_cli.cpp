#include "fat/app/wipe_cli.h"

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "shared/output/volume_path.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <cctype>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <sys/statvfs.h>
#include <vector>

namespace tw::fat {
namespace {

enum class Command { None, Purge, WipeFiles, WipeSlack, WipeUnused, WipeFreeSpace };

constexpr const char* kUsage =
    "Usage: tarnwick-fat --purge VOLUME PATH... (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-files VOLUME PATH... [--purge] [--wipe-read-only] [OPTIONS] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-slack VOLUME PATH... [OPTIONS] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-unused VOLUME [--first N] [--last N] [OPTIONS] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-free-space VOLUME [--method M] (--yes | --dry-run)\n"
    "  --purge           overwrite the directory entries of deleted files and folders (PATH as listed,\n"
    "                    for example C:\\DOCS\\?ELME.TXT); with --wipe-files, purge the wiped files' entries\n"
    "  --wipe-files      overwrite live files with the wipe method, then delete them\n"
    "  --wipe-slack      overwrite the slack behind the end of live files\n"
    "  --wipe-unused     overwrite the unused clusters from --first to --last (default: the whole drive)\n"
    "  --wipe-free-space fill the free space of the mounted drive with temporary files, then delete them\n"
    "  --method M        simple (default), dod3, dod7 or gutmann\n"
    "  --verify          read the final pass back and compare it\n"
    "  --wipe-read-only  also wipe read-only files\n"
    "  --yes             write to the volume; --dry-run prints what would be written instead\n"
    "  --drive L=PATH    give drive letter L to an image file or block device\n"
    "  --mount L=DIR     the mount point of drive L (file-level wipes work through it)\n";

struct Options {
    Command command = Command::None;
    std::string volume;
    std::vector<std::string> paths;
    int method = wipe::kSimple;
    bool verify = false, purge = false, readOnly = false, yes = false, dryRun = false;
    std::optional<std::int64_t> first, last;
    platform::DriveTableInput drives;
};

int Usage(std::FILE* err, const std::string& problem) {
    if (!problem.empty()) std::fprintf(err, "tarnwick-fat: %s\n", problem.c_str());
    std::fputs(kUsage, err);
    return 1;
}

bool ParseNumber(const std::string& s, std::int64_t* v) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *v = std::stoll(s);
    return true;
}

// The console answers every question OK, except the two whose OK would do something other than
// what the command line asked for: wiping without the requested purge, and a raw wipe of all
// unused clusters in place of a free space wipe.
class WipeConsolePort : public ui::ConsoleUiPort {
public:
    WipeConsolePort(const FatVolume& volume) : ConsoleUiPort(true, true), volume_(volume) {}
    ui::MessageResult message(const std::string& caption, const std::string& text, ui::MessageIcon icon,
                              ui::MessageButtons buttons) override {
        if (text == MountedPurgeText(volume_) || text == NotMountedText(volume_)) {
            declined = true;
            std::fprintf(stderr, "%s\n", ui::DisplayText(text.substr(0, text.find("\r\r"))).c_str());
            return ui::MessageResult::Cancel;
        }
        return ConsoleUiPort::message(caption, text, icon, buttons);
    }
    bool declined = false;

private:
    const FatVolume& volume_;
};

void OnInterrupt(int) { ui::ConsoleUiPort::requestCancel(); }

// The records the paths name: live ones for the wipes, deleted ones for the purge.
bool Resolve(const FatVolume& volume, const Options& o, std::vector<std::int32_t>* out, std::FILE* err) {
    bool all = true;
    const bool wantDeleted = o.command == Command::Purge;
    for (const std::string& p : o.paths) {
        const std::string want = output::NormaliseVolumePath(p, false);
        bool found = false;
        for (const TFileInfo& r : volume.Files()) {
            if (r.IsRoot() || r.Deleted != wantDeleted || output::NormaliseVolumePath(FullName(r), false) != want) continue;
            out->push_back(r.Index);
            found = true;
        }
        if (!found) {
            std::fprintf(err, "tarnwick-fat: %s: no %s entry of that name\n", p.c_str(), wantDeleted ? "deleted" : "live");
            all = false;
        }
    }
    return all;
}

std::string Passes(const Options& o) {
    const int n = wipe::WipePassCount(o.method);
    return std::to_string(n) + (n == 1 ? " pass" : " passes") + " of " + wipe::WipeMethodName(o.method) +
           (o.verify ? ", verified" : "");
}

// --dry-run: what each command would write, from the same file list and checks, without the lock.
int DryRun(FatVolume& volume, const Options& o, const std::vector<std::int32_t>& chosen, const std::string& mount,
           ops::Report& report) {
    const FatGeometry& g = volume.Geometry();
    const FileList& files = volume.Files();
    bool problem = false;
    switch (o.command) {
    case Command::Purge: {
        // The passes of the purge, counted in a copy of the child counts.
        std::vector<std::int32_t> children(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) children[i] = files[i].ChildCount;
        std::vector<std::int32_t> left = chosen;
        for (bool any = true; any;) {
            any = false;
            std::vector<std::int32_t> still;
            for (std::int32_t i : left) {
                const TFileInfo& r = files[static_cast<std::size_t>(i)];
                if (children[static_cast<std::size_t>(i)] > 0) {
                    still.push_back(i);
                    continue;
                }
                report.done("would purge: " + FullName(r) + " (slots " + std::to_string(r.FRec) + " to " +
                            std::to_string(r.FRec + r.NRec - 1) + " of the directory at cluster " + std::to_string(r.DirCluster) + ")");
                if (r.ParentIndex >= 0 && children[static_cast<std::size_t>(r.ParentIndex)] > 0) --children[static_cast<std::size_t>(r.ParentIndex)];
                any = true;
            }
            left = std::move(still);
        }
        for (std::int32_t i : left) report.skipped("would skip: " + FullName(files[static_cast<std::size_t>(i)]) + ": entries below it are not purged");
        break;
    }
    case Command::WipeFiles:
    case Command::WipeSlack:
        for (std::int32_t i : chosen) {
            const TFileInfo& r = files[static_cast<std::size_t>(i)];
            const std::vector<std::int64_t> chain = r.FirstCluster >= 2 ? volume.WalkChain(r.FirstCluster) : std::vector<std::int64_t>{};
            const std::string how = mount.empty() ? "raw, in the drive's write lock" : "through " + mount;
            if (r.IsDir() || (r.attributes & 0x08)) {
                report.failed("cannot wipe: " + FullName(r) + ": directories and volume labels are not wiped");
                problem = true;
            } else if ((r.attributes & 0x01) && (o.command == Command::WipeSlack || !o.readOnly)) {
                report.failed("cannot wipe: " + FullName(r) + ": read-only");
                problem = true;
            } else if (o.command == Command::WipeFiles) {
                report.done("would wipe: " + FullName(r) + " (" + std::to_string(chain.size()) + " clusters, " + Passes(o) +
                            ", " + how + "), then delete it" + (o.purge && mount.empty() ? " and purge its entry" : ""));
            } else if (r.Size % g.BytesPerCluster == 0) {
                report.done("no slack: " + FullName(r));
            } else {
                report.done("would wipe slack: " + FullName(r) + " (" + std::to_string(g.BytesPerCluster - r.Size % g.BytesPerCluster) +
                            " bytes, " + Passes(o) + ", " + how + ")");
            }
        }
        if (o.purge && !mount.empty()) {
            report.note(MountedPurgeText(volume).substr(0, MountedPurgeText(volume).find("\r\r")));
            problem = true;
        }
        break;
    case Command::WipeUnused: {
        const std::int64_t first = o.first.value_or(0), last = o.last.value_or(g.ClusterLimit - 1);
        const std::int64_t unused = CountUnusedInRange([&volume](std::int64_t c) { return volume.NextCluster(c); }, first, last);
        report.done("would wipe " + std::to_string(unused) + " unused clusters from " + std::to_string(first) + " to " +
                    std::to_string(last) + " (" + Passes(o) + ", raw, in the drive's write lock)");
        break;
    }
    case Command::WipeFreeSpace:
        if (mount.empty()) {
            report.failed(NotMountedText(volume).substr(0, NotMountedText(volume).find("\r\r")));
            problem = true;
        } else {
            struct statvfs v {};
            const std::uint64_t free = ::statvfs(mount.c_str(), &v) == 0 ? std::uint64_t{v.f_bavail} * v.f_frsize : 0;
            report.done("would fill " + std::to_string(free) + " bytes of free space through " + mount + " with " +
                        WipeFileName(0) + ", " + WipeFileName(1) + ", ... (" + Passes(o) + "), deleting them after each pass");
        }
        break;
    case Command::None: break;
    }
    report.summary("Dry run: nothing was written.");
    return problem ? 3 : 0;
}

}  // namespace

bool IsWipeCliInvocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--purge" || a == "--wipe-files" || a == "--wipe-slack" || a == "--wipe-unused" || a == "--wipe-free-space")
            return true;
    }
    return false;
}

int RunWipeCli(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Options o;
    o.drives.scanBlockDevices = false;
    // The command and its volume; the text of what is wrong, empty when nothing is.
    auto setCommand = [&](Command c, int& i, const std::string& name) -> std::string {
        if (o.command != Command::None) return "only one command can be given";
        o.command = c;
        if (i + 1 >= argc || argv[i + 1][0] == '-') return name + " needs a volume";
        o.volume = argv[++i];
        return {};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, out);
            return 0;
        } else if (a == "--purge") {
            // After --wipe-files it is that command's option; otherwise the command itself.
            if (o.command == Command::WipeFiles) o.purge = true;
            else if (std::string problem = setCommand(Command::Purge, i, a); !problem.empty()) return Usage(err, problem);
        } else if (a == "--wipe-files" || a == "--wipe-slack" || a == "--wipe-unused" || a == "--wipe-free-space") {
            const Command c = a == "--wipe-files" ? Command::WipeFiles : a == "--wipe-slack" ? Command::WipeSlack
                            : a == "--wipe-unused" ? Command::WipeUnused : Command::WipeFreeSpace;
            if (std::string problem = setCommand(c, i, a); !problem.empty()) return Usage(err, problem);
        } else if (a == "--method") {
            if (!value(&v)) return Usage(err, "--method needs simple, dod3, dod7 or gutmann");
            if (v == "simple") o.method = wipe::kSimple;
            else if (v == "dod3") o.method = wipe::kDod3;
            else if (v == "dod7") o.method = wipe::kDod7;
            else if (v == "gutmann") o.method = wipe::kGutmann;
            else return Usage(err, "unknown wipe method " + v);
        } else if (a == "--verify") {
            o.verify = true;
        } else if (a == "--wipe-read-only") {
            o.readOnly = true;
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--first" || a == "--last") {
            std::int64_t n = 0;
            if (!value(&v) || !ParseNumber(v, &n)) return Usage(err, a + " needs a cluster number");
            (a == "--first" ? o.first : o.last) = n;
        } else if (a == "--drive" || a == "--mount") {
            char letter = 0;
            std::string path;
            if (!value(&v) || !platform::parseLetterAssignment(v, &letter, &path)) return Usage(err, a + " needs L=PATH");
            (a == "--drive" ? o.drives.explicitDrives : o.drives.explicitMounts).emplace_back(letter, path);
        } else if (!a.empty() && a[0] != '-' && o.command != Command::None) {
            o.paths.push_back(a);
        } else {
            return Usage(err, "unknown argument " + a);
        }
    }
    const bool takesPaths = o.command == Command::Purge || o.command == Command::WipeFiles || o.command == Command::WipeSlack;
    if (o.command == Command::None || o.volume.empty()) return Usage(err, "a command and its volume are required");
    if (takesPaths && o.paths.empty()) return Usage(err, "name the files to work on (their paths as listed)");
    if (!takesPaths && !o.paths.empty()) return Usage(err, "this command takes no paths");
    if ((o.first || o.last) && o.command != Command::WipeUnused) return Usage(err, "--first and --last belong to --wipe-unused");
    if (o.command == Command::WipeFreeSpace && o.verify) return Usage(err, "the free space wipe does not verify");
    if (o.yes && o.dryRun) return Usage(err, "--yes and --dry-run exclude each other");
    if (!o.yes && !o.dryRun) {
        std::fputs("tarnwick-fat: this command writes to the volume: add --yes to write, or --dry-run to see what "
                   "would be written\n", err);
        return 1;
    }

    char letter;
    if (o.volume.size() == 2 && o.volume[1] == ':' && std::isalpha(static_cast<unsigned char>(o.volume[0]))) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(o.volume[0])));
    } else {
        o.drives.commandLineSources.push_back(o.volume);
        letter = 0;
    }
    const platform::DriveTable table = platform::DriveTable::build(o.drives);
    if (!letter) letter = table.letterOf(o.volume);
    if (!letter || !table.find(letter)) {
        std::fprintf(err, "%s\n", CheckDriveMessage(kDriveNotReady, letter ? std::string(1, letter) + ":" : "C:").c_str());
        return 2;
    }
    FatVolume volume([&table](char l) { return table.open(l); });
    const std::string driveText = std::string(1, letter) + ":";
    if (int code = volume.CheckDrive(letter); code != kDriveOk) {
        std::fprintf(err, "%s\n", CheckDriveMessage(code, driveText).c_str());
        return 2;
    }
    if (!volume.LoadFat(1)) {
        std::fprintf(err, "%s\n", kLoadFatFailedMessage);
        return 2;
    }
    ScanObserver observer;
    observer.message = [err](const std::string& text) { std::fprintf(err, "%s\n", text.c_str()); };
    volume.LoadDirectoryTree(driveText, observer);
    const std::int64_t limit = volume.Geometry().ClusterLimit;
    if ((o.first && *o.first >= limit) || (o.last && *o.last >= limit) || (o.first && o.last && *o.first > *o.last))
        return Usage(err, "the cluster range must lie within 0 to " + std::to_string(limit - 1) + ", first before last");

    std::vector<std::int32_t> chosen;
    if (takesPaths && !Resolve(volume, o, &chosen, err)) {
        std::fputs("tarnwick-fat: nothing was written\n", err);
        return 3;
    }
    ops::Report report;
    bool printed = true;
    report.setEcho([&](const std::string& line) { printed = ops::PrintLine(out, line) && printed; });
    const std::string mount = table.mountPointOf(letter);
    if (o.dryRun) {
        const int rc = DryRun(volume, o, chosen, mount, report);
        return std::fflush(out) == 0 && printed ? rc : 3;
    }

    WipeConsolePort port(volume);
    port.setDialogHandler(wipe::kFileWipeDialog, [&o](ui::DialogData& d) {
        auto& f = static_cast<wipe::FileWipeData&>(d);
        f.method = o.method;
        f.verify = o.verify;
        f.wipeReadOnly = o.readOnly;
        f.purge = o.purge;
        return true;
    });
    port.setDialogHandler(wipe::kSlackWipeDialog, [&o](ui::DialogData& d) {
        auto& f = static_cast<wipe::SlackWipeData&>(d);
        f.method = o.method;
        f.verify = o.verify;
        return true;
    });
    port.setDialogHandler(wipe::kFreeSpaceMethodDialog, [&o](ui::DialogData& d) {
        static_cast<wipe::FreeSpaceMethodData&>(d).method = o.method;
        return true;
    });
    port.setDialogHandler(kClusterWipeDialog, [&o](ui::DialogData& d) {
        auto& c = static_cast<ClusterWipeData&>(d);
        c.first = o.first.value_or(0);
        c.last = o.last.value_or(c.clusterLimit - 1);
        c.unused = c.countUnused ? c.countUnused(c.first, c.last) : 0;
        c.method = o.method;
        c.verify = o.verify;
        return true;
    });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    shared::FatSettings settings;  // no tips on the command line
    settings.DisableClusterWipeTip = settings.DisableFreeSpaceWipeTip = true;
    WipeContext ctx{volume, port, settings, wipe::ProgramWipeStream(), mount, &report, {}, {}, {}};
    WriteOutcome result;
    switch (o.command) {
    case Command::Purge: result = FilePurge(ctx, chosen); break;
    case Command::WipeFiles: result = WipeFileData(ctx, chosen); break;
    case Command::WipeSlack: result = WipeFileSlack(ctx, chosen); break;
    case Command::WipeUnused: result = ClusterWipe(ctx); break;
    case Command::WipeFreeSpace: result = WipeFreeSpace(ctx); break;
    case Command::None: break;
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (std::fflush(out) != 0 || !printed) return 3;
    if (result.lockRefused || result.failed || result.cancelled || port.declined || !result.ran || report.anyFailed()) return 3;
    return 0;
}

}  // namespace tw::fat

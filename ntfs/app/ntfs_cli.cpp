#include "ntfs/app/ntfs_cli.h"

#include "ntfs/app/commands/ntfs_commands.h"
#include "ntfs/app/commands/undelete_batch.h"
#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/drive_table.h"
#include "shared/output/recovered_file.h"

#include <ostream>
#include <string>
#include <string_view>

namespace tw::ntfs {

namespace {

constexpr const char* kUsage =
    "usage: tarnwick-ntfs --list [--dos-names] VOLUME\n"
    "       tarnwick-ntfs --undelete VOLUME --out DIR [PATH...]\n";

// The volume named on the command line as a drive of its own drive table.
struct CliVolume {
    explicit CliVolume(const std::string& path)
        : table(Table(path)), letter(table.letterOf(path) ? table.letterOf(path) : 'C'),
          volume([this](char l) { return table.open(l); }), path(path) {}
    // Loads the volume; prints the load message on failure, and a warning for a cut volume.
    bool load(std::ostream& err) {
        const int code = volume.LoadVolume(letter);
        if (code == kLoaded) {
            if (const std::string warning = ShortVolumeText(volume, letter, path); !warning.empty())
                err << "Warning: " << tw::ui::DisplayText(warning) << "\n";
            return true;
        }
        err << tw::ui::DisplayText(LoadFailureText(volume, code, letter, path)) << "\n";
        return false;
    }
    static platform::DriveTable Table(const std::string& path) {
        platform::DriveTableInput input;
        input.commandLineSources = {path};
        input.scanBlockDevices = false;
        return platform::DriveTable::build(input);
    }
    const platform::DriveTable table;
    const char letter;
    NtfsVolume volume;
    const std::string path;
};

// `--undelete VOLUME --out DIR [PATH...]`: the window's undelete without questions.
int RunUndeleteCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::string volumePath, outDir;
    UndeleteBatchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--undelete" && i + 1 < argc && volumePath.empty()) {
            volumePath = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1 && arg != "--undelete") {
            err << "tarnwick-ntfs: unknown option " << arg << "\n" << kUsage;
            return 1;
        } else if (arg != "--undelete") {
            options.paths.emplace_back(arg);
        } else {
            err << kUsage;
            return 1;
        }
    }
    if (volumePath.empty() || outDir.empty()) {
        err << kUsage;
        return 1;
    }
    options.outDir = outDir;
    if (std::string why; !tw::output::EnsureFolder(outDir, &why)) {
        err << "tarnwick-ntfs: cannot use the output folder " << why << "\n";
        return 1;
    }
    CliVolume cli(volumePath);
    if (!cli.load(err)) return 2;
    MftModel model(cli.volume);
    model.LoadAllMftRecords();
    tw::ui::ConsoleUiPort port(false, true);
    tw::shared::NtfsSettings settings;
    NtfsContext ctx{cli.volume, model, port, settings, {}};
    return RunUndeleteBatch(ctx, options, out);
}

}  // namespace

bool IsCliInvocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--list" || std::string_view(argv[i]) == "--undelete") return true;
    return false;
}

int RunNtfsCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--undelete") return RunUndeleteCli(argc, argv, out, err);
    bool list = false;
    bool dosNames = false;
    std::string volumePath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            list = true;
        } else if (arg == "--dos-names") {
            dosNames = true;
        } else if (!arg.empty() && arg[0] == '-') {
            err << "tarnwick-ntfs: unknown option " << arg << "\n" << kUsage;
            return 1;
        } else if (volumePath.empty()) {
            volumePath = arg;
        } else {
            err << "tarnwick-ntfs: more than one volume given\n" << kUsage;
            return 1;
        }
    }
    if (!list || volumePath.empty()) {
        err << kUsage;
        return 1;
    }

    CliVolume cli(volumePath);
    if (!cli.load(err)) return 2;
    MftModel model(cli.volume);
    model.DosFileNames = dosNames;
    model.LoadAllMftRecords();

    std::string text = ExportHeaderLine() + "\r\n";
    for (const tfileinfo& e : model.FileInfoList()) {
        text += ExportLine(model, e);
        text += "\r\n";
        if (text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    return out ? 0 : 2;
}

}  // namespace tw::ntfs

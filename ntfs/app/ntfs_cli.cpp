#include "ntfs/app/ntfs_cli.h"

#include "ntfs/app/commands/undelete_batch.h"
#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/drive_table.h"
#include "shared/cli/disk_options.h"
#include "shared/output/recovered_file.h"

#include <iostream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <string_view>

namespace tw::ntfs {

namespace {

constexpr const char* kUsage =
    "usage: tarnwick-ntfs --list [--dos-names] VOLUME\n"
    "       tarnwick-ntfs --undelete VOLUME --out DIR [PATH...]\n";

// The partition of a whole-disk VOLUME given with --partition (0: none).
unsigned gPartition = 0;

// The volume named on the command line as a drive of its own drive table.
struct CliVolume {
    explicit CliVolume(const std::string& path)
        : table(Table(path)), letter(table.letterOf(path) ? table.letterOf(path) : 'C'),
          volume([this](char l) { return table.open(l); }) {}
    // For a whole disk, the partition to work on; the exit code when there is none to choose.
    static int Choose(const std::string& path, std::ostream& err) {
        return cli::ChoosePartition(path, platform::FsHint::Ntfs, gPartition, &gPartition,
                                    [&err](const std::string& s) { err << s; });
    }
    // Loads the volume; prints the load message on failure.
    bool load(std::ostream& err) {
        const int code = volume.LoadVolume(letter);
        if (code == kLoaded) return true;
        err << NtfsVolume::LoadVolumeMessage(code, letter) << "\n";
        return false;
    }
    static platform::DriveTable Table(const std::string& path) {
        platform::DriveTableInput input;
        input.commandLineSources = {path};
        input.scanBlockDevices = false;
        input.partitionsFor = platform::FsHint::Ntfs;
        if (gPartition) input.chosenPartitions = {{path, gPartition}};
        return platform::DriveTable::build(input);
    }
    const platform::DriveTable table;
    const char letter;
    NtfsVolume volume;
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
    if (int code = CliVolume::Choose(volumePath, err); code >= 0) return code;
    CliVolume cli(volumePath);
    if (!cli.load(err)) return 2;
    MftModel model(cli.volume);
    model.LoadAllMftRecords();
    tw::ui::ConsoleUiPort port(false, true);
    tw::shared::NtfsSettings settings;
    NtfsContext ctx{cli.volume, model, port, settings, {}};
    return RunUndeleteBatch(ctx, options, out);
}

int RunNtfsCommand(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace

bool IsCliInvocation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--list" || std::string_view(argv[i]) == "--undelete") return true;
    return cli::AsksToVerifyImage(argc, argv);
}

// ---- Whole disks and Expert Witness images: --partition N, --verify-image IMAGE ----
int RunNtfsCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const cli::Print toOut = [&out](const std::string& s) { out << s << std::flush; };
    const cli::Print toErr = [&err](const std::string& s) { err << s << std::flush; };
    cli::DiskOptions disk;
    std::string problem;
    if (!cli::ExtractDiskOptions(&argc, argv, &disk, &problem) || (!disk.verifyImage.empty() && argc > 1)) {
        err << "tarnwick-ntfs: " << (problem.empty() ? "--verify-image is a command of its own" : problem) << "\n"
            << kUsage << cli::kDiskOptionsUsage;
        return 1;
    }
    if (!disk.verifyImage.empty()) return cli::RunVerifyImage(disk.verifyImage, toOut, toErr, &err == &std::cerr && ::isatty(2));
    gPartition = disk.partition;
    const int code = RunNtfsCommand(argc, argv, out, err);
    cli::PrintSourceProblems(toErr);
    return code;
}

namespace {

int RunNtfsCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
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

    if (int code = CliVolume::Choose(volumePath, err); code >= 0) return code;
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

}  // namespace
}  // namespace tw::ntfs

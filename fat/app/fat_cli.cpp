#include "fat/app/fat_cli.h"

#include "fat/app/commands/undelete_batch.h"
#include "fat/app/list_export.h"
#include "fat/app/wipe_cli.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "shared/output/recovered_file.h"
#include "shared/settings_store.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {
namespace {

constexpr const char* kUsage =
    "Usage: tarnwick-fat --list VOLUME [--drive L=PATH]... [--mount L=DIR]...\n"
    "       tarnwick-fat --undelete VOLUME --out DIR [PATH...] [--drive L=PATH]...\n"
    "  --list VOLUME    print every file record of a FAT volume (an image file, a block device,\n"
    "                   or a drive letter such as F: given with --drive) as comma-delimited text\n"
    "  --undelete VOLUME  recover the deleted files named by PATH (their path and name as listed,\n"
    "                   for example C:\\DOCS\\?ELME.TXT; all deleted files when none is given) into\n"
    "                   DIR, one new file each; the volume is not changed\n"
    "  --out DIR        the folder for recovered files\n"
    "  --drive L=PATH   give drive letter L to an image file or block device\n"
    "  --mount L=DIR    the mount point of drive L\n";

int usage(std::FILE* err, const std::string& problem) {
    if (!problem.empty()) std::fprintf(err, "tarnwick-fat: %s\n", problem.c_str());
    std::fputs(kUsage, err);
    return 1;
}

bool isDriveText(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

}  // namespace

bool IsCliInvocation(int argc, char** argv) {
    if (IsWipeCliInvocation(argc, argv)) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--list" || a == "--undelete" || a == "--help" || a == "-h") return true;
    }
    return false;
}

int RunFatCli(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // The writing commands (--purge, --wipe-...) have their own options and checks.
    if (IsWipeCliInvocation(argc, argv)) return RunWipeCli(argc, argv, out, err);
    platform::DriveTableInput input;
    input.scanBlockDevices = false;
    std::string volume;
    bool undelete = false;
    UndeleteBatchOptions undeleteOptions;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, out);
            return 0;
        } else if (a == "--list") {
            if (!value(&volume)) return usage(err, "--list needs a volume");
        } else if (a == "--undelete") {
            if (!value(&volume)) return usage(err, "--undelete needs a volume");
            undelete = true;
        } else if (a == "--out") {
            if (!value(&undeleteOptions.outDir)) return usage(err, "--out needs a folder");
        } else if (undelete && !a.empty() && a[0] != '-') {
            undeleteOptions.paths.emplace_back(a);
        } else if (a == "--drive" || a == "--mount") {
            char letter = 0;
            std::string path;
            if (!value(&v) || !platform::parseLetterAssignment(v, &letter, &path))
                return usage(err, std::string(a) + " needs L=PATH");
            (a == "--drive" ? input.explicitDrives : input.explicitMounts).emplace_back(letter, path);
        } else {
            return usage(err, "unknown argument " + std::string(a));
        }
    }
    if (volume.empty()) return usage(err, "--list VOLUME is required");
    if (undelete && undeleteOptions.outDir.empty()) return usage(err, "--undelete needs --out DIR");
    if (std::string why; undelete && !output::EnsureFolder(undeleteOptions.outDir, &why)) {
        std::fprintf(err, "tarnwick-fat: cannot use the output folder %s\n", why.c_str());
        return 1;
    }

    char letter;
    if (isDriveText(volume)) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(volume[0])));
    } else {
        input.commandLineSources.push_back(volume);
        letter = 0;
    }
    const platform::DriveTable table = platform::DriveTable::build(input);
    if (!letter) letter = table.letterOf(volume);
    if (!letter) {
        // The source could not be given a letter (missing or unreadable): report it as the
        // drive check would.
        std::fprintf(err, "%s\n", CheckDriveMessage(kDriveNotReady, "C:").c_str());
        return 2;
    }

    FatVolume volumeState([&table](char l) { return table.open(l); });
    const std::string driveText = std::string(1, letter) + ":";
    if (int code = volumeState.CheckDrive(letter); code != kDriveOk) {
        std::fprintf(err, "%s\n", CheckDriveMessage(code, driveText).c_str());
        return 2;
    }
    if (!volumeState.LoadFat(1)) {
        std::fprintf(err, "%s\n", kLoadFatFailedMessage);
        return 2;
    }
    ScanObserver observer;
    observer.message = [err](const std::string& text) { std::fprintf(err, "%s\n", text.c_str()); };
    volumeState.LoadDirectoryTree(driveText, observer);

    if (undelete) {
        // The same starting-cluster rule as the window, from the same settings.
        undeleteOptions.startClusterRule = shared::ReadFatSettings(shared::SettingsStore()).NtFamilyStartCluster;
        return RunUndeleteBatch(volumeState, undeleteOptions, out, err);
    }

    std::string buffer = ExportCaptionLine();
    for (const TFileInfo& r : volumeState.Files()) {
        AppendExportLine(buffer, r);
        if (buffer.size() > (1u << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    return std::fflush(out) == 0 ? 0 : 2;
}

}  // namespace tw::fat

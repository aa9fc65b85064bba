/*
 * Runs the command-line actions of tarnwick-fat against one volume and writes their results to the
 * given streams. RunFatCli handles --verify-image before any volume is opened; every other action
 * goes to RunFatCommand, and then the problems collected about the sources are printed.
 * RunFatCommand gives VOLUME a drive letter through a drive table built from --drive, --mount and
 * any chosen partition. It checks the drive, loads the active FAT copy and, except for a cluster
 * search on plain FAT, the directory tree. It then branches in a fixed order: stats, search,
 * writing commands, undelete, formatted listing, and finally the plain CSV export of every record.
 */
#include "fat/app/fat_cli.h"

#include "fat/app/commands/erasure_volume.h"
#include "fat/app/commands/listing.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete_batch.h"
#include "fat/app/commands/drive_stats.h"
#include "fat/app/list_export.h"
#include "fat/app/read_cli.h"
#include "fat/app/wipe_cli.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"
#include "platform/volume_problem.h"
#include "shared/cli/command_line.h"
#include "shared/cli/disk_options.h"
#include "shared/output/recovered_file.h"
#include "shared/settings_store.h"

#include <cctype>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fat {
namespace {

// True only for one letter followed by a colon, such as "f:" or "C:"; "C:\" or "CC:" fail and are
// taken as paths. The cast to unsigned char keeps isalpha defined for bytes above 0x7F.
bool isDriveText(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

}  // namespace

// The erasure-record macro sits between string literals, so it must expand to literals that are
// joined into this one text at compile time.
const char* const kFatUsage =
    "Usage: tarnwick-fat [--drive L=PATH]... [--mount L=DIR]... [VOLUME...]\n"
    "       tarnwick-fat --list VOLUME [--format csv|json|dfxml] [--hash md5,sha1,sha256]\n"
    "                    [--drive L=PATH]... [--mount L=DIR]...\n"
    "       tarnwick-fat --undelete VOLUME --out DIR [--report FILE] [PATH...] [--drive L=PATH]...\n"
    "       tarnwick-fat --search VOLUME (--text TEXT | --hex \"HEX BYTES\") [--case-sensitive] [--all-matches]\n"
    "                    [--files [PATH...] | --clusters [--first N] [--count N] [--advance fat|chain|unused]\n"
    "                    [--no-across]] [--drive L=PATH]... [--mount L=DIR]...\n"
    "       tarnwick-fat --stats VOLUME\n"
    "       tarnwick-fat --purge VOLUME PATH... (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-files VOLUME PATH... [--purge] [--wipe-read-only] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-slack VOLUME PATH... [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-unused VOLUME [--first N] [--last N] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-free-space VOLUME [--method M] (--yes | --dry-run)\n"
    "       tarnwick-fat --wipe-dir-slack VOLUME [DIRECTORY...] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-fat --certificate-from RECORD.json --out FILE.pdf\n"
    "       tarnwick-fat --help\n"
    "  (no action)      open the window, the VOLUMEs (image files or block devices) as drives\n"
    "  --list VOLUME    print every file record of a FAT or exFAT volume (an image file, a block device,\n"
    "                   or a drive letter such as F: given with --drive) as comma-delimited text\n"
    "  --undelete VOLUME  recover the deleted files named by PATH (their path and name as listed,\n"
    "                   for example C:\\DOCS\\?ELME.TXT; all deleted files when none is given) into\n"
    "                   DIR, one new file each; the volume is not changed\n"
    "  --out DIR        the folder for recovered files\n"
    "  --format F       with --list: csv (the default, as the window exports), json or dfxml\n"
    "  --hash D         with --list: add digests of every file's data as --undelete would recover\n"
    "                   it (live files through their chain); D is md5, sha1, sha256 or several of\n"
    "                   them separated by commas\n"
    "  --report FILE    with --undelete: write a recovery report of every file asked for (DFXML when\n"
    "                   FILE ends in .xml, else JSON): sizes, status, times, byte runs, MD5 and SHA-256\n"
    "  --search VOLUME  search the live files (--files: all of them, or the files and folders named by\n"
    "                   PATH) or the raw clusters (--clusters: from cluster N, default 2, for N clusters,\n"
    "                   default to the end of the volume) for a text or for bytes given in hex; prints\n"
    "                   the results window's lines. Case-insensitive, first match per file or cluster and\n"
    "                   matches across cluster borders unless --case-sensitive, --all-matches, --no-across\n"
    "  --stats VOLUME   print the drive statistics and the system areas\n"
    "  --drive L=PATH   give drive letter L to an image file or block device\n"
    "  --mount L=DIR    the mount point of drive L\n"
    "  --partition N    use partition N of a whole-disk VOLUME (a disk image, a whole-disk device\n"
    "                   or an Expert Witness .E01 image); needed when it holds several volumes\n"
    "  --verify-image IMAGE  check an Expert Witness image against the digests it stores\n"
    "  --purge          overwrite the directory entries of deleted files and folders; with\n"
    "                   --wipe-files, purge the wiped files' entries too\n"
    "  --wipe-files     overwrite live files with the wipe method, then delete them\n"
    "  --wipe-slack     overwrite the slack behind the end of live files\n"
    "  --wipe-unused    overwrite the unused clusters from --first to --last (default: all of them)\n"
    "  --wipe-free-space  fill the free space of the mounted drive (--mount) with temporary files,\n"
    "                   then delete them\n"
    "  --wipe-dir-slack overwrite the slots of the DIRECTORYs (C:\\DOCS; C:\\ is the root; every\n"
    "                   directory when none is given) past the end-of-directory marker, and the\n"
    "                   erased slots that no listed deleted entry holds; they are left cleared\n"
    "  WIPE: --method M simple (default), dod3, dod7 or gutmann; --verify reads the final pass back\n"
    "  --wipe-read-only also wipe read-only files\n"
    "  --yes            write to the volume; --dry-run prints what would be written instead\n"
    TW_ERASURE_RECORD_USAGE
    "Exit status: 0 done, 1 usage error, 2 the volume does not load, 3 a file was not recovered.\n"
    "--undelete exits with 3 too when a recovered file may hold another file's bytes (\"recovered, may be\n"
    "wrong\": its clusters run into a live file's cluster or where another deleted entry starts).\n"
    "--search and --stats exit with 3 when they stop on a read or write error.\n"
    "The writing commands exit with 3 when the lock was refused or an item failed.\n";

namespace {

// Declared here so RunFatCli can call it while it stays inside the unnamed namespace.
int RunFatCommand(const cli::CommandLine& cl, std::FILE* out, std::FILE* err);

}  // namespace

// Whether the error stream is a terminal is passed on to the image verifier as a flag.
int RunFatCli(const cli::CommandLine& cl, std::FILE* out, std::FILE* err) {
    const cli::Print toOut = [out](const std::string& s) { std::fputs(s.c_str(), out); };
    const cli::Print toErr = [err](const std::string& s) { std::fputs(s.c_str(), err); };
    // This path returns before the source problems are printed.
    if (cl.mode == cli::CommandLine::Mode::VerifyImage)
        return cli::RunVerifyImage(cl.verifyImage, toOut, toErr, ::isatty(::fileno(err)) == 1);
    const int code = RunFatCommand(cl, out, err);
    // Printed whatever code the command returned, so the problems also appear after a load
    // failure.
    cli::PrintSourceProblems(toErr);
    return code;
}

namespace {

// Every return is an exit code: usage, volume not loaded, failed or ok, as the usage text lists.
int RunFatCommand(const cli::CommandLine& cl, std::FILE* out, std::FILE* err) {
    platform::DriveTableInput input;
    // Only the drives named on the command line and the VOLUME path enter the table; block devices
    // are not looked for.
    input.scanBlockDevices = false;
    input.explicitDrives = cl.drives;
    input.explicitMounts = cl.mounts;
    const std::string& volume = cl.volume;
    const bool undelete = cl.mode == cli::CommandLine::Mode::Undelete;
    UndeleteBatchOptions undeleteOptions;
    undeleteOptions.outDir = cl.outDir;
    undeleteOptions.paths = cl.paths;
    char letter;
    // A letter such as "f:" becomes 'F' and must be mapped by --drive. Any other text is a source
    // path added to the table, with letter 0 until the table gives it one.
    if (isDriveText(volume)) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(volume[0])));
    } else {
        input.commandLineSources.push_back(volume);
        letter = 0;
    }
    // Whole disks: the partition the command works on.
    std::string source = letter ? std::string() : volume;
    // For a letter, the path of the matching --drive option; when several match, the last one
    // wins. For example, "F:" with --drive F=/img/a.dd gives source "/img/a.dd". A letter with no
    // such option leaves source empty.
    for (const auto& [l, path] : input.explicitDrives)
        if (l == letter) source = path;
    if (source.empty() && cl.partition) {
        std::fprintf(err, "tarnwick-fat: --partition needs a VOLUME path or a letter given with --drive\n");
        return cli::kExitUsage;
    }
    unsigned chosen = 0;
    const cli::Print toErr = [err](const std::string& s) { std::fputs(s.c_str(), err); };
    // A code of 0 or more ends the command with that exit code. A negative code lets it go on,
    // with `chosen` set only when a partition was picked.
    if (!source.empty())
        if (int code = cli::ChoosePartition(source, platform::FsHint::Fat, cl.partition, &chosen, toErr); code >= 0)
            return code;
    if (chosen) input.chosenPartitions.emplace_back(source, chosen);
    input.partitionsFor = platform::FsHint::Fat;
    const platform::DriveTable table = platform::DriveTable::build(input);
    // A path VOLUME gets its letter from the table; the letter stays 0 when the table gave it
    // none.
    if (!letter) letter = table.letterOf(volume);
    if (!letter) {
        // The source could not be given a letter (missing or unreadable): report it as the
        // drive check would.
        std::fprintf(err, "%s\n", ui::DisplayText(LoadFailureText(kDriveNotReady, "C:", source)).c_str());
        return cli::kExitVolumeNotLoaded;
    }

    // The volume opens its drive through the table by letter, so the table must outlive
    // volumeState; being declared first, it is destroyed after it.
    FatVolume volumeState([&table](char l) { return table.open(l); });
    const std::string driveText = std::string(1, letter) + ":";
    const platform::DriveEntry* drive = table.find(letter);
    // The table's whole-volume path when the letter has an entry, otherwise the raw source; it is
    // used in messages, report headers and the erasure volume.
    const std::string sourcePath = drive ? platform::WholeVolumePath(*drive) : source;
    // Any code other than kDriveOk becomes its load-failure text and exit code 2.
    if (int code = volumeState.CheckDrive(letter); code != kDriveOk) {
        std::fprintf(err, "%s\n", ui::DisplayText(LoadFailureText(code, driveText, sourcePath)).c_str());
        return cli::kExitVolumeNotLoaded;
    }
    // The warnings below are printed but never stop the command.
    if (const std::string warning = ShortVolumeText(volumeState, driveText, sourcePath); !warning.empty())
        std::fprintf(err, "Warning: %s\n", ui::DisplayText(warning).c_str());
    if (!volumeState.OtherFileSystem().empty())
        std::fprintf(err, "Warning: %s\n", volumeState.OtherFileSystemWarning().c_str());
    if (!volumeState.BootWarning().empty()) std::fprintf(err, "Warning: %s\n", volumeState.BootWarning().c_str());
    // Only the active FAT copy is loaded; a failure ends the command with exit code 2.
    if (!volumeState.LoadFat(volumeState.Geometry().ActiveFatCopy())) {
        std::fprintf(err, "%s\n", kLoadFatFailedMessage);
        return cli::kExitVolumeNotLoaded;
    }
    const std::string mountPoint = table.mountPointOf(letter);
    // A cluster search needs only the FAT; every other command needs the directory tree (the
    // statistics count what its scan could not read). On exFAT the free clusters are known only
    // from the allocation bitmap and the files' ranges, which the scan reads.
    const bool search = cl.mode == cli::CommandLine::Mode::Search;
    if (search && cl.search.clusters && !volumeState.Geometry().IsExFat)
        return RunFatSearch(volumeState, mountPoint, cl.search, {}, out, err);
    ScanObserver observer;
    observer.message = [err](const std::string& text) { std::fprintf(err, "%s\n", text.c_str()); };
    // Scan messages go to the error stream one line each. The scan's own success is not checked
    // here.
    volumeState.LoadDirectoryTree(driveText, observer);
    if (cl.mode == cli::CommandLine::Mode::Stats) return RunFatStats(volumeState, mountPoint, out);
    if (search) return RunFatSearch(volumeState, mountPoint, cl.search, cl.paths, out, err);

    // The erasure volume is given the drive entry's partition offset, or 0 when the letter has no
    // entry.
    if (cli::IsWritingMode(cl.mode)) {
        // Dry runs too: a plan that could not be carried out would only mislead.
        return RunWritingCommand(volumeState, mountPoint, cl, out, err,
                                 FatErasureVolume(volumeState, sourcePath, drive ? drive->offset : 0));
    }
    if (undelete) {
        // The output folder is made only now: a volume that does not load leaves nothing behind.
        if (std::string why; !output::EnsureFolder(undeleteOptions.outDir, &why)) {
            std::fprintf(err, "tarnwick-fat: cannot use the output folder %s\n", why.c_str());
            return cli::kExitUsage;
        }
        // The same starting-cluster rule as the window, from the same settings.
        // exFAT keeps the whole first cluster of a deleted file, so the rule has nothing to mend there.
        undeleteOptions.startClusterRule = shared::ReadFatSettings(shared::SettingsStore()).NtFamilyStartCluster &&
                                           !volumeState.Geometry().IsExFat;
        if (!cl.reportPath.empty()) {
            undeleteOptions.reportPath = cl.reportPath;
            // The raw argument list is stored in the report header as the command line.
            undeleteOptions.reportHeader = FatReportHeader(volumeState, sourcePath, drive ? drive->offset : 0);
            undeleteOptions.reportHeader.commandLine = cl.arguments;
        }
        return RunUndeleteBatch(volumeState, undeleteOptions, out, err);
    }

    // Only the listing paths below reach this warning; stats, search, writing and undelete have
    // already returned.
    if (const std::string skipped = SkippedSummary(volumeState); !skipped.empty())
        std::fprintf(err, "Warning: %s\n", skipped.c_str());
    // Either --format or --hash selects the formatted listing; with only --hash the format is csv.
    if (!cl.listFormat.empty() || !cl.listDigests.empty()) {
        ListingOptions listing;
        output::ParseListingFormat(cl.listFormat.empty() ? "csv" : cl.listFormat, &listing.format);
        if (!cl.listDigests.empty()) output::ParseDigestNames(cl.listDigests, &listing.header.digests);
        listing.header.program = "tarnwick-fat";
        listing.header.version = output::ProgramVersion();
        listing.header.imagePath = sourcePath;
        const FatGeometry& g = volumeState.Geometry();
        listing.header.volumeType = FatTypeName(g);
        // The same rule as for undelete: the stored setting, always off on exFAT.
        listing.startClusterRule = shared::ReadFatSettings(shared::SettingsStore()).NtFamilyStartCluster && !g.IsExFat;
        return RunFatListing(volumeState, listing, out, err);
    }
    // The plain export: the caption line, then one CSV line per record. The buffer is written out
    // whenever it passes 1u << 20 = 1,048,576 bytes, so a large list is never held whole in
    // memory.
    std::string buffer = ExportCaptionLine();
    for (const TFileInfo& r : volumeState.Files()) {
        AppendExportLine(buffer, r);
        if (buffer.size() > (1u << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    // Write errors from the loop surface here through fflush and ferror and give kExitFailed.
    return std::fflush(out) == 0 && !std::ferror(out) ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace
}  // namespace tw::fat

/*
 * Drives every tarnwick-ntfs command-line action. RunNtfsCli handles image verification and
 * refused writing commands. RunNtfsCommand then picks a partition and builds a CliVolume, which
 * holds a drive table plus the loaded volume and MFT model. It dispatches to stats, search, the
 * writing commands, a formatted listing, the plain CSV listing, or undelete, in that order of
 * checks. The volume is always loaded before the action, and the undelete output folder is made
 * only after the load succeeds. Search and listing run the window's commands on a console port
 * whose dialogs are answered from the command-line options.
 */
#include "ntfs/app/ntfs_cli.h"

#include "ntfs/app/commands/listing.h"
#include "ntfs/app/commands/ntfs_search.h"
#include "ntfs/app/commands/load_drive.h"
#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/ntfs_erasure_volume.h"
#include "ntfs/app/commands/undelete_batch.h"
#include "ntfs/app/ntfs_write_cli.h"
#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/drive_table.h"
#include "platform/volume_problem.h"
#include "shared/cli/command_line.h"
#include "shared/cli/disk_options.h"
#include "shared/ops/report.h"
#include "shared/output/recovered_file.h"

#include <cstdio>
#include <cctype>
#include <iostream>
#include <ostream>
#include <string>
#include <unistd.h>

namespace tw::ntfs {

// TW_ERASURE_RECORD_USAGE is joined into this text by literal concatenation, so it has to expand
// to string literals.
const char* const kNtfsUsage =
    "Usage: tarnwick-ntfs [--drive L=PATH]... [--mount L=DIR]... [VOLUME...]\n"
    "       tarnwick-ntfs --list [--dos-names] [--format csv|json|dfxml] [--hash md5,sha1,sha256] VOLUME\n"
    "                     [--drive L=PATH]...\n"
    "       tarnwick-ntfs --undelete VOLUME --out DIR [--report FILE] [PATH...] [--drive L=PATH]...\n"
    "       tarnwick-ntfs --search VOLUME (--text TEXT | --hex \"HEX BYTES\") [--case-sensitive] [--all-matches]\n"
    "                     [--files [--all-attributes] [--slack] [PATH...] | --clusters [--first N] [--count N]\n"
    "                     [--no-across]] [--drive L=PATH]...\n"
    "       tarnwick-ntfs --stats VOLUME\n"
    "       tarnwick-ntfs --purge VOLUME PATH... (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-unused VOLUME [--first N] [--count N] [--max-bytes N] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-deleted VOLUME PATH[:STREAM]... [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-free-space VOLUME [--mount L=DIR] [--method M] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-files VOLUME PATH... [--purge] [--wipe-read-only] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-slack VOLUME PATH... [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-mft-slack VOLUME [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-index-slack VOLUME [FOLDER...] [WIPE] (--yes | --dry-run)\n"
    "       tarnwick-ntfs --wipe-journal VOLUME (--yes | --dry-run)\n"
    "       tarnwick-ntfs --certificate-from RECORD.json --out FILE.pdf\n"
    "       tarnwick-ntfs --help\n"
    "  (no action)      open the window, the VOLUMEs (image files or block devices) as drives\n"
    "  --list VOLUME    print every file name of an NTFS volume (an image file, a block device,\n"
    "                   or a drive letter such as F: given with --drive) as comma-delimited text;\n"
    "                   with --dos-names the DOS names instead of the long ones\n"
    "  --undelete VOLUME  recover the deleted files named by PATH (their path and name as listed,\n"
    "                   for example C:\\docs\\a.txt; all deleted files when none is given) into\n"
    "                   DIR, one new file each; the volume is not changed\n"
    "  --out DIR        the folder for recovered files\n"
    "  --format F       with --list: csv (the default, as the window exports), json or dfxml\n"
    "  --hash D         with --list: add digests of every file's data as --undelete would recover\n"
    "                   it; D is md5, sha1, sha256 or several of them separated by commas\n"
    "  --report FILE    with --undelete: write a recovery report of every file asked for (DFXML when\n"
    "                   FILE ends in .xml, else JSON): sizes, status, times, byte runs, MD5 and SHA-256\n"
    "  --search VOLUME  search the live files (--files: all of them, or the files and folders named by\n"
    "                   PATH; their data streams, every attribute with --all-attributes, the slack\n"
    "                   behind the data with --slack) or the raw clusters (--clusters: from cluster N,\n"
    "                   default 0, for N clusters, default to the end of the volume) for a text or for\n"
    "                   bytes given in hex; prints the results window's lines. Case-insensitive, first\n"
    "                   match per file or cluster and matches across cluster borders unless\n"
    "                   --case-sensitive, --all-matches, --no-across\n"
    "  --stats VOLUME   print the drive statistics and the attribute table\n"
    "  --drive L=PATH   give drive letter L to an image file or block device\n"
    "  --mount L=DIR    the mount point of drive L\n"
    "  --partition N    use partition N of a whole-disk VOLUME (a disk image, a whole-disk device\n"
    "                   or an Expert Witness .E01 image); needed when it holds several volumes\n"
    "  --verify-image IMAGE  check an Expert Witness image against the digests it stores\n"
    "  --purge          clear the file records of deleted files and folders (records 0 to 15 never)\n"
    "  --wipe-unused    overwrite the clusters from --first (default 0), --count clusters (default\n"
    "                   to the end), that no file owns, at most --max-bytes bytes\n"
    "  --wipe-deleted   overwrite the clusters of a deleted file's data (PATH:STREAM: a named\n"
    "                   stream) that no live file owns now\n"
    "  --wipe-free-space  fill the free space of the mounted drive with a temporary file per pass,\n"
    "                   deleted after the pass (the mount point from --mount or the system's mounts)\n"
    "  --wipe-files     overwrite live files through the drive's mount point (--mount, or where the\n"
    "                   system mounted it) with the wipe method, then delete them; --purge is refused\n"
    "                   while the drive is mounted; --wipe-read-only also wipes read-only files\n"
    "  --wipe-slack     overwrite the slack behind the end of live files (through the mount point,\n"
    "                   or raw in the drive's write lock when it is not mounted)\n"
    "  --wipe-mft-slack overwrite the unused bytes of every file record in use and the whole of every\n"
    "                   record not in use (left a blank record), raw in the drive's write lock;\n"
    "                   files deleted but not purged can no longer be listed or recovered after it\n"
    "  --wipe-index-slack  overwrite the unused part of the index nodes of the FOLDERs (C:\\docs;\n"
    "                   every folder when none is given) and the index nodes no longer in use, where\n"
    "                   removed names stay behind; the live entries are kept as they are\n"
    "  --wipe-journal   reset the journal ($LogFile) of a volume that was closed cleanly, as the file\n"
    "                   system's own tools do (filled with 0xFF); refused on a volume not closed cleanly\n"
    "  WIPE: --method M simple (default), dod3, dod7 or gutmann; --verify reads the final pass back\n"
    "  --yes            write to the volume; --dry-run prints what would be written instead\n"
    TW_ERASURE_RECORD_USAGE
    "Exit status: 0 done, 1 usage error, 2 the volume does not load, 3 a file was not recovered.\n"
    "--search and --stats exit with 3 when they stop on a read or write error.\n"
    "The writing commands exit with 3 when the lock was refused or an item failed.\n";

namespace {

// The volume named on the command line (a path, or a letter given with --drive) as a drive of
// its own drive table, loaded with every record.
struct CliVolume {
    // Members are initialised in declaration order (source, table, letter, volume, model), and
    // this list depends on it. LetterOf reads table, model is built on volume, and volume's opener
    // reaches table through this whenever it opens a letter.
    CliVolume(const cli::CommandLine& cl, unsigned partition)
        : source(SourceOf(cl)), table(Table(cl, partition)), letter(LetterOf(cl, table)),
          volume([this](char l) { return table.open(l); }), model(volume) {}
    // Loads the volume and its records; prints why on failure, and a warning for a cut volume.
    bool load(bool dosNames, std::ostream& err) {
        // A volume that got no letter is loaded under C, the same fallback VolumeOffset uses.
        const char l = letter ? letter : 'C';
        const std::string path = VolumePath();
        // Any code other than kLoaded is turned into the loader's failure text and ends the
        // command.
        const int code = volume.LoadVolume(l);
        if (code != kLoaded) {
            err << tw::ui::DisplayText(LoadFailureText(volume, code, l, path)) << "\n";
            return false;
        }
        // A cut volume and a foreign file system only warn; loading goes on to the records.
        if (const std::string warning = ShortVolumeText(volume, l, path); !warning.empty())
            err << "Warning: " << tw::ui::DisplayText(warning) << "\n";
        if (!volume.OtherFileSystem().empty()) err << "Warning: " << volume.OtherFileSystemWarning() << "\n";
        model.DosFileNames = dosNames;
        // DosFileNames is set before this call, so the records are loaded with the chosen name
        // kind.
        if (!model.LoadAllMftRecords()) {
            err << "tarnwick-ntfs: " << model.LoadError() << "\n";
            return false;
        }
        return true;
    }
    // The file or device whose bytes are the volume (empty for a partition of a whole disk).
    std::uint64_t VolumeOffset() const {
        // The byte offset stored in the drive's entry, or 0 when the table has no such entry.
        const platform::DriveEntry* d = table.find(letter ? letter : 'C');
        return d ? d->offset : 0;
    }
    std::string VolumePath() const {
        // With a letter the table knows, this is the entry's whole-volume path; otherwise it is
        // the path named on the command line.
        if (const platform::DriveEntry* d = letter ? table.find(letter) : nullptr) return platform::WholeVolumePath(*d);
        return source;
    }
    static platform::DriveTable Table(const cli::CommandLine& cl, unsigned partition) {
        platform::DriveTableInput input;
        input.explicitDrives = cl.drives;
        input.explicitMounts = cl.mounts;
        // A drive letter is already covered by explicitDrives, so only a path is added as a
        // source. Block devices are not scanned, and partitions are looked for with the NTFS hint.
        if (!IsDriveText(cl.volume)) input.commandLineSources = {cl.volume};
        input.scanBlockDevices = false;
        input.partitionsFor = platform::FsHint::Ntfs;
        // Partition 0 means none was chosen, and no partition is fixed for the source.
        if (partition) input.chosenPartitions = {{SourceOf(cl), partition}};
        return platform::DriveTable::build(input);
    }
    // The path behind the volume named on the command line (a letter's --drive path).
    static std::string SourceOf(const cli::CommandLine& cl) {
        if (!IsDriveText(cl.volume)) return cl.volume;
        // For "f:" the letter is F. The first --drive entry with that letter wins, and a letter
        // with none gives an empty source.
        const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(cl.volume[0])));
        for (const auto& [letter, path] : cl.drives)
            if (letter == l) return path;
        return {};
    }
    static bool IsDriveText(const std::string& s) {
        // Exactly a letter and a colon: "F:" and "f:" match, while "F:\" and "FF:" do not.
        return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
    }
    static char LetterOf(const cli::CommandLine& cl, const platform::DriveTable& table) {
        if (IsDriveText(cl.volume)) return static_cast<char>(std::toupper(static_cast<unsigned char>(cl.volume[0])));
        // For a path, this is the letter the table assigned it, or 0 when it assigned none.
        return table.letterOf(cl.volume);
    }
    const std::string source;  // the path named on the command line, or the --drive path of its letter
    const platform::DriveTable table;
    const char letter;  // 0: the volume could not be given one
    NtfsVolume volume;
    MftModel model;
};

void WriteList(const MftModel& model, std::ostream& out) {
    std::string text = ExportHeaderLine() + "\r\n";
    ExportLineWriter lines(model);
    for (const tfileinfo& e : model.FileInfoList()) {
        lines.Append(e, text);
        text += "\r\n";
        // The buffered text is written out each time it passes 1 MiB (1u << 20 bytes), which
        // bounds memory on volumes with many files. Lines end in CRLF, like the window's export.
        if (text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    // The rest is always written, so even an empty list still prints the header line.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

int RunNtfsCommand(const cli::CommandLine& cl, std::ostream& out, std::ostream& err);

bool PrintLines(std::ostream& out, const std::string& crlfText) {
    std::size_t at = 0;
    // Splits the text on CRLF and prints each piece with a plain newline. The empty piece after a
    // final CRLF is dropped, while empty lines inside are kept. For example, "a\r\n\r\nb\r\n"
    // prints "a", "" and "b".
    while (at <= crlfText.size()) {
        std::size_t end = crlfText.find("\r\n", at);
        if (end == std::string::npos) end = crlfText.size();
        if (end > at || end < crlfText.size()) out << ops::EscapeControls(std::string_view(crlfText).substr(at, end - at)) << "\n";
        at = end + 2;
    }
    // False once any write to out has failed.
    return static_cast<bool>(out);
}

// --stats: the statistics report and the attribute table, as the window shows them.
int RunNtfsStats(CliVolume& cv, std::ostream& out) {
    const NtfsGeometry& g = cv.volume.geometry();
    // BytesPerCluster is raised to at least 1 so the overflow test cannot divide by zero, and the
    // byte total saturates at INT64_MAX. For example, 2^62 clusters of 4096 bytes exceed INT64_MAX
    // / 4096, so the total is INT64_MAX.
    const std::int64_t bpc = std::max<std::int64_t>(g.BytesPerCluster, 1);
    const std::int64_t total = g.TotalClusters > INT64_MAX / bpc ? INT64_MAX : g.TotalClusters * bpc;
    bool ok = PrintLines(out, DriveStatisticsReport(g, total, FreeBytesByBitmap(cv.volume)).text +
                                  SkippedReportText(cv.model));
    out << "\n";
    // The attribute table is printed even after the first report failed, because ok is tested
    // after the call; ok ends false if either print failed.
    ok = PrintLines(out, AttributeTableReport().text) && ok;
    out.flush();
    return ok && out ? cli::kExitOk : cli::kExitFailed;
}

// --search: the search commands with the dialogs answered from the options.
int RunNtfsSearch(CliVolume& cv, const cli::CommandLine& cl, std::ostream& out, std::ostream& err) {
    const cli::SearchOptions& o = cl.search;
    tw::ui::ConsoleUiPort port(true);  // information (the match limit) goes to stderr too
    tw::shared::NtfsSettings settings;
    NtfsContext ctx{cv.volume, cv.model, port, settings, {}};
    search::SearchResults results;
    search::PrintingResultsView view(
        results,
        [&out](const std::string& line) { return static_cast<bool>(out << ops::EscapeControls(line) << "\n" << std::flush); },
        [&port] { return port.cancelled(); });
    results.setView(&view);
    NtfsSearchContext s{ctx, results, {}};
    const std::int64_t total = cv.volume.geometry().TotalClusters;
    bool usageProblem = false;
    // Invalid options make a dialog return false, which answers it as refused, and mark a usage
    // problem that is reported after the command returns.
    auto fill = [&](search::SearchDialogData& d) {
        if (auto problem = cli::FillSearchDialog(o, d)) {
            err << "tarnwick-ntfs: " << *problem << "\n";
            usageProblem = true;
            return false;
        }
        return true;
    };
    port.setDialogHandler(search::kFileSearchDialog,
                          [&](tw::ui::DialogData& data) { return fill(static_cast<search::SearchDialogData&>(data)); });
    port.setDialogHandler(search::kClusterSearchDialog, [&](tw::ui::DialogData& data) {
        auto& d = static_cast<search::ClusterSearchDialogData&>(data);
        // Only the cluster dialog takes the --no-across choice; the rest is filled in the same way
        // as for the file search.
        d.across = o.across;
        return fill(d);
    });
    port.setDialogHandler(kClusterRangeDialog, [&](tw::ui::DialogData& data) {
        auto& d = static_cast<ClusterRangeData&>(data);
        const std::int64_t first = o.first >= 0 ? o.first : 0;
        d.setFirst(first);
        // A negative --first means it was not given, so the range starts at 0. Without --count the
        // range runs to the end, but always covers at least one cluster. For example, 1000
        // clusters from 200 gives 800, and from 1200 gives 1.
        d.setCount(o.count > 0 ? o.count : std::max<std::int64_t>(1, total - first));
        if (auto problem = ClusterRangeProblem(d)) {
            err << "tarnwick-ntfs: " << *problem << "\n";
            usageProblem = true;
            return false;
        }
        return true;
    });
    NtfsSearchCounts counts;
    std::vector<std::string> missing;
    if (o.clusters) {
        // The dialog objects start blank; the handlers above fill them when the commands ask for
        // them.
        search::ClusterSearchDialogData dialog;
        counts = ClusterSearch(s, dialog, 0);
    } else {
        const std::vector<std::int32_t> entries = EntriesNamed(cv.model, cl.paths, &missing);
        // Names that match nothing are reported but do not stop the search; they still make the
        // exit code a failure.
        for (const std::string& p : missing) err << "tarnwick-ntfs: no file or folder " << p << " on the volume\n";
        search::SearchDialogData dialog;
        counts = FileSearch(s, dialog, cl.paths.empty() ? 1 : cl.paths.size(), entries);
    }
    out.flush();
    // A usage problem outranks every other result and gives the usage exit code, with the usage
    // text printed after the search output.
    if (usageProblem) {
        err << kNtfsUsage;
        return cli::kExitUsage;
    }
    // A write failure on stdout, seen by the view or by the stream, comes next; after that, failed
    // items or missing names decide the code.
    if (!view.ok() || !out) return cli::kExitFailed;
    return counts.failed || !missing.empty() ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace

int RunNtfsCli(const cli::CommandLine& cl, std::ostream& out, std::ostream& err) {
    const cli::Print toOut = [&out](const std::string& s) { out << s << std::flush; };
    const cli::Print toErr = [&err](const std::string& s) { err << s << std::flush; };
    if (cl.mode == cli::CommandLine::Mode::VerifyImage)
        return cli::RunVerifyImage(cl.verifyImage, toOut, toErr, &err == &std::cerr && ::isatty(2) == 1);
    // A writing mode that WritingCommandAvailable rejects is a usage error, raised before any
    // volume is opened.
    if (cli::IsWritingMode(cl.mode) && !WritingCommandAvailable(cl.mode)) {
        err << "tarnwick-ntfs: this writing command is not available in this version\n";
        return cli::kExitUsage;
    }
    const int code = RunNtfsCommand(cl, out, err);
    // Problems recorded while reading sources are printed after the command, whatever its result.
    cli::PrintSourceProblems(toErr);
    return code;
}

namespace {

int RunNtfsCommand(const cli::CommandLine& cl, std::ostream& out, std::ostream& err) {
    const bool undelete = cl.mode == cli::CommandLine::Mode::Undelete;
    // Whole disks: the partition the command works on.
    const std::string source = CliVolume::SourceOf(cl);
    // --partition needs a source to choose from, and a drive letter without a --drive path has
    // none.
    if (source.empty() && cl.partition) {
        err << "tarnwick-ntfs: --partition needs a VOLUME path or a letter given with --drive\n";
        return cli::kExitUsage;
    }
    unsigned chosen = 0;
    // A code of 0 or more from ChoosePartition ends the command with that code; a negative one
    // goes on, with chosen set to the partition to use.
    if (!source.empty())
        if (int code = cli::ChoosePartition(source, platform::FsHint::Ntfs, cl.partition, &chosen,
                                            [&err](const std::string& s) { err << s; });
            code >= 0)
            return code;
    CliVolume cv(cl, chosen);
    // A load failure exits before any listing is written or any output folder is made.
    if (!cv.load(cl.dosNames, err)) return cli::kExitVolumeNotLoaded;
    if (cl.mode == cli::CommandLine::Mode::Stats) return RunNtfsStats(cv, out);
    if (cl.mode == cli::CommandLine::Mode::Search) return RunNtfsSearch(cv, cl, out, err);
    // Writing commands get the mount point of the loaded letter and an erasure view built from the
    // volume's path and offset.
    if (cli::IsWritingMode(cl.mode))
        return RunNtfsWritingCommand(cv.volume, cv.model, cv.table.mountPointOf(cv.volume.DriveLetter()), cl, out, err,
                                     NtfsErasureVolume(cv.volume, cv.VolumePath(), cv.VolumeOffset()));
    // --format or --hash selects the shared listing; any other listing falls through to the plain
    // CSV writer below.
    if (!undelete && (!cl.listFormat.empty() || !cl.listDigests.empty())) {
        ListingOptions listing;
        tw::output::ParseListingFormat(cl.listFormat.empty() ? "csv" : cl.listFormat, &listing.format);
        if (!cl.listDigests.empty()) tw::output::ParseDigestNames(cl.listDigests, &listing.header.digests);
        listing.header.program = "tarnwick-ntfs";
        listing.header.version = tw::output::ProgramVersion();
        listing.header.imagePath = cv.VolumePath();
        listing.header.volumeType = "NTFS";
        tw::ui::ConsoleUiPort port(false, true);
        tw::shared::NtfsSettings settings;
        NtfsContext ctx{cv.volume, cv.model, port, settings, {}};
        // Progress goes to err only when it is the real standard error on a terminal; otherwise no
        // progress stream is passed.
        return RunNtfsListing(ctx, listing, out, &err == &std::cerr && ::isatty(2) == 1 ? &err : nullptr);
    }
    if (!undelete) {
        // Skipped records only warn; the listing is still written in full.
        if (const std::string skipped = SkippedSummary(cv.model); !skipped.empty()) err << "Warning: " << skipped << "\n";
        WriteList(cv.model, out);
        return out ? cli::kExitOk : cli::kExitFailed;
    }
    // The output folder is made only now: a volume that does not load leaves nothing behind.
    if (std::string why; !tw::output::EnsureFolder(cl.outDir, &why)) {
        err << "tarnwick-ntfs: cannot use the output folder " << why << "\n";
        return cli::kExitUsage;
    }
    UndeleteBatchOptions options;
    options.outDir = cl.outDir;
    options.paths = cl.paths;
    tw::ui::ConsoleUiPort port(false, true);
    tw::shared::NtfsSettings settings;
    NtfsContext ctx{cv.volume, cv.model, port, settings, {}};
    // The report header is built only with --report, and it also records the command line's
    // arguments.
    if (!cl.reportPath.empty()) {
        options.reportPath = cl.reportPath;
        options.reportHeader = NtfsReportHeader(cv.volume, cv.VolumePath(), cv.VolumeOffset());
        options.reportHeader.commandLine = cl.arguments;
    }
    return RunUndeleteBatch(ctx, options, out, err);
}

}  // namespace
}  // namespace tw::ntfs

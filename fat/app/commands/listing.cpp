/*
 * Writes a line per record of the loaded volume in the chosen listing format, with digests of each
 * file's data when any digest is asked for. RunFatListing builds each ListedRecord from the export
 * columns, the full path and the ISO times, and passes it to a ListingWriter that writes to `out`.
 * DigestRecord streams a file's bytes into a DigestingSink backed by a discarding sink. Deleted
 * files are read by the undelete's start-cluster rule and live files through LiveFileReader.
 * Problems are put into the record instead of stopping the listing.
 */
#include "fat/app/commands/listing.h"

#include "fat/app/commands/live_file.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/commands/undelete_batch.h"
#include "fat/app/list_export.h"
#include "shared/cli/command_line.h"

#include <chrono>
#include <unistd.h>
#include <vector>

namespace tw::fat {

namespace {

bool AnyDigest(const output::DigestChoice& d) { return d.md5 || d.sha1 || d.sha256; }

// The digests of a record's data: a live file's chain, or a deleted file's clusters by the
// undelete's rule; a problem text where there is no data to digest.
void DigestRecord(FatVolume& volume, const ListingOptions& options, const TFileInfo& r, output::ListedRecord& out) {
    if (r.IsDir() || r.IsRoot()) {
        out.digestProblem = "directory";
        return;
    }
    // In FAT, attribute bit 0x08 marks the volume label, which has no data to digest.
    if ((r.attributes & 0x08) != 0) {
        out.digestProblem = "volume label";
        return;
    }
    output::DiscardSink discard;
    // Bytes only feed the digests; nothing is kept.
    output::DigestingSink sink(discard, options.header.digests);
    if (r.Deleted) {
        std::string problem;
        const std::int64_t start = BatchStartCluster(volume, r, options.startClusterRule, &problem);
        // A deleted file of size zero without a start cluster is not a problem: it gets the
        // digests of empty data.
        if (start < 0 && r.Size > 0) {
            out.digestProblem = "not recoverable: " + problem;
            return;
        }
        if (start >= 0) {
            const RecoverResult copy = RecoverDeletedFile(volume, start, r.Size, sink, nullptr, r.Contiguous);
            if (copy.status == RecoverStatus::ReadError) {
                out.digestProblem = "Error reading cluster " + std::to_string(copy.cluster);
                return;
            }
            if (copy.status == RecoverStatus::EndOfFat) {
                out.digestProblem = "End of FAT reached after " + std::to_string(copy.bytes) + " bytes";
                return;
            }
        }
    } else {
        LiveFileReader reader(volume, {});
        std::string why;
        if (!reader.open(r, &why)) {
            out.digestProblem = why;
            return;
        }
        // The buffer holds at least 64 KiB, or one cluster when clusters are larger.
        std::vector<std::uint8_t> buf(std::max<std::size_t>(volume.Geometry().BytesPerCluster, 65536));
        while (std::size_t n = reader.read(buf)) sink.write(std::span<const std::uint8_t>(buf.data(), n));
        // A read of zero bytes also ends the loop on an error, so failure is checked after the
        // loop.
        if (reader.failed()) {
            out.digestProblem = "Error reading the file's clusters";
            return;
        }
    }
    out.digests = sink.finishAll();
}

}  // namespace

int RunFatListing(FatVolume& volume, const ListingOptions& options, std::FILE* out, std::FILE* err) {
    output::ListingHeader header = options.header;
    header.captions.assign(kFileColumnCaptions.begin(), kFileColumnCaptions.end());
    std::string csvHeader = ExportCaptionLine();
    while (!csvHeader.empty() && (csvHeader.back() == '\n' || csvHeader.back() == '\r')) csvHeader.pop_back();
    output::ListingWriter writer(options.format, header, [out](std::string_view text) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
    const bool hashing = AnyDigest(options.header.digests);
    // Progress is shown only while hashing and only when `err` is a terminal.
    const bool progress = hashing && ::isatty(::fileno(err)) == 1;
    auto last = std::chrono::steady_clock::now();
    bool ok = writer.begin(csvHeader);
    const FileList& files = volume.Files();
    std::size_t done = 0;
    for (const TFileInfo& r : files) {
        output::ListedRecord rec;
        rec.cells.reserve(kFileColumnCount);
        for (int c = 0; c < kFileColumnCount; ++c) rec.cells.push_back(ExportFieldText(r, c));
        // The root has no name of its own, so its path is the drive text followed by a backslash.
        rec.fullPath = r.IsRoot() ? volume.Geometry().DriveText() + "\\" : FullName(r);
        rec.entry = r.Index;
        rec.size = r.Size;
        rec.deleted = r.Deleted;
        rec.directory = r.IsDir() || r.IsRoot();
        for (auto [name, text] : {std::pair{"mtime", r.Modified()}, {"atime", r.Accessed()}, {"crtime", r.Created()}})
            if (std::string iso = IsoTime(text); !iso.empty()) rec.times.push_back({name, iso});
        if (hashing) DigestRecord(volume, options, r, rec);
        std::string line;
        if (options.format == output::ListingFormat::Csv) {
            // The CSV line comes from the export code, with its line ending removed like the
            // caption's.
            AppendExportLine(line, r);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        }
        // A failed write stops the listing, and the run ends with the failure code.
        if (!(ok = writer.add(rec, line))) break;
        ++done;
        // The progress line is rewritten at most once a second, in place by using "\r".
        if (progress && std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
            last = std::chrono::steady_clock::now();
            std::fprintf(err, "\rHashing: %zu of %zu records", done, files.size());
        }
    }
    // Blanks the progress line with 40 spaces so that later output starts on a clean line.
    if (progress) std::fprintf(err, "\r%40s\r", "");
    ok = ok && writer.finish();
    // A failed flush or a stream error on `out` fails the run even when every write reported
    // success.
    ok = std::fflush(out) == 0 && !std::ferror(out) && ok;
    return ok ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace tw::fat

/*
 * Writes the command-line listing: every entry of FileInfoList, deleted ones included, goes
 * through a ListingWriter in the chosen format. It can also add digests of each file's data. Those
 * digests come from copying the data with CopyFileData into a digesting sink that throws the bytes
 * away, and each record is hashed once whatever its number of names. Either a digest set or a text
 * saying why there is none is kept per record. The return value is the exit code: failure when the
 * writer refuses a record or the output stream goes bad.
 */
#include "ntfs/app/commands/listing.h"

#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/ntfs_text.h"
#include "ntfs/app/commands/undelete.h"
#include "shared/cli/command_line.h"

#include <chrono>
#include <unordered_map>

namespace tw::ntfs {

namespace {

bool AnyDigest(const output::DigestChoice& d) { return d.md5 || d.sha1 || d.sha256; }

}  // namespace

int RunNtfsListing(NtfsContext& ctx, const ListingOptions& options, std::ostream& out, std::ostream* progress) {
    const MftModel& model = ctx.model;
    output::ListingHeader header = options.header;
    header.captions.assign(kFileListCaptions.begin(), kFileListCaptions.end());
    output::ListingWriter writer(options.format, header, [&out](std::string_view text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out);
    });
    const bool hashing = AnyDigest(options.header.digests);
    // A file with several names (hard links, the DOS name) is read once: its digests by record.
    std::unordered_map<std::int32_t, std::pair<output::DigestTexts, std::string>> byRecord;
    auto last = std::chrono::steady_clock::now();
    bool ok = writer.begin(ExportHeaderLine());
    const auto& infos = model.FileInfoList();
    std::size_t done = 0;
    for (const tfileinfo& e : infos) {
        const tmftrec& r = model.RecordOf(e);
        output::ListedRecord rec;
        rec.cells.reserve(kFileListColumns);
        // One cell per column of the file list, in the same order as the captions set above.
        for (int c = 0; c < kFileListColumns; ++c) rec.cells.push_back(CellText(model, e, c));
        rec.fullPath = model.Path(e) + std::string(model.Name(e));
        rec.entry = e.Record;
        // A negative recorded size is listed as 0.
        rec.size = static_cast<std::uint64_t>(std::max<std::int64_t>(r.Size, 0));
        rec.deleted = r.Deleted;
        rec.directory = r.Directory;
        if (r.hasTimes)
            for (auto [name, ft] : {std::pair{"mtime", r.ModifiedTime}, {"atime", r.AccessedTime}, {"crtime", r.CreatedTime}})
                if (std::string iso = IsoFileTime(ft); !iso.empty()) rec.times.push_back({name, iso});
        if (hashing) {
            auto found = byRecord.find(e.Record);
            if (found == byRecord.end()) {
                std::pair<output::DigestTexts, std::string> d;
                // Directories and entries without a file record get a reason instead of digests,
                // and their data is not read.
                if (r.Directory) {
                    d.second = "directory";
                } else if (!r.fileRecord) {
                    d.second = "no file record";
                } else {
                    output::DiscardSink discard;
                    output::DigestingSink sink(discard, options.header.digests);
                    const CopyResult copy = CopyFileData(ctx, e, sink);
                    // A read error names the cluster when one is known (cluster >= 0), else the
                    // MFT record. The digests are then left empty.
                    if (copy.status == CopyStatus::ReadError)
                        d.second = copy.cluster >= 0 ? "Error reading cluster " + std::to_string(copy.cluster)
                                                     : "Error reading MFT record " + std::to_string(e.Record);
                    else
                        d.first = sink.finishAll();
                    // A copy that ends early still keeps its digests over the bytes read and notes
                    // the shortfall, for example "partial: 8192 of 10000 bytes".
                    if (copy.status == CopyStatus::Done && copy.written < r.Size)
                        d.second = "partial: " + std::to_string(copy.written) + " of " + std::to_string(r.Size) + " bytes";
                }
                found = byRecord.emplace(e.Record, std::move(d)).first;
            }
            rec.digests = found->second.first;
            rec.digestProblem = found->second.second;
        }
        std::string line;
        // Only CSV passes a ready-made line. Other formats get an empty string and build from the
        // record.
        if (options.format == output::ListingFormat::Csv) line = ExportLine(model, e);
        // The first record the writer refuses ends the listing, and the exit code is then failure.
        if (!(ok = writer.add(rec, line))) break;
        ++done;
        // Progress is written at most about once a second, and only while hashing.
        if (progress && hashing && std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
            last = std::chrono::steady_clock::now();
            *progress << "\rHashing: " << done << " of " << infos.size() << " entries" << std::flush;
        }
    }
    // Forty spaces overwrite the last progress line before the cursor returns to the start.
    if (progress && hashing) *progress << "\r" << std::string(40, ' ') << "\r" << std::flush;
    ok = ok && writer.finish();
    out.flush();
    return ok && out ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace tw::ntfs

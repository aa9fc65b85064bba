#include "ntfs/app/commands/ntfs_write.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/data_runs.h"
#include "ntfs/engine/ntfs_layout.h"
#include "ntfs/engine/record_purge.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"

#include <algorithm>

namespace tw::ntfs {

NtfsWriteLock::NtfsWriteLock(NtfsVolume& volume, ui::UiPort& port) : volume_(volume), letter_(volume.DriveLetter()) {
    port.processEvents();
    // Another file system on the volume may own what NTFS calls free: nothing is written.
    if (!volume_.OtherFileSystem().empty()) {
        port.error(LockRefusedText(volume_.OtherFileSystemWarning()));
        return;
    }
    std::string why;
    held_ = volume_.raw().LockVolume(letter_, &why);
    if (!held_) port.error(LockRefusedText(why));
}

bool NtfsWriteLock::flush() { return held_ && volume_.raw().FlushVolume(letter_); }

bool NtfsWriteLock::release() {
    if (!held_) return true;
    const bool flushed = flush();
    volume_.raw().UnlockVolume(letter_);
    volume_.raw().InvalidateReadCache();
    held_ = false;
    return flushed;
}

std::string LockRefusedText(const std::string& why) {
    return "Unable to lock volume. " + (why.empty() ? std::string(platform::kVolumeInUse) : why);
}

std::string FullName(const MftModel& model, const tfileinfo& e) { return model.Path(e) + std::string(model.Name(e)); }

namespace {

// The extension records the record's $ATTRIBUTE_LIST names (resident or in its clusters): the
// records that hold the file's other names, streams and runs when one record was too small.
std::vector<std::int64_t> ListedExtensions(NtfsVolume& volume, std::int32_t record) {
    std::vector<std::int64_t> out;
    tbytearray rec;
    if (!volume.ReadMftRecord(volume.DriveLetter(), false, rec, record)) return out;
    tbytearray listBytes;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        if (a.type != layout::attr::kAttributeList) return;
        if (!a.nonResident) {
            if (a.value) listBytes.assign(a.value, a.value + a.valueAvail);
        } else if (a.pairs && a.lowestVcn == 0 && a.dataSize > 0) {
            tclusterruns runs;
            DecodeDataRuns(a.pairs, a.pairsLen, runs);
            volume.ReadRunData(runs, listBytes, std::min<std::uint64_t>(std::uint64_t(a.dataSize), 1u << 20));
        }
    });
    WalkAttributeList(listBytes.data(), listBytes.size(), [&](std::uint32_t, std::uint64_t ref) {
        const auto n = std::int64_t(ref);
        if (n != record && n > 15 && n < volume.geometry().MftRecordCount &&
            std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    });
    return out;
}

// Clears extension record `n` of `base` when the disk still shows it as that file's: signed, not
// in use, its base reference naming `base`. False only when its write failed.
bool PurgeExtension(NtfsVolume& volume, std::int32_t base, std::int64_t n) {
    tbytearray rec;
    const std::size_t size = std::size_t(volume.geometry().BytesPerMftRecord);
    if (!volume.ReadMftRecord(volume.DriveLetter(), true, rec, std::int32_t(n)) || rec.size() != size) return true;
    using namespace layout;
    if (le32(rec.data(), rec.size(), record::kSignature) != 0x454C4946u ||  // "FILE"
        (le16(rec.data(), rec.size(), record::kFlags) & record::kFlagInUse) ||
        std::int64_t(le64(rec.data(), rec.size(), record::kBaseRecord) & kRecordNumberMask) != base)
        return true;
    if (!PurgeRecordImage(rec, static_cast<std::uint32_t>(volume.geometry().BytesPerSector))) return true;
    return volume.WriteMftRecord(rec, std::int32_t(n));
}

}  // namespace

std::string PurgeMftRecord(NtfsWriteContext& ctx, std::int32_t entry) {
    NtfsVolume& volume = ctx.base.volume;
    MftModel& model = ctx.base.model;
    const tfileinfo& e = model.FileInfoList()[std::size_t(entry)];
    const std::string full = FullName(model, e);
    volume.raw().FlushVolume(volume.DriveLetter());
    volume.raw().InvalidateReadCache();
    tbytearray rec;
    if (!volume.ReadMftRecord(volume.DriveLetter(), true, rec, e.Record) ||
        rec.size() != std::size_t(volume.geometry().BytesPerMftRecord))
        return "Error loading file record for " + full;
    if (layout::le16(rec.data(), rec.size(), layout::record::kFlags) & layout::record::kFlagInUse)
        return "MFT reports file record for " + full + " still in use";
    if (!PurgeRecordImage(rec, static_cast<std::uint32_t>(volume.geometry().BytesPerSector)))
        return "Error loading file record for " + full;
    // A file whose record needed an attribute list keeps names, streams and runs in extension
    // records: they are cleared first, so that a failure leaves the file's base record as it was.
    for (const std::int64_t x : ListedExtensions(volume, e.Record))
        if (!PurgeExtension(volume, e.Record, x)) return "Error updating file record for " + full;
    if (!volume.WriteMftRecord(rec, e.Record)) return "Error updating file record for " + full;
    volume.raw().InvalidateReadCache();
    model.MarkPurged(entry);
    return {};
}

WriteOutcome NtfsFilePurge(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    MftModel& model = ctx.base.model;
    if (RequireDrive(ctx.base)) return out;
    std::vector<std::int32_t> chosen;
    std::vector<bool> seen(model.FileInfoList().size(), false);
    for (std::int32_t i : entries)
        if (i >= 0 && std::size_t(i) < seen.size() && !seen[std::size_t(i)]) {
            seen[std::size_t(i)] = true;
            chosen.push_back(i);
        }
    if (chosen.empty()) {
        port.error("No files selected");
        return out;
    }
    for (std::int32_t i : chosen) {
        const tfileinfo& e = model.FileInfoList()[std::size_t(i)];
        std::string problem;
        if (!model.RecordOf(e).Deleted) problem = FullName(model, e) + " is still in use. Only deleted nodes can be purged.";
        else if (e.Record <= 15) problem = FullName(model, e) + " is a system file. Records 0 to 15 cannot be purged.";
        if (!problem.empty()) {
            port.error(problem);
            out.failed = true;
            return out;
        }
    }
    const std::size_t n = chosen.size();
    const std::string what = n == 1 ? "\"" + std::string(model.Name(model.FileInfoList()[std::size_t(chosen[0])])) + "\" record"
                                    : std::to_string(n) + " selected items";
    if (!port.confirm("Purge the " + what + " from the Master File Table?")) return out;

    NtfsWriteLock lock(ctx.base.volume, port);
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    std::size_t purged = 0;
    std::string error;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"Purge", ""});
        port.setProgressPosition(0);
        std::vector<std::int32_t> left = chosen;
        // Walks until one purges nothing: a purge lowers its parent's child count, so a deleted
        // directory follows the entries listed below it. A walk that fails after purging some
        // entries still starts another one.
        for (bool any = true; any && !cancelled;) {
            any = false;
            std::vector<std::int32_t> still;
            for (std::size_t k = 0; k < left.size(); ++k) {
                const std::int32_t i = left[k];
                if (!progress.keepGoing()) {
                    cancelled = true;
                    still.insert(still.end(), left.begin() + std::ptrdiff_t(k), left.end());
                    break;
                }
                const tfileinfo& e = model.FileInfoList()[std::size_t(i)];
                if (model.RecordOf(e).ChildCount > 0) {
                    still.push_back(i);
                    continue;
                }
                progress.text(std::string(model.Name(e)));
                const std::string full = FullName(model, e);
                if (std::string problem = PurgeMftRecord(ctx, i); !problem.empty()) {
                    error = problem;
                    port.error(problem);
                    if (ctx.report) ctx.report->failed("not purged: " + full + ": " + problem);
                    // The failed record is not tried again; the others are, when this walk purged some.
                    still.insert(still.end(), left.begin() + std::ptrdiff_t(k) + 1, left.end());
                    break;
                }
                ++purged;
                any = true;
                if (ctx.report) ctx.report->done("purged: " + full);
                port.setProgressPosition(static_cast<int>(purged * 100 / n));
                if (ctx.removeEntry) ctx.removeEntry(i);
            }
            left = std::move(still);
        }
        if (ctx.report && !cancelled)
            for (std::int32_t i : left) {
                const std::string full = FullName(model, model.FileInfoList()[std::size_t(i)]);
                if (model.RecordOf(model.FileInfoList()[std::size_t(i)]).ChildCount > 0)
                    ctx.report->skipped("skipped: " + full + ": entries below it are not purged");
            }
        progress.close();
        if (!lock.release() && error.empty()) {
            error = "Error writing to drive " + std::string(1, ctx.base.volume.DriveLetter()) + ":";
            port.error(error);
        }
    }
    if (purged > 0 && ctx.recordsChanged) ctx.recordsChanged();
    std::vector<std::string> lines;
    if (cancelled) lines = {"Purge function cancelled.", "Items purged: " + std::to_string(purged)};
    else {
        lines = {"Items purged: " + std::to_string(purged)};
        if (n - purged > 0) lines.push_back("Parent records skipped: " + std::to_string(n - purged));
    }
    out.items = static_cast<int>(purged);
    // The error has been shown where it happened.
    ops::FinishWriteCommand(port, ctx.report, out, {}, lines, cancelled);
    out.failed = !error.empty();
    return out;
}

}  // namespace tw::ntfs

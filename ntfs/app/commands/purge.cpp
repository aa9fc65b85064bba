#include "ntfs/app/commands/ntfs_write.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/data_runs.h"
#include "ntfs/engine/ntfs_layout.h"
#include "ntfs/engine/record_purge.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"

#include <algorithm>
#include <map>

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

bool NtfsWriteLock::confine(std::shared_ptr<const platform::WritePlan> plan) {
    return held_ && volume_.raw().ConfineWrites(letter_, std::move(plan));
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

// A record by its first name with a path, else by its number.
std::string RecordText(const MftModel& model, std::int32_t record) {
    for (const tfileinfo& e : model.Names(record))
        if (e.hasPath) return FullName(model, e);
    return "record " + std::to_string(record);
}

}  // namespace

std::string ConflictText(const MftModel& model, const ClaimConflict& c) {
    const std::string cluster = "cluster " + std::to_string(c.cluster);
    switch (c.kind) {
        case ClaimConflict::OtherOwner: return cluster + " belongs to " + RecordText(model, c.owner);
        case ClaimConflict::FreeInBitmap:
            return cluster + " belongs to " + RecordText(model, c.owner) + " but $Bitmap marks it free";
        case ClaimConflict::UsedInBitmap: return cluster + " is free in $Bitmap";
        case ClaimConflict::RunsUnknown:
            return "the runs of " + RecordText(model, c.owner) + " are not known whole: its extension record " +
                   std::to_string(c.extension) + " cannot be read";
        case ClaimConflict::ListUnknown:
            return "the runs of " + RecordText(model, c.owner) + " are not known whole: its attribute list cannot be read";
        case ClaimConflict::RecordUnknown: {
            const tmftrec& r = model.RecordAt(c.owner);
            return "record " + std::to_string(c.owner) + " is in use but cannot be read (" + RecordDamageText(r.Damage) +
                   "): the clusters it owns are not known";
        }
    }
    return cluster;
}

namespace {

// The value of the record's $ATTRIBUTE_LIST (resident or in its clusters), read whole: false when
// any of it cannot be read. True with an empty value when the record has none.
bool ReadAttributeList(NtfsVolume& volume, const tbytearray& rec, tbytearray& list) {
    constexpr std::int64_t kMaxList = 1 << 20;  // far above what 65536-byte records can name
    const NtfsGeometry& g = volume.geometry();
    bool ok = true, seen = false;
    list.clear();
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        if (a.type != layout::attr::kAttributeList || seen) return;
        seen = true;
        if (!a.nonResident) {
            if (!a.value || a.valueAvail != a.valueLength) ok = false;
            else list.assign(a.value, a.value + a.valueAvail);
            return;
        }
        tclusterruns runs;
        if (!a.pairs || a.lowestVcn != 0 || a.dataSize <= 0 || a.dataSize > kMaxList) {
            ok = false;
            return;
        }
        DecodeDataRuns(a.pairs, a.pairsLen, runs);
        const std::int64_t bpc = g.BytesPerCluster;
        for (const DataRun& r : runs) {
            if (std::int64_t(list.size()) >= a.dataSize) break;
            if (r.Lcn < 0 || r.Length <= 0 || r.Lcn >= g.TotalClusters || r.Length > g.TotalClusters - r.Lcn ||
                r.Length > kMaxList / bpc + 1) {
                ok = false;
                return;
            }
            const std::size_t at = list.size();
            list.resize(at + std::size_t(r.Length * bpc));
            if (!volume.ReadClusters(r.Lcn, r.Length, list.data() + at)) {
                ok = false;
                return;
            }
        }
        if (std::int64_t(list.size()) < a.dataSize) ok = false;
        else list.resize(std::size_t(a.dataSize));
    });
    return ok;
}

// One record purge, read from the volume and checked: the records to write with their cleared
// images, the extension records first and the base record last, so that a purge stopped between
// two writes leaves a deleted base record whose extensions are already empty (a not-in-use record
// a disk check does not look into), never an extension record left behind for a cleared base.
struct RecordPurge {
    std::string problem;  // why it is refused; empty when it may be written
    std::vector<std::pair<std::int64_t, tbytearray>> records;
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> extents;  // where each record lies
};

RecordPurge PreparePurge(NtfsVolume& volume, const NtfsClaims& claims, std::int32_t record, const std::string& full) {
    using namespace layout;
    RecordPurge out;
    const NtfsGeometry& g = volume.geometry();
    const std::size_t size = std::size_t(g.BytesPerMftRecord);
    const auto bps = static_cast<std::uint32_t>(g.BytesPerSector);
    volume.raw().InvalidateReadCache();
    tbytearray rec, fixed;
    if (!volume.ReadMftRecord(volume.DriveLetter(), true, rec, record) || rec.size() != size) {
        out.problem = "Error loading file record for " + full;
        return out;
    }
    if (le16(rec.data(), rec.size(), record::kFlags) & record::kFlagInUse) {
        out.problem = "MFT reports file record for " + full + " still in use";
        return out;
    }
    fixed = rec;
    ApplyFixups(fixed.data(), fixed.size(), bps);
    // A file whose record needed an attribute list keeps names, streams and runs in extension
    // records: they go with it, and where one cannot be read the file is not purged (half of it
    // would stay behind, no longer reachable from its base record).
    tbytearray list;
    if (!ReadAttributeList(volume, fixed, list)) {
        out.problem = "The attribute list of " + full + " cannot be read";
        return out;
    }
    std::vector<std::int64_t> listed;
    WalkAttributeList(list.data(), list.size(), [&](std::uint32_t, std::uint64_t ref) {
        const auto n = std::int64_t(ref);
        if (n != record && std::find(listed.begin(), listed.end(), n) == listed.end()) listed.push_back(n);
    });
    for (const std::int64_t n : listed) {
        const std::string which = "Extension record " + std::to_string(n) + " of " + full;
        if (n <= 15 || n >= g.MftRecordCount) {
            out.problem = which + " is not a file record";
            return out;
        }
        tbytearray ext;
        if (!volume.ReadMftRecord(volume.DriveLetter(), true, ext, n) || ext.size() != size) {
            out.problem = which + " cannot be read";
            return out;
        }
        const bool inUse = le16(ext.data(), ext.size(), record::kFlags) & record::kFlagInUse;
        const bool ours = std::int64_t(le64(ext.data(), ext.size(), record::kBaseRecord) & kRecordNumberMask) == record;
        // Taken by another file since: not this file's any more, and left alone.
        if (!ours) continue;
        if (inUse) {
            out.problem = which + " is still in use";
            return out;
        }
        if (!PurgeRecordImage(ext, bps)) {
            out.problem = which + " cannot be read";
            return out;
        }
        out.records.emplace_back(n, std::move(ext));
    }
    if (!PurgeRecordImage(rec, bps)) {
        out.problem = "Error loading file record for " + full;
        return out;
    }
    out.records.emplace_back(record, std::move(rec));
    for (const auto& [n, bytes] : out.records) {
        RecordPlace place = PlaceMftRecord(volume, claims, n);
        if (!place.problem.empty()) {
            out.problem = "File record of " + full + ": " + place.problem;
            out.records.clear();
            out.extents.clear();
            return out;
        }
        out.extents.push_back(std::move(place.extents));
    }
    return out;
}

}  // namespace

PurgeOrder OrderPurge(const MftModel& model, const std::vector<std::int32_t>& chosen) {
    PurgeOrder out;
    const auto& infos = model.FileInfoList();
    std::vector<std::int32_t> children(model.MftRecList().size());
    for (std::size_t r = 0; r < children.size(); ++r) children[r] = model.MftRecList()[r].ChildCount;
    std::vector<std::int32_t> left = chosen;
    // Rounds until one takes nothing: a purge lowers its parent's child count, so a deleted folder
    // follows the entries listed below it.
    for (bool any = true; any;) {
        any = false;
        std::vector<std::int32_t> still;
        for (std::int32_t i : left) {
            const tfileinfo& e = infos[std::size_t(i)];
            if (children[std::size_t(e.Record)] > 0) {
                still.push_back(i);
                continue;
            }
            out.order.push_back(i);
            if (const std::int32_t parent = model.RecordIndex(e.Parent); e.Parent > 0 && parent >= 0) --children[std::size_t(parent)];
            any = true;
        }
        left = std::move(still);
    }
    out.skipped = std::move(left);
    return out;
}

std::string PlanPurge(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, std::int32_t entry,
                      platform::WritePlan& plan, std::vector<std::int64_t>* records) {
    const tfileinfo& e = model.FileInfoList()[std::size_t(entry)];
    const std::string full = FullName(model, e);
    const RecordPurge p = PreparePurge(volume, claims, e.Record, full);
    if (!p.problem.empty()) return p.problem;
    for (std::size_t k = 0; k < p.records.size(); ++k) {
        if (records) records->push_back(p.records[k].first);
        for (const auto& [offset, length] : p.extents[k])
            plan.add(offset, length, "MFT record " + std::to_string(p.records[k].first) + " of " + full);
    }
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
    NtfsVolume& volume = ctx.base.volume;
    const auto& infos = model.FileInfoList();
    const NtfsClaims claims(model);
    const PurgeOrder order = OrderPurge(model, chosen);
    // Every record is read and checked before the first write, under the lock; the plan holds the
    // records of the items that passed, and nothing else can be written.
    auto plan = std::make_shared<platform::WritePlan>();
    std::map<std::int32_t, std::string> refused;
    for (std::int32_t i : order.order)
        if (std::string problem = PlanPurge(volume, model, claims, i, *plan); !problem.empty()) refused[i] = problem;
    std::size_t purged = 0, refusedCount = 0;
    std::string error;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"Purge", ""});
        port.setProgressPosition(0);
        if (!lock.confine(plan)) error = "Error writing to drive " + std::string(1, volume.DriveLetter()) + ":";
        std::vector<std::int32_t> skipped = order.skipped;
        for (std::size_t k = 0; k < order.order.size() && error.empty(); ++k) {
            const std::int32_t i = order.order[k];
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            const tfileinfo& e = infos[std::size_t(i)];
            // An entry below it was refused: it keeps its children.
            if (model.RecordOf(e).ChildCount > 0) {
                skipped.push_back(i);
                continue;
            }
            progress.text(std::string(model.Name(e)));
            const std::string full = FullName(model, e);
            // Read and checked again right before it is written: the volume may have changed.
            RecordPurge p;
            if (auto it = refused.find(i); it != refused.end()) p.problem = it->second;
            else p = PreparePurge(volume, claims, e.Record, full);
            if (!p.problem.empty()) {
                ++refusedCount;
                port.error(p.problem);
                ctx.report.refused("not purged: " + full + ": " + p.problem);
                continue;
            }
            for (const auto& [record, bytes] : p.records)
                if (!volume.WriteMftRecord(bytes, record)) {
                    error = "Error updating file record for " + full;
                    break;
                }
            volume.raw().InvalidateReadCache();
            if (!error.empty()) {
                port.error(error);
                ctx.report.failed("not purged: " + full + ": " + error);
                break;
            }
            model.MarkPurged(i);
            ++purged;
            ctx.report.done("purged: " + full);
            port.setProgressPosition(static_cast<int>(purged * 100 / n));
            if (ctx.removeEntry) ctx.removeEntry(i);
        }
        if (!cancelled && error.empty())
            for (std::int32_t i : skipped)
                ctx.report.skipped("skipped: " + FullName(model, infos[std::size_t(i)]) + ": entries below it are not purged");
        progress.close();
        if (!lock.release() && error.empty()) {
            error = "Error writing to drive " + std::string(1, volume.DriveLetter()) + ":";
            port.error(error);
        }
    }
    if (purged > 0 && ctx.recordsChanged) ctx.recordsChanged();
    std::vector<std::string> lines;
    if (cancelled) lines = {"Purge function cancelled.", "Items purged: " + std::to_string(purged)};
    else {
        lines = {"Items purged: " + std::to_string(purged)};
        if (n - purged - refusedCount > 0) lines.push_back("Parent records skipped: " + std::to_string(n - purged - refusedCount));
        if (refusedCount > 0) lines.push_back("Records refused: " + std::to_string(refusedCount));
    }
    out.items = static_cast<int>(purged);
    // The error has been shown where it happened.
    ops::FinishWriteCommand(port, ctx.report, out, {}, lines, cancelled);
    out.failed = !error.empty() || refusedCount > 0;
    return out;
}

}  // namespace tw::ntfs

/*
 * Wipes clusters that the volume marks free: either the unused clusters of a chosen range, or the
 * nonresident clusters of a deleted file's attribute. Each command asks for a wipe method and
 * takes the write lock, then builds a `ClusterWipePlan` (runs proven free, byte extents for the
 * lock, counts of skipped clusters) and hands it to `RunPlan`. `RunPlan` confines the lock to the
 * plan's extents, and `WriteClusters` runs every pass through the raw pass engine, checking
 * $Bitmap again before each run. The bitmap cache is reset once the lock is held and again before
 * planning, so the plan reads the volume as it stands under the lock.
 */
#include "ntfs/app/commands/ntfs_write.h"

#include "shared/ops/runner.h"
#include "shared/ui/user_tips.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <optional>

namespace tw::ntfs {
namespace {

// The proven clusters as the passes' runs; a byte limit that ends inside the last cluster leaves
// the rest of that cluster as it is: the last run stops there.
std::vector<wipe::RawRun> PassRuns(const NtfsGeometry& g, const ClusterWipePlan& proven) {
    const auto bpc = std::uint32_t(g.BytesPerCluster);
    std::vector<wipe::RawRun> runs =
        wipe::UnitRuns(proven.free.runs, bpc, [bpc](std::int64_t c) { return std::uint64_t(c) * bpc; });
    // Example: 4096-byte clusters and `lastBytes` 1000 take 3096 bytes off the last run, so only
    // the first 1000 bytes of its final cluster are written; `lastBytes` 0 keeps the whole
    // cluster.
    if (proven.lastBytes && !runs.empty()) runs.back().bytes -= bpc - proven.lastBytes;
    return runs;
}

struct RawResult {
    wipe::RawPassResult passes;
    std::vector<std::string> refused;  // runs refused under the lock, each with its reason
    std::string error;
    // The pass the progress hook was in when the user cancelled; 0 when no pass was cancelled.
    int cancelledPass = 0;
};

// Writes the runs with every pass of the method, pass after pass (each pass on the medium before
// the next begins), each run proven free in $Bitmap again right before it is written, and with
// `verify` reads the final pass back from the medium.
RawResult WriteClusters(NtfsWriteContext& ctx, ops::ProgressScope& progress, const ClusterWipePlan& proven, int method,
                        bool verify) {
    RawResult result;
    NtfsVolume& volume = ctx.base.volume;
    const NtfsGeometry& g = volume.geometry();
    const char letter = g.DriveLetter;
    const std::string driveError = "Error writing to drive " + std::string(1, letter) + ":";
    platform::VolumeSource* source = volume.raw().source(letter);
    platform::WriteSession* session = volume.raw().session(letter);
    // Without a source or a write session for the drive letter, nothing is written and only the
    // drive error comes back.
    if (!source || !session) {
        result.error = driveError;
        return result;
    }
    wipe::RawPassJob job;
    job.runs = PassRuns(g, proven);
    job.unitBytes = std::uint32_t(g.BytesPerCluster);
    job.method = method;
    job.verify = verify;
    job.verifyFailedText = "Error verifying wipe for cluster ";
    job.flushFailedText = driveError;
    const auto bpc = std::uint64_t(g.BytesPerCluster);
    // Rounds up, so a run shortened by `lastBytes` still counts its partial cluster: 5096 bytes at
    // 4096 per cluster give (5096 + 4095) / 4096 = 2.
    auto clustersOf = [bpc](const wipe::RawRun& r) { return std::int64_t((r.bytes + bpc - 1) / bpc); };
    wipe::RawPassHooks hooks;
    // The volume may have changed since the plan was proven: $Bitmap is read again.
    hooks.check = [&](std::size_t, const wipe::RawRun& r) -> std::string {
        // A non-empty text refuses this run; its index and the text come back in
        // `result.passes.refused`.
        if (const auto used = FirstUsedNow(volume, r.firstUnit, clustersOf(r)))
            return "cluster " + std::to_string(*used) + " is in use now: the drive changed while it was wiped";
        return {};
    };
    // Progress units: the free clusters once per pass, plus one more round for the verify read.
    // Example: 100 clusters, 3 passes and verify give 400.
    const std::uint64_t total = std::uint64_t(proven.free.clusters) * std::uint64_t(wipe::WipePassCount(method) + (verify ? 1 : 0));
    hooks.progress = [&](const wipe::RawPassProgress& at) {
        if (at.unitsDone > 0) progress.text("Cluster " + std::to_string(at.unit));
        // The position is the clusters of the finished passes plus those done in this one. When
        // `step` returns false, the pass is noted for the summary and false stops the engine.
        if (progress.step(std::uint64_t(at.pass - 1) * std::uint64_t(proven.free.clusters) + at.unitsDone, total, 1)) return true;
        result.cancelledPass = at.pass;
        return false;
    };
    result.passes = wipe::RunRawPasses(job, wipe::AccessThrough(*source, *session), ctx.stream, hooks);
    if (result.passes.status == wipe::RawPassResult::Failed) result.error = result.passes.error;
    // Each refused run is named by its cluster range, using the rounded-up cluster count.
    for (const auto& [i, why] : result.passes.refused) {
        const wipe::RawRun& r = job.runs[i];
        result.refused.push_back("clusters " + std::to_string(r.firstUnit) + "-" + std::to_string(r.firstUnit + clustersOf(r) - 1) +
                                 ": " + why);
    }
    for (const std::string& line : wipe::CompletedPassLines(result.passes, verify)) ctx.report.done(line);
    // Cached reads of the volume are dropped, since the clusters under them were just overwritten.
    volume.raw().InvalidateReadCache();
    return result;
}

// The plan written under its progress window, confined to its extents, the lock released (with
// its flush), and the command's summary: `aborted` and `wiped` head it, `counts` follow when above
// 0, then the clusters refused because the volume disagrees about them (each named in the report;
// the run then counts as failed).
void RunPlan(NtfsWriteContext& ctx, NtfsWriteLock& lock, const ops::ProgressSpec& window, const ClusterWipePlan& proven,
             const wipe::WipeMethodData& method, const char* aborted, const char* wiped,
             const std::vector<std::pair<const char*, std::int64_t>>& counts, WriteOutcome& out) {
    ui::UiPort& port = ctx.base.port;
    const std::string driveError = "Error writing to drive " + std::string(1, ctx.base.volume.DriveLetter()) + ":";
    RawResult r;
    {
        ops::ProgressScope progress(port, window);
        port.setProgressPosition(0);
        // When confining fails, nothing is written. The release below still runs, and its failure
        // sets the error only if none is set yet.
        if (!lock.confine(proven.writes)) r.error = driveError;
        else r = WriteClusters(ctx, progress, proven, method.method, method.verify);
        if (!lock.release() && r.error.empty()) r.error = driveError;
        // The progress window closes before the report and the summary are shown.
        progress.close();
    }
    if (ctx.recordsChanged) ctx.recordsChanged();
    if (!r.error.empty()) ctx.report.failed(r.error);
    const bool cancelled = r.passes.status == wipe::RawPassResult::Cancelled;
    const auto done = std::int64_t(r.passes.unitsWipedAndVerified());
    std::vector<std::string> lines;
    // The aborted heading and a blank line appear only on cancel or error; on cancel, the
    // cancelled-pass text goes between them.
    if (cancelled || !r.error.empty()) lines = {aborted, ""};
    if (cancelled) lines.insert(lines.begin() + 1, ops::CancelledPassText(r.cancelledPass, wipe::WipePassCount(method.method) + (method.verify ? 1 : 0)));
    lines.push_back(wiped + std::to_string(done));
    for (const auto& [text, n] : counts)
        if (n > 0) lines.push_back(text + std::to_string(n));
    const auto& conflicts = proven.free.conflicts;
    // Claim conflicts found while proving: each is reported, and the summary names the first one
    // and counts the rest (3 conflicts give "(and 2 more)").
    if (!conflicts.empty()) {
        for (const ClaimConflict& c : conflicts)
            ctx.report.refused("refused: " + ConflictText(ctx.base.model, c));
        lines.push_back("Refused, the drive disagrees with itself: " + ConflictText(ctx.base.model, conflicts.front()) +
                        (conflicts.size() > 1 ? " (and " + std::to_string(conflicts.size() - 1) + " more)" : ""));
    }
    if (!r.refused.empty()) {
        for (const std::string& why : r.refused)
            ctx.report.failed("refused: " + why);
        lines.push_back("Refused, the drive changed while it was wiped: " + r.refused.front() +
                        (r.refused.size() > 1 ? " (and " + std::to_string(r.refused.size() - 1) + " more)" : ""));
    }
    // The item count is capped at `INT32_MAX`.
    out.items = int(std::min<std::int64_t>(done, INT32_MAX));
    ops::FinishWriteCommand(port, ctx.report, out, r.error, lines, cancelled);
    // Conflicts or refused runs mark the command failed even when every write succeeded.
    out.failed = out.failed || !conflicts.empty() || !r.refused.empty();
}

// The byte extents of the proven clusters, each run with its reason.
std::shared_ptr<platform::WritePlan> ExtentsOf(const NtfsGeometry& g, const FreeClusters& free, const std::string& what) {
    // Each run becomes one extent of whole clusters, even where `lastBytes` shortens the last run.
    // Example: run (10, 3) at 4096 bytes per cluster gives offset 40960, length 12288, "free
    // cluster 10-12".
    auto plan = std::make_shared<platform::WritePlan>();
    const auto bpc = std::uint64_t(g.BytesPerCluster);
    for (const auto& [first, count] : free.runs)
        plan->add(std::uint64_t(first) * bpc, std::uint64_t(count) * bpc,
                  what + " " + std::to_string(first) + (count > 1 ? "-" + std::to_string(first + count - 1) : ""));
    return plan;
}

}  // namespace

bool ChooseMethodAndLock(NtfsWriteContext& ctx, wipe::WipeMethodData& method, std::optional<NtfsWriteLock>& lock,
                         WriteOutcome& out) {
    ui::UiPort& port = ctx.base.port;
    // Cancelling the method dialog returns false with `out` untouched. A refused lock sets
    // `lockRefused`, and `ran` is set only once the lock is held.
    if (!port.runDialog(wipe::kWipeMethodDialog, method)) return false;
    port.processEvents();
    lock.emplace(ctx.base.volume, port);
    if (!lock->held()) {
        out.lockRefused = true;
        return false;
    }
    out.ran = true;
    ctx.base.volume.ResetBitmapCache();
    return true;
}

std::int64_t CountUnownedClusters(const NtfsClaims& claims, std::int64_t first, std::int64_t count) {
    std::int64_t owned = 0;
    const std::int64_t end = first + count;
    // Counts against the file claims, not $Bitmap. The `break` relies on the claimed runs coming
    // in ascending order of first cluster. Example: range 100-199 and claimed run 150-249 overlap
    // by min(250, 200) - max(150, 100) = 50, leaving 50 unowned.
    for (const auto& [cfirst, ccount] : claims.map().claimedRuns()) {
        const auto a = std::int64_t(std::min<std::uint64_t>(cfirst, std::uint64_t(INT64_MAX)));
        // Both ends are clamped so that neither the start nor start plus count can pass
        // `INT64_MAX`.
        const std::int64_t b = a + std::int64_t(std::min<std::uint64_t>(ccount, std::uint64_t(INT64_MAX - a)));
        if (a >= end) break;
        owned += std::max<std::int64_t>(0, std::min(b, end) - std::max(a, first));
    }
    return count - owned;
}

ClusterWipePlan PlanUnusedClusterWipe(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t first, std::int64_t count,
                                      std::int64_t maxBytes) {
    ClusterWipePlan out;
    const NtfsGeometry& g = volume.geometry();
    const std::int64_t bpc = g.BytesPerCluster;
    std::int64_t limit = INT64_MAX;
    if (maxBytes > 0 && bpc > 0) {
        // The cluster limit is the byte limit rounded up to whole clusters, and `lastBytes` is the
        // remainder. Example: 10000 bytes at 4096 per cluster give a limit of 3 and `lastBytes`
        // 1808. A limit of 0 or less leaves the count unbounded.
        limit = maxBytes / bpc + (maxBytes % bpc != 0);
        out.lastBytes = std::uint32_t(maxBytes % bpc);
    }
    volume.ResetBitmapCache();
    out.free = FindFreeClusters(volume, claims, first, count, limit);
    // When fewer free clusters are found than the limit allows, the byte limit does not end inside
    // the last one, so that cluster is written whole.
    if (out.free.clusters < limit) out.lastBytes = 0;
    out.writes = ExtentsOf(g, out.free, "free cluster");
    return out;
}

ClusterWipePlan PlanAttributeWipe(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, const tdataattr& a) {
    ClusterWipePlan out;
    const NtfsGeometry& g = volume.geometry();
    volume.ResetBitmapCache();
    for (const DataRun& run : model.Runs(a)) {
        // Empty runs add nothing, and a negative LCN marks a sparse run, which is counted but
        // never written.
        if (run.Length <= 0) continue;
        // Sums that a damaged run list could carry past 2^63 stop at the largest count.
        if (run.Lcn < 0) {
            AddClusterCount(out.sparse, run.Length);
            continue;
        }
        // Clusters past the end of the volume count as allocated.
        const std::int64_t inside = run.Lcn >= g.TotalClusters ? 0 : std::min(run.Length, g.TotalClusters - run.Lcn);
        AddClusterCount(out.free.allocated, run.Length - inside);
        if (inside == 0) continue;
        FreeClusters part = FindFreeClusters(volume, claims, run.Lcn, inside);
        AddClusterCount(out.free.allocated, part.allocated);
        out.free.clusters += part.clusters;
        out.free.runs.insert(out.free.runs.end(), part.runs.begin(), part.runs.end());
        // Once conflicts have been collected, later runs add theirs only when the claims hold no
        // unknown runs.
        if (out.free.conflicts.empty() || claims.unknownRuns().empty())
            out.free.conflicts.insert(out.free.conflicts.end(), part.conflicts.begin(), part.conflicts.end());
    }
    // Runs of a damaged record may overlap: each cluster is written once, in order.
    std::sort(out.free.runs.begin(), out.free.runs.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& [f, n] : out.free.runs) {
        // Overlapping or touching runs join: (10, 5) then (12, 6) become (10, 8), and (10, 5) then
        // (15, 2) become (10, 7).
        if (!merged.empty() && f <= merged.back().first + merged.back().second)
            merged.back().second = std::max(merged.back().second, f + n - merged.back().first);
        else merged.emplace_back(f, n);
    }
    // The free count is recounted from the merged runs, so overlapping clusters are counted once.
    out.free.clusters = 0;
    for (const auto& [f, n] : merged) out.free.clusters += n;
    out.free.runs = std::move(merged);
    out.writes = ExtentsOf(g, out.free, "cluster of the deleted attribute:");
    return out;
}

WriteOutcome NtfsClusterWipe(NtfsWriteContext& ctx, std::int64_t presetFirst, bool entireDrive) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    const MftModel& model = ctx.base.model;
    if (RequireDrive(ctx.base)) return out;
    ui::ShowNtfsTip(port, ctx.base.settings, ui::NtfsTip::ClusterWipe);
    const NtfsGeometry& g = volume.geometry();
    // The range dialog of the cluster copy, search and print, with "Unallocated only" fixed. Like
    // theirs, its range starts as the map's current cluster alone: a preset reaching to the end of
    // the volume would wipe far more than the user looked at.
    ClusterRangeData range = NewClusterRange(ctx.base, "Unused Cluster Wipe: Select Range",
                                             std::clamp<std::int64_t>(presetFirst, 0, std::max<std::int64_t>(0, g.TotalClusters - 1)));
    range.include = RangeInclude::Unallocated;
    range.includeEnabled = false;
    if (entireDrive) range.setEntireDrive(true);
    if (!port.runDialog(kClusterRangeDialog, range)) return out;
    // The first cluster is clamped to the volume and the count to what remains after it, so the
    // range never passes the volume's end. A count of 0 gives U = 0 below.
    const std::int64_t F = std::clamp<std::int64_t>(range.firstCluster, 0, g.TotalClusters);
    const std::int64_t K = std::clamp<std::int64_t>(range.clusters, 0, g.TotalClusters - F);
    const std::int64_t B = range.maxBytesValue();
    const NtfsClaims claims(model, volume);
    // U counts the clusters that no file claims and is only shown in the method panel; the plan
    // built under the lock also consults $Bitmap and may write fewer.
    const std::int64_t U = CountUnownedClusters(claims, F, K);
    if (U == 0) {
        port.error("There are no unused clusters in the selected range.");
        return out;
    }
    wipe::WipeMethodData method;
    method.caption = "Wipe Unused Clusters?";
    method.panel = "Unused clusters in range: " + std::to_string(U) + "\n(clusters " + std::to_string(F) + " - " +
                   std::to_string(F + K - 1) + ")";
    std::optional<NtfsWriteLock> held;
    if (!ChooseMethodAndLock(ctx, method, held, out)) return out;
    NtfsWriteLock& lock = *held;
    // Proven again under the lock, with $Bitmap as the volume holds it now.
    const ClusterWipePlan proven = PlanUnusedClusterWipe(volume, claims, F, K, B);
    RunPlan(ctx, lock, {"Unused Cluster Wipe", ""}, proven, method, "Cluster wipe aborted.", "Unused clusters wiped: ",
            {{"Allocated clusters skipped: ", proven.free.allocated}}, out);
    return out;
}

WriteOutcome NtfsAttrWipe(NtfsWriteContext& ctx, std::int32_t record, std::int32_t position) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    const MftModel& model = ctx.base.model;
    if (RequireDrive(ctx.base)) return out;
    // A negative record selects no attribute.
    const tdataattr* a = record >= 0 ? model.Attr(record, position) : nullptr;
    if (!a) {
        port.error("No file attribute selected");
        return out;
    }
    const tmftrec& r = model.MftRecList()[std::size_t(record)];
    const auto names = model.Names(record);
    const std::string name = names.empty() ? std::string("<none>") : std::string(model.Name(names.front()));
    if (!r.Deleted) {
        port.error(name + " is not deleted. Use the File Wipe function to wipe existing files.");
        return out;
    }
    // An attribute with a value offset counts as resident and is refused.
    if (a->ValueOffset > 0) {
        port.error("Current attribute is resident in the MFT file record. Use the Purge function to wipe file records.");
        return out;
    }
    ui::ShowNtfsTip(port, ctx.base.settings, ui::NtfsTip::AttrWipe);
    // The panel shows only the first four characters of the attribute's title.
    const std::string type = model.Title(*a).substr(0, 4);
    wipe::WipeMethodData method;
    method.caption = "Wipe Selected File Attribute?";
    method.panel = name + " : " + type;
    std::optional<NtfsWriteLock> held;
    if (!ChooseMethodAndLock(ctx, method, held, out)) return out;
    NtfsWriteLock& lock = *held;
    // The claims are built here under the lock, while the unused-cluster wipe uses the claims
    // built before its method dialog.
    const ClusterWipePlan proven = PlanAttributeWipe(volume, model, NtfsClaims(model, volume), *a);
    RunPlan(ctx, lock, {"Attribute Wipe", name + " : " + type}, proven, method, "Attribute wipe aborted.",
            "Unallocated clusters wiped: ",
            {{"Allocated clusters skipped: ", proven.free.allocated}, {"Sparse clusters skipped: ", proven.sparse}}, out);
    return out;
}

}  // namespace tw::ntfs

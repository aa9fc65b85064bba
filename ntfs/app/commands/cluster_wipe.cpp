#include "ntfs/app/commands/ntfs_write.h"

#include "shared/ops/runner.h"
#include "shared/ui/user_tips.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace tw::ntfs {
namespace {

constexpr std::int64_t kRunBytes = 1 << 20;  // clusters written or read back in one transfer

// A transfer buffer on a page boundary: the volume source writes such runs past the system's
// cache.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t bytes)
        : size_(bytes), data_(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))) {
        if (!data_) throw std::bad_alloc();
    }
    ~PageBuffer() { std::free(data_); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

// Clusters to wipe, sorted, neighbours joined. `lastBytes` of the last cluster of the last span
// are wiped (a byte-limited wipe), the whole cluster otherwise.
struct Span {
    std::int64_t first = 0;
    std::int64_t count = 0;
};
struct WipePlan {
    std::vector<Span> spans;
    std::int64_t clusters = 0;
    std::uint32_t lastBytes = 0;  // 0: the last cluster is wiped whole
};

WipePlan SpansOf(const ClusterWipePlan& proven) {
    WipePlan plan;
    for (const auto& [first, count] : proven.free.runs) {
        if (!plan.spans.empty() && plan.spans.back().first + plan.spans.back().count == first) plan.spans.back().count += count;
        else plan.spans.push_back({first, count});
        plan.clusters += count;
    }
    plan.lastBytes = proven.lastBytes;
    return plan;
}

struct RawResult {
    std::int64_t wiped = 0;  // clusters of the plan written by every pass (and verified)
    std::string error;
    bool cancelled = false;
    int cancelledPass = 0, passes = 0;  // the pass the user cancelled in, of so many
};

// Writes the plan with every pass of the method, pass after pass (each pass on the medium before
// the next begins), and with `verify` reads the final pass back and compares it. Neighbouring
// clusters go out together.
RawResult WriteClusters(NtfsWriteContext& ctx, NtfsWriteLock& lock, ops::ProgressScope& progress, const WipePlan& plan,
                        int method, bool verify) {
    RawResult result;
    NtfsVolume& volume = ctx.base.volume;
    const NtfsGeometry& g = volume.geometry();
    const char letter = g.DriveLetter;
    const std::size_t bpc = std::size_t(g.BytesPerCluster);
    const std::int64_t spc = g.SectorsPerCluster;
    const int writePasses = wipe::WipePassCount(method);
    const int passes = writePasses + (verify ? 1 : 0);
    result.passes = passes;
    const std::int64_t maxRun = std::max<std::int64_t>(1, kRunBytes / std::int64_t(bpc));
    PageBuffer run(std::size_t(maxRun) * bpc), back(run.size());
    std::vector<std::uint8_t> unit(bpc);
    // A partly wiped last cluster keeps its other bytes: they are read once and written back.
    std::vector<std::uint8_t> lastOriginal;
    std::int64_t lastCluster = -1;
    if (plan.lastBytes && !plan.spans.empty()) {
        lastCluster = plan.spans.back().first + plan.spans.back().count - 1;
        lastOriginal.resize(bpc);
        if (!volume.raw().ReadSectors(letter, lastCluster * spc, std::uint32_t(spc), lastOriginal.data())) {
            result.error = "Error writing to cluster " + std::to_string(lastCluster);
            return result;
        }
    }
    const std::uint64_t total = std::uint64_t(plan.clusters) * std::uint64_t(passes);
    for (int p = 1; p <= passes && result.error.empty() && !result.cancelled; ++p) {
        const bool verifying = verify && p == passes;
        if (verify && p == writePasses) ctx.stream.SaveWipeState();
        if (verifying) {
            ctx.stream.RestoreWipeState();
            // Compare with what the medium holds, not with pages of this process.
            if (platform::VolumeSource* src = volume.raw().source(letter)) src->dropCache();
        }
        wipe::PassUnits units(ctx.stream, method, p, bpc);
        std::int64_t done = 0;
        result.wiped = 0;
        for (const Span& s : plan.spans) {
            for (std::int64_t at = s.first; at < s.first + s.count && result.error.empty();) {
                const std::int64_t n = std::min(maxRun, s.first + s.count - at);
                progress.text("Cluster " + std::to_string(at));
                if (!progress.step(std::uint64_t(p - 1) * std::uint64_t(plan.clusters) + std::uint64_t(done), total, 1)) {
                    result.cancelled = true;
                    result.cancelledPass = p;
                    return result;
                }
                for (std::int64_t k = 0; k < n; ++k) {
                    std::uint8_t* dst = run.data() + std::size_t(k) * bpc;
                    if (at + k == lastCluster) {
                        units.take(unit);
                        std::memcpy(dst, lastOriginal.data(), bpc);
                        std::memcpy(dst, unit.data(), plan.lastBytes);
                    } else {
                        units.take(std::span<std::uint8_t>(dst, bpc));
                    }
                }
                if (!verifying) {
                    // The volume may have changed since the plan was proven: $Bitmap is read again.
                    if (const auto used = FirstUsedNow(volume, at, n)) {
                        result.error = "Cluster " + std::to_string(*used) + " is in use now: the drive changed while it was wiped";
                        break;
                    }
                    if (!volume.raw().WriteSectors(letter, at * spc, std::uint32_t(n * spc), run.data())) {
                        result.error = "Error writing to cluster " + std::to_string(at);
                        break;
                    }
                } else {
                    const bool read = volume.raw().ReadSectors(letter, at * spc, std::uint32_t(n * spc), back.data());
                    for (std::int64_t k = 0; k < n; ++k) {
                        const std::size_t off = std::size_t(k) * bpc;
                        const std::size_t len = at + k == lastCluster ? plan.lastBytes : bpc;
                        if (!read || std::memcmp(run.data() + off, back.data() + off, len) != 0) {
                            result.error = "Error verifying wipe for cluster " + std::to_string(at + k);
                            break;
                        }
                    }
                }
                done += n;
                result.wiped += n;
                at += n;
            }
            if (!result.error.empty()) break;
        }
        // Every pass reaches the medium before the next one starts.
        if (!verifying && result.error.empty() && !lock.flush())
            result.error = "Error writing to drive " + std::string(1, letter) + ":";
        if (ctx.report && result.error.empty())
            ctx.report->done("pass " + std::to_string(p) + " of " + std::to_string(passes) + ": " +
                             std::to_string(result.wiped) + (verifying ? " clusters verified" : " clusters written"));
    }
    if (!result.error.empty()) result.wiped = 0;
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
    const WipePlan plan = SpansOf(proven);
    RawResult r;
    {
        ops::ProgressScope progress(port, window);
        port.setProgressPosition(0);
        if (!lock.confine(proven.writes)) r.error = "Error writing to drive " + std::string(1, ctx.base.volume.DriveLetter()) + ":";
        else r = WriteClusters(ctx, lock, progress, plan, method.method, method.verify);
        if (!lock.release() && r.error.empty())
            r.error = "Error writing to drive " + std::string(1, ctx.base.volume.DriveLetter()) + ":";
        progress.close();
    }
    if (ctx.recordsChanged) ctx.recordsChanged();
    if (!r.error.empty() && ctx.report) ctx.report->failed(r.error);
    std::vector<std::string> lines;
    if (r.cancelled || !r.error.empty()) lines = {aborted, ""};
    if (r.cancelled) lines.insert(lines.begin() + 1, ops::CancelledPassText(r.cancelledPass, r.passes));
    lines.push_back(wiped + std::to_string(r.wiped));
    for (const auto& [text, n] : counts)
        if (n > 0) lines.push_back(text + std::to_string(n));
    const auto& conflicts = proven.free.conflicts;
    if (!conflicts.empty()) {
        for (const ClaimConflict& c : conflicts)
            if (ctx.report) ctx.report->refused("refused: " + ConflictText(ctx.base.model, c));
        lines.push_back("Refused, the drive disagrees with itself: " + ConflictText(ctx.base.model, conflicts.front()) +
                        (conflicts.size() > 1 ? " (and " + std::to_string(conflicts.size() - 1) + " more)" : ""));
    }
    out.items = int(std::min<std::int64_t>(r.wiped, INT32_MAX));
    ops::FinishWriteCommand(port, ctx.report, out, r.error, lines, r.cancelled);
    out.failed = out.failed || !conflicts.empty();
}

// The byte extents of the proven clusters, each run with its reason.
std::shared_ptr<platform::WritePlan> ExtentsOf(const NtfsGeometry& g, const FreeClusters& free, const std::string& what) {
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
    for (const auto& [cfirst, ccount] : claims.map().claimedRuns()) {
        const auto a = std::int64_t(std::min<std::uint64_t>(cfirst, std::uint64_t(INT64_MAX)));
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
        limit = maxBytes / bpc + (maxBytes % bpc != 0);
        out.lastBytes = std::uint32_t(maxBytes % bpc);
    }
    volume.ResetBitmapCache();
    out.free = FindFreeClusters(volume, claims, first, count, limit);
    if (out.free.clusters < limit) out.lastBytes = 0;
    out.writes = ExtentsOf(g, out.free, "free cluster");
    return out;
}

ClusterWipePlan PlanAttributeWipe(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, const tdataattr& a) {
    ClusterWipePlan out;
    const NtfsGeometry& g = volume.geometry();
    volume.ResetBitmapCache();
    for (const DataRun& run : model.Runs(a)) {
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
        if (out.free.conflicts.empty() || claims.unknownRuns().empty())
            out.free.conflicts.insert(out.free.conflicts.end(), part.conflicts.begin(), part.conflicts.end());
    }
    // Runs of a damaged record may overlap: each cluster is written once, in order.
    std::sort(out.free.runs.begin(), out.free.runs.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& [f, n] : out.free.runs) {
        if (!merged.empty() && f <= merged.back().first + merged.back().second)
            merged.back().second = std::max(merged.back().second, f + n - merged.back().first);
        else merged.emplace_back(f, n);
    }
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
    const std::int64_t F = std::clamp<std::int64_t>(range.firstCluster, 0, g.TotalClusters);
    const std::int64_t K = std::clamp<std::int64_t>(range.clusters, 0, g.TotalClusters - F);
    const std::int64_t B = range.maxBytesValue();
    const NtfsClaims claims(model);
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
    if (a->ValueOffset > 0) {
        port.error("Current attribute is resident in the MFT file record. Use the Purge function to wipe file records.");
        return out;
    }
    ui::ShowNtfsTip(port, ctx.base.settings, ui::NtfsTip::AttrWipe);
    const std::string type = model.Title(*a).substr(0, 4);
    wipe::WipeMethodData method;
    method.caption = "Wipe Selected File Attribute?";
    method.panel = name + " : " + type;
    std::optional<NtfsWriteLock> held;
    if (!ChooseMethodAndLock(ctx, method, held, out)) return out;
    NtfsWriteLock& lock = *held;
    const ClusterWipePlan proven = PlanAttributeWipe(volume, model, NtfsClaims(model), *a);
    RunPlan(ctx, lock, {"Attribute Wipe", name + " : " + type}, proven, method, "Attribute wipe aborted.",
            "Unallocated clusters wiped: ",
            {{"Allocated clusters skipped: ", proven.free.allocated}, {"Sparse clusters skipped: ", proven.sparse}}, out);
    return out;
}

}  // namespace tw::ntfs

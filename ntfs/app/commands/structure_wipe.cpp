/*
 * Plans and runs two raw wipes of NTFS structures: the slack of MFT file records together with
 * records not in use, and the slack of folder indexes (index roots and index allocation nodes).
 * Each planner reads the structures from the medium and asks the Plan*Slack helpers for a window
 * of bytes to overwrite. Every structure becomes a SlackItem in the plan, a refusal with a reason,
 * or a skip count, and every place to be written goes into a shared WritePlan. The commands take
 * the write lock first and plan under it. RunStructurePlan then confines the lock to that
 * WritePlan, runs the passes with a check that rereads each structure just before it is written,
 * releases the lock and reports the result.
 */
#include "ntfs/app/commands/structure_wipe.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/data_runs.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <optional>

namespace tw::ntfs {
namespace {

// Record numbers below this that are not in use are skipped by the MFT slack plan.
constexpr std::int64_t kReservedRecords = 24;
// FolderText shows this record as the root folder.
constexpr std::int64_t kRootRecord = 5;
// Far above what a folder's attribute list or index bitmap holds on any volume.
constexpr std::int64_t kMaxAttributeList = 1 << 20;

// Text used when confining, releasing or flushing the write lock fails.
std::string DriveError(char letter) { return "Error writing to drive " + std::string(1, letter) + ":"; }

// The places an item's bytes lie in, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> PlacesOf(const SlackItem& item) {
    // A structure split across places (an index node that spans two runs) carries extents;
    // otherwise it is one place at offset, as long as original.
    if (!item.extents.empty()) return item.extents;
    return {{item.offset, item.original.size()}};
}

// Reads the bytes of an item's places into `into` (sized to the item).
bool ReadPlaces(platform::VolumeSource* src, const SlackItem& item, tbytearray& into) {
    // Places are read one after another into consecutive parts of `into`. A missing source, a
    // place that would overrun `into`, or a failed read returns false, and success also requires
    // the places to fill `into` exactly, e.g. 3072 plus 1024 bytes for a 4096-byte node.
    std::size_t done = 0;
    for (const auto& [at, length] : PlacesOf(item)) {
        if (!src || done + length > into.size() || !src->read(at, into.data() + done, std::size_t(length))) return false;
        done += std::size_t(length);
    }
    return done == into.size();
}

// Adds a planned structure, each of its places.
void AddItem(StructureWipePlan& plan, SlackItem item) {
    // windowBytes adds up the bytes to be overwritten, and unitBytes grows to the largest
    // structure, which becomes the pass engine's unit size.
    plan.windowBytes += item.shape.to - item.shape.from;
    plan.unitBytes = std::max(plan.unitBytes, std::uint32_t(item.original.size()));
    // Each place is registered with its reason, so lock.confine later allows writes only there.
    for (const auto& [at, length] : PlacesOf(item)) plan.writes->add(at, length, item.reason);
    plan.items.push_back(std::move(item));
}

// A planned structure into the plan, refused or left alone as its shape says.
void TakeItem(StructureWipePlan& plan, SlackItem item) {
    // A problem refuses the item; a skip note or an empty window (from >= to) only counts it as
    // skipped; anything else is planned.
    if (!item.shape.problem.empty()) plan.refused.push_back(item.shape.problem);
    else if (!item.shape.skipped.empty() || item.shape.from >= item.shape.to) ++plan.skipped;
    else AddItem(plan, std::move(item));
}

// The engine's access to the loaded drive: sector-aligned writes through its write session, reads
// back from the medium.
wipe::RawVolumeAccess DriveAccess(NtfsVolume& volume, NtfsWriteLock& lock) {
    // The lambdas hold the volume and lock by reference, so both must outlive the passes.
    const char letter = volume.DriveLetter();
    const auto bps = std::uint64_t(volume.geometry().BytesPerSector);
    wipe::RawVolumeAccess a;
    a.write = [&volume, letter, bps](std::uint64_t at, std::span<const std::uint8_t> data) {
        // Writes must start and end on sector boundaries: with 512-byte sectors, 1024 bytes at
        // 1024 go to sectors 2 and 3, while a write at 1000 is rejected.
        if (bps == 0 || at % bps || data.size() % bps) return false;
        return volume.raw().WriteSectors(letter, std::int64_t(at / bps), std::uint32_t(data.size() / bps), data.data());
    };
    a.flush = [&lock] { return lock.flush(); };
    // The source is looked up for every read, and a missing source fails the read.
    a.readFromMedium = [&volume, letter](std::uint64_t at, std::span<std::uint8_t> into) {
        platform::VolumeSource* src = volume.raw().source(letter);
        return src && src->readFromMedium(at, into.data(), into.size());
    };
    return a;
}

// Whether the structure on the volume is still what was planned: its bytes outside the window as
// they were, or as an earlier pass left them.
std::string CheckItem(NtfsVolume& volume, const SlackItem& item) {
    // Returns an empty string when the structure may still be written, otherwise the reason it is
    // refused.
    const auto bps = std::uint32_t(volume.geometry().BytesPerSector);
    tbytearray now(item.original.size());
    platform::VolumeSource* src = volume.raw().source(volume.DriveLetter());
    const RecordSlack& s = item.shape;
    if (!ReadPlaces(src, item, now)) return item.reason + " cannot be read";
    // The bytes outside the window are accepted when they match either the shape's image or the
    // original, so a structure already written by an earlier pass still passes the check.
    if (SameOutsideWindow(now, s.image, s.us, bps, s.from, s.to) || SameOutsideWindow(now, item.original, s.us, bps, s.from, s.to))
        return {};
    return item.reason + " changed since it was read";
}

// The plan written with every pass of the method under its progress window, the lock released
// (with its flush), and the command's summary.
void RunStructurePlan(NtfsWriteContext& ctx, NtfsWriteLock& lock, const StructureWipePlan& plan,
                      const wipe::WipeMethodData& method, const ops::ProgressSpec& window, const std::string& unitText,
                      const std::string& aborted, const std::string& wipedText, WriteOutcome& out) {
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    wipe::RawPassJob job;
    job.unitBytes = plan.unitBytes;
    job.method = method.method;
    job.verify = method.verify;
    job.writeFailedText = "Error writing to " + unitText + " ";
    job.verifyFailedText = "Error verifying " + unitText + " ";
    job.flushFailedText = DriveError(volume.DriveLetter());
    const auto bps = std::uint32_t(volume.geometry().BytesPerSector);
    // Each planned item becomes one run of the pass engine, in plan order, so run index i matches
    // plan.items[i] in the check hook.
    for (const SlackItem& item : plan.items) {
        wipe::RawRun run;
        run.offset = item.offset;
        run.bytes = item.original.size();
        // The first `from` bytes of the planned image are the part of the structure kept in front
        // of the window.
        run.kept.assign(item.shape.image.begin(), item.shape.image.begin() + std::ptrdiff_t(item.shape.from));
        run.firstUnit = item.unit;
        run.reason = item.reason;
        // Pieces are set only for a structure that lies in more than one place.
        if (item.extents.size() > 1) run.pieces = item.extents;
        const RecordSlack* s = &item.shape;
        // The shape callback points into plan.items, which stays alive for the whole call because
        // plan is held by reference.
        run.shape = [s, bps](std::span<std::uint8_t> block) { ShapeWindow(block, s->image, s->us, bps, s->from, s->to); };
        job.runs.push_back(std::move(run));
    }
    wipe::RawPassResult r;
    std::string error;
    {
        ops::ProgressScope progress(port, window);
        port.setProgressPosition(0);
        // Writing outside the planned places is blocked before any pass starts; if confinement
        // fails, no pass runs and only the error is reported.
        if (!lock.confine(plan.writes)) {
            error = DriveError(volume.DriveLetter());
        } else {
            wipe::RawPassHooks hooks;
            hooks.check = [&](std::size_t i, const wipe::RawRun&) { return CheckItem(volume, plan.items[i]); };
            // The progress total counts each run once per pass plus once for a verify pass: 10
            // runs, 3 passes and verify give 40 steps, and pass 2 with 4 units done is at step 14.
            const std::uint64_t total = std::uint64_t(job.runs.size()) * std::uint64_t(wipe::WipePassCount(job.method) + job.verify);
            hooks.progress = [&](const wipe::RawPassProgress& p) {
                progress.text(unitText + " " + std::to_string(p.unit));
                return progress.step(std::uint64_t(p.pass - 1) * job.runs.size() + p.unitsDone, total, 16);
            };
            // A plan with nothing in it (folders whose index fits in their records) writes nothing; its
            // unit is unknown, which the pass engine would take for a volume it cannot wipe.
            if (!job.runs.empty()) r = wipe::RunRawPasses(job, DriveAccess(volume, lock), ctx.stream, hooks);
            // Only a failed status turns into an error here; cancellation is read from r.status
            // after the progress window closes.
            if (r.status == wipe::RawPassResult::Failed) error = r.error;
        }
        // The lock is released even after a failure, and a failed release is reported only when
        // nothing failed before it.
        if (!lock.release() && error.empty()) error = DriveError(volume.DriveLetter());
        progress.close();
    }
    // The read cache is dropped so later reads see the bytes just written.
    volume.raw().InvalidateReadCache();
    if (ctx.recordsChanged) ctx.recordsChanged();
    const bool cancelled = r.status == wipe::RawPassResult::Cancelled;
    std::vector<std::string> refused = plan.refused;
    // Refusals from planning and from the check before each write are reported together.
    for (const auto& [run, why] : r.refused) refused.push_back(why);
    for (const std::string& why : refused)
        ctx.report.failed("refused: " + why);
    if (!error.empty()) ctx.report.failed(error);
    std::vector<std::string> lines;
    // On cancel or error the lines become the aborted text, the cancel text when cancelled, then a
    // blank line, followed by the wiped count.
    if (cancelled || !error.empty()) lines = {aborted, ""};
    if (cancelled) lines.insert(lines.begin() + 1, ops::CancelledPassText(int(r.unitsPerPass.size()), r.passes + job.verify));
    // Any error reports 0 wiped, whatever the passes reached.
    const std::uint64_t wiped = error.empty() ? r.unitsWiped() : 0;
    lines.push_back(wipedText + std::to_string(wiped));
    if (!refused.empty())
        lines.push_back("Refused: " + refused.front() +
                        (refused.size() > 1 ? " (and " + std::to_string(refused.size() - 1) + " more)" : ""));
    // The unit count is clamped to what an int can hold.
    out.items = int(std::min<std::uint64_t>(wiped, INT32_MAX));
    ops::FinishWriteCommand(port, ctx.report, out, error, lines, cancelled);
    // Any refusal marks the command failed even when everything else was written.
    out.failed = out.failed || !refused.empty();
}

}  // namespace

StructureWipePlan PlanMftSlackWipe(NtfsVolume& volume, const MftModel& model) {
    StructureWipePlan plan;
    plan.writes = std::make_shared<platform::WritePlan>();
    const NtfsGeometry& g = volume.geometry();
    const auto bps = std::uint32_t(g.BytesPerSector);
    // The cache is dropped so the plan is made from the records as the medium holds them now.
    volume.raw().InvalidateReadCache();
    const tbytearray bitmap = ReadMftBitmap(volume, g.MftRecordCount);
    if (bitmap.empty()) {
        plan.failure = "$MFT's bitmap cannot be read";
        return plan;
    }
    const NtfsClaims claims(model);
    // Only records covered by the bitmap are planned: 1000 records with a 100-byte bitmap plan 800
    // and count 200 as skipped.
    const std::int64_t count = std::min<std::int64_t>(g.MftRecordCount, std::int64_t(bitmap.size()) * 8);
    plan.skipped += g.MftRecordCount - count;
    // Record numbers below MirroredRecords(g) are neither planned nor counted.
    for (std::int64_t n = MirroredRecords(g); n < count; ++n) {
        const std::string name = "record " + std::to_string(n);
        RecordPlace place = PlaceMftRecord(volume, claims, n);
        if (!place.problem.empty()) {
            plan.refused.push_back(name + ": " + place.problem);
            continue;
        }
        // A record split across two runs of $MFT is refused instead of being written in pieces.
        if (place.extents.size() != 1) {
            plan.refused.push_back(name + " straddles two runs of $MFT");
            continue;
        }
        SlackItem item;
        item.offset = place.extents.front().first;
        item.original.resize(std::size_t(place.extents.front().second));
        platform::VolumeSource* src = volume.raw().source(g.DriveLetter);
        if (!src || !src->read(item.offset, item.original.data(), item.original.size())) {
            plan.refused.push_back(name + " cannot be read");
            continue;
        }
        // Record n is in use when bit n%8 of bitmap byte n/8 is set: record 13 is bit 5 of byte 1.
        const bool inUse = (bitmap[std::size_t(n / 8)] >> (n % 8)) & 1;
        // The records below 24 are kept for the file system's own files: those not in use stay as
        // the format left them.
        if (!inUse && n < kReservedRecords) {
            ++plan.skipped;
            continue;
        }
        // The shape is planned from the raw bytes as read, and the record number is the item's
        // unit.
        item.shape = PlanRecordSlack(item.original, bps, inUse, n);
        item.unit = n;
        item.reason = (inUse ? "slack of MFT record " : "MFT record not in use ") + std::to_string(n);
        TakeItem(plan, std::move(item));
    }
    return plan;
}

std::string FolderText(const MftModel& model, std::int64_t record) {
    // The root record always gives this text, whatever the drive letter.
    if (record == kRootRecord) return "C:\\";
    // The first name of the record that has a path gives the folder's full name; an out-of-range
    // record or one with no such name falls back to its number.
    if (record >= 0 && std::size_t(record) < model.MftRecList().size())
        for (const tfileinfo& e : model.Names(std::int32_t(record)))
            if (e.hasPath) return FullName(model, e);
    return "folder record " + std::to_string(record);
}

namespace {

// A folder's file record as it lies on the volume, raw, or why it cannot be had.
struct PlacedRecord {
    // Byte offset of the record on the volume.
    std::uint64_t offset = 0;
    tbytearray raw;
    std::string problem;
};
// Applies the same checks as the MFT plan: a placement problem, a record split across runs, or a
// failed read each set `problem`.
PlacedRecord ReadPlacedRecord(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t n) {
    PlacedRecord out;
    RecordPlace place = PlaceMftRecord(volume, claims, n);
    platform::VolumeSource* src = volume.raw().source(volume.DriveLetter());
    if (!place.problem.empty()) out.problem = place.problem;
    else if (place.extents.size() != 1) out.problem = "record " + std::to_string(n) + " straddles two runs of $MFT";
    else {
        out.offset = place.extents.front().first;
        out.raw.resize(std::size_t(place.extents.front().second));
        if (!src || !src->read(out.offset, out.raw.data(), out.raw.size())) out.problem = "record " + std::to_string(n) + " cannot be read";
    }
    return out;
}

// The index nodes of one folder into the plan.
void PlanFolder(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, std::int64_t n, StructureWipePlan& plan) {
    const NtfsGeometry& g = volume.geometry();
    const auto bps = std::uint32_t(g.BytesPerSector);
    const std::string folder = FolderText(model, n);
    PlacedRecord rec = ReadPlacedRecord(volume, claims, n);
    if (!rec.problem.empty()) {
        plan.refused.push_back(folder + ": " + rec.problem);
        return;
    }
    // The folder's index may lie partly in extension records that its attribute list names.
    std::vector<std::pair<std::int64_t, PlacedRecord>> records;
    records.emplace_back(n, std::move(rec));
    {
        // Fixups are applied to a copy for parsing; the raw bytes stay as read, because they are
        // the item's original.
        tbytearray fixed = records.front().second.raw;
        ApplyFixups(fixed.data(), fixed.size(), bps);
        tbytearray list;
        bool unreadable = false;
        WalkAttributes(fixed.data(), fixed.size(), [&](const AttributeView& a) {
            // Once `list` holds bytes, any further attribute list attribute is ignored.
            if (a.type != layout::attr::kAttributeList || !list.empty()) return;
            if (!a.nonResident) {
                if (a.value) list.assign(a.value, a.value + a.valueAvail);
                return;
            }
            tclusterruns listRuns;
            if (a.pairs) DecodeDataRuns(a.pairs, a.pairsLen, listRuns);
            std::vector<std::int64_t> bad;
            // The read size is clamped to 0 to 1 MiB, so a damaged size field cannot drive a huge
            // read.
            const auto size = std::uint64_t(std::clamp<std::int64_t>(a.dataSize, 0, kMaxAttributeList));
            volume.ReadRunData(listRuns, list, size, &bad);
            // Any bad cluster or a short read refuses the whole folder.
            unreadable = !bad.empty() || list.size() < size;
            list.resize(std::min<std::size_t>(list.size(), size));
        });
        if (unreadable) {
            plan.refused.push_back(folder + ": its attribute list cannot be read");
            return;
        }
        std::vector<std::int64_t> named;
        // Collects each record named in the list other than the folder's own, once each, in the
        // order they appear.
        WalkAttributeList(list.data(), list.size(), [&](std::uint32_t, std::uint64_t ref) {
            const auto m = std::int64_t(ref);
            if (m != n && std::find(named.begin(), named.end(), m) == named.end()) named.push_back(m);
        });
        for (const std::int64_t m : named) {
            PlacedRecord ext = ReadPlacedRecord(volume, claims, m);
            if (ext.problem.empty()) {
                tbytearray fx = ext.raw;
                ApplyFixups(fx.data(), fx.size(), bps);
                namespace r = layout::record;
                // An extension record counts as the folder's own only when its base reference,
                // masked to the record number, is n and its in-use flag is set.
                const bool ours = std::int64_t(layout::le64(fx.data(), fx.size(), r::kBaseRecord) & layout::kRecordNumberMask) == n &&
                                  (layout::le16(fx.data(), fx.size(), r::kFlags) & r::kFlagInUse);
                if (!ours) ext.problem = "its extension record " + std::to_string(m) + " is not in use as its own";
            }
            if (!ext.problem.empty()) {
                plan.refused.push_back(folder + ": " + ext.problem);
                // One bad extension record refuses the whole folder, so none of its index is
                // planned.
                return;
            }
            records.emplace_back(m, std::move(ext));
        }
    }
    std::uint32_t blockBytes = 0;
    // The index allocation's pieces by their first VCN: a large index keeps its runs in several
    // attribute records, each in an extension record.
    std::vector<std::pair<std::int64_t, tclusterruns>> allocation;
    std::int64_t dataSize = 0;
    tbytearray bits;
    // Every record of the folder is searched for its root, allocation pieces and bitmap before any
    // node is planned.
    for (auto& [m, placed] : records) {
        tbytearray fixed = placed.raw;
        ApplyFixups(fixed.data(), fixed.size(), bps);
        bool hasRoot = false;
        WalkAttributes(fixed.data(), fixed.size(), [&](const AttributeView& a) {
            if (!IsFolderIndex(a)) return;
            if (a.type == 0x90 && a.value && a.valueAvail >= 16) {
                // The index node size is the 32-bit value at byte 8 of the index root's value.
                blockBytes = layout::le32(a.value, a.valueAvail, 8);
                hasRoot = true;
            }
            if (a.type == 0xA0 && a.nonResident && a.pairs) {
                allocation.emplace_back(a.lowestVcn, tclusterruns{});
                DecodeDataRuns(a.pairs, a.pairsLen, allocation.back().second);
                // The size of the whole allocation comes from the piece that starts at VCN 0.
                if (a.lowestVcn == 0) dataSize = a.dataSize;
            }
            if (a.type == 0xB0) {
                // The bitmap seen last is used. A short nonresident read is cut to the bytes read,
                // and nodes past its end then count as not in use.
                if (!a.nonResident && a.value) bits.assign(a.value, a.value + a.valueAvail);
                else if (a.nonResident && a.pairs) {
                    tclusterruns bitmapRuns;
                    DecodeDataRuns(a.pairs, a.pairsLen, bitmapRuns);
                    const auto size = std::uint64_t(std::clamp<std::int64_t>(a.dataSize, 0, kMaxAttributeList));
                    volume.ReadRunData(bitmapRuns, bits, size);
                    bits.resize(std::min<std::size_t>(bits.size(), size));
                }
            }
        });
        if (!hasRoot) continue;
        // The root's slack is planned on the record's raw bytes; a root problem refuses the
        // folder, while a skip only counts it.
        RecordSlack root = PlanIndexRootSlack(placed.raw, bps, folder);
        if (!root.problem.empty()) {
            plan.refused.push_back(root.problem);
            return;
        }
        if (!root.skipped.empty()) {
            ++plan.skipped;
            continue;
        }
        // The item's unit is the record number that holds the root.
        SlackItem item{placed.offset, placed.raw, std::move(root), m, "index root of " + folder, {}};
        AddItem(plan, std::move(item));
    }
    if (allocation.empty()) return;
    // The pieces must follow each other, each beginning where the ones before it end.
    std::sort(allocation.begin(), allocation.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tclusterruns runs;
    std::int64_t vcns = 0;
    for (const auto& [lowest, pieceRuns] : allocation) {
        if (lowest != vcns) {
            plan.refused.push_back(folder + ": the pieces of its index allocation do not follow each other");
            return;
        }
        for (const DataRun& r : pieceRuns) {
            // Runs of nonpositive length or that start past the volume refuse the folder; sparse
            // runs (negative Lcn) pass here and are refused node by node below.
            if (r.Length <= 0 || r.Length > g.TotalClusters || (r.Lcn >= 0 && r.Lcn >= g.TotalClusters)) {
                plan.refused.push_back(folder + ": its index allocation has a run outside the volume");
                return;
            }
            runs.push_back(r);
            vcns += r.Length;
            if (vcns > g.TotalClusters) {
                plan.refused.push_back(folder + ": its index allocation is larger than the volume");
                return;
            }
        }
    }
    const auto bpc = std::uint64_t(g.BytesPerCluster);
    // The node size must be a whole number of sectors from one sector up to 64 KiB. Index roots
    // already added stay in the plan when this refuses the allocation.
    if (blockBytes < bps || blockBytes % bps != 0 || blockBytes > (1u << 16) || dataSize <= 0) {
        plan.refused.push_back(folder + ": its index root gives no index node size");
        return;
    }
    platform::VolumeSource* src = volume.raw().source(g.DriveLetter);
    // Only whole nodes are planned: a dataSize of 16384 with 4096-byte nodes gives nodes 0 to 3.
    const auto nodes = std::uint64_t(dataSize) / blockBytes;
    for (std::uint64_t k = 0; k < nodes; ++k) {
        const std::string name = "index node " + std::to_string(k) + " of " + folder;
        const std::uint64_t at = k * blockBytes;
        // The places that hold the node: one run, or the end of one and the start of the next.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
        std::uint64_t vcn = 0, found = 0;
        bool sparse = false;
        for (const DataRun& r : runs) {
            // Runs are walked in VCN order to find the bytes of the node at offset `at`. With
            // 2048-byte clusters, node 1 of 4096 bytes skips a first run of 2 clusters and lies in
            // bytes 0 to 4096 of a second run at LCN 100, so it is at byte 204800.
            const std::uint64_t start = vcn * bpc, end = (vcn + std::uint64_t(r.Length)) * bpc;
            vcn += std::uint64_t(r.Length);
            if (end <= at) continue;
            if (start >= at + blockBytes) break;
            if (r.Lcn < 0) {
                sparse = true;
                break;
            }
            const std::uint64_t from = std::max(at, start), to = std::min<std::uint64_t>(at + blockBytes, end);
            const std::uint64_t where = std::uint64_t(r.Lcn) * bpc + (from - start);
            // A place that continues the previous one on disk is merged with it, so a node split
            // only across runs that lie next to each other stays one place.
            if (!places.empty() && places.back().first + places.back().second == where) places.back().second += to - from;
            else places.emplace_back(where, to - from);
            found += to - from;
        }
        // A node that touches a sparse run, or that the runs do not fully cover, is refused.
        if (sparse || found != blockBytes) {
            plan.refused.push_back(name + " does not lie in the runs of the folder's index");
            continue;
        }
        std::string problem;
        for (const auto& [where, length] : places) {
            const auto lcn = std::int64_t(where / bpc);
            // Places are widened to whole clusters for the ownership check: 4096 bytes at 204800
            // with 2048-byte clusters give LCN 100 and 2 clusters.
            const std::int64_t clusters = std::int64_t((where + length + bpc - 1) / bpc) - lcn;
            if (lcn + clusters > g.TotalClusters) problem = name + " lies past the end of the volume";
            else if (const auto conflict = CheckOwnClusters(volume, claims, std::int32_t(n), lcn, clusters))
                problem = name + ": " + ConflictText(model, *conflict);
            if (!problem.empty()) break;
        }
        if (!problem.empty()) {
            plan.refused.push_back(problem);
            continue;
        }
        SlackItem item;
        item.offset = places.front().first;
        if (places.size() > 1) item.extents = places;
        item.original.resize(blockBytes);
        if (!ReadPlaces(src, item, item.original)) {
            plan.refused.push_back(name + " cannot be read");
            continue;
        }
        // The node's unit is the cluster of its first place.
        const std::int64_t lcn = std::int64_t(item.offset / bpc);
        // Node k is in use when bit k of the index bitmap is set; nodes past the bitmap's end
        // count as not in use.
        const bool inUse = k / 8 < bits.size() && ((bits[std::size_t(k / 8)] >> (k % 8)) & 1);
        item.shape = PlanIndexNodeSlack(item.original, bps, inUse, name);
        item.unit = lcn;
        item.reason = (inUse ? "slack of " : "unused ") + name;
        TakeItem(plan, std::move(item));
    }
}

}  // namespace

StructureWipePlan PlanIndexSlackWipe(NtfsVolume& volume, const MftModel& model, const std::vector<std::int64_t>& folders) {
    StructureWipePlan plan;
    plan.writes = std::make_shared<platform::WritePlan>();
    volume.raw().InvalidateReadCache();
    // The bitmap cache is reset as well as the read cache, so the ownership checks use the
    // clusters as they are now.
    volume.ResetBitmapCache();
    const NtfsClaims claims(model);
    std::vector<std::int64_t> chosen = folders;
    // An empty list means every folder that is not deleted and has a file record.
    if (chosen.empty())
        for (std::size_t n = 0; n < model.MftRecList().size(); ++n) {
            const tmftrec& r = model.MftRecList()[n];
            if (r.Directory && !r.Deleted && r.fileRecord) chosen.push_back(std::int64_t(n));
        }
    std::sort(chosen.begin(), chosen.end());
    // Folders are planned once each, in ascending record order.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const std::int64_t n : chosen) PlanFolder(volume, model, claims, n, plan);
    return plan;
}

WriteOutcome NtfsWipeIndexSlack(NtfsWriteContext& ctx, const std::vector<std::int64_t>& folders) {
    WriteOutcome out;
    if (RequireDrive(ctx.base)) return out;
    NtfsVolume& volume = ctx.base.volume;
    wipe::WipeMethodData method;
    method.caption = "Wipe Folder Index Slack?";
    // The panel names the whole drive, the one folder, or the count of folders.
    method.panel = folders.empty() ? "Every folder of drive " + std::string(1, volume.DriveLetter()) + ":"
                 : folders.size() == 1 ? FolderText(ctx.base.model, folders.front())
                                       : "Folders selected: " + std::to_string(folders.size());
    std::optional<NtfsWriteLock> lock;
    // The plan is made only after the method is chosen and the lock taken, so it reflects the
    // volume under the lock.
    if (!ChooseMethodAndLock(ctx, method, lock, out)) return out;
    const StructureWipePlan plan = PlanIndexSlackWipe(volume, ctx.base.model, folders);
    RunStructurePlan(ctx, *lock, plan, method, {"Index Slack Wipe", ""}, "cluster", "Index slack wipe aborted.",
                     "Index nodes wiped: ", out);
    return out;
}

// Returns the folders that contain the given entries, each once, in order of first appearance.
// Entries out of range, or whose parent is not found, deleted or not a folder, are left out.
std::vector<std::int64_t> FoldersOf(const MftModel& model, const std::vector<std::int32_t>& entries) {
    std::vector<std::int64_t> out;
    const auto& infos = model.FileInfoList();
    for (const std::int32_t i : entries) {
        if (i < 0 || std::size_t(i) >= infos.size()) continue;
        const std::int32_t parent = model.RecordIndex(infos[std::size_t(i)].Parent);
        if (parent < 0) continue;
        const tmftrec& r = model.MftRecList()[std::size_t(parent)];
        if (r.Directory && !r.Deleted && std::find(out.begin(), out.end(), parent) == out.end()) out.push_back(parent);
    }
    return out;
}

// Returns the given entries that are folders themselves and not deleted, each record once.
std::vector<std::int64_t> SelectedFolders(const MftModel& model, const std::vector<std::int32_t>& entries) {
    std::vector<std::int64_t> out;
    const auto& infos = model.FileInfoList();
    for (const std::int32_t i : entries) {
        if (i < 0 || std::size_t(i) >= infos.size()) continue;
        const std::int32_t n = infos[std::size_t(i)].Record;
        const tmftrec& r = model.RecordOf(infos[std::size_t(i)]);
        if (r.Directory && !r.Deleted && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

WriteOutcome OfferIndexSlackAfterPurge(NtfsWriteContext& ctx, const std::vector<std::int64_t>& folders, const WriteOutcome& purge) {
    // Nothing is offered unless the purge removed at least one item and there are folders to wipe;
    // declining returns the default outcome.
    if (purge.items <= 0 || folders.empty()) return {};
    if (!ctx.base.port.confirm("The purged names are still in the unused part of the indexes of the folders that held "
                               "them. Wipe the index slack of those folders now?"))
        return {};
    return NtfsWipeIndexSlack(ctx, folders);
}

WriteOutcome NtfsWipeMftSlack(NtfsWriteContext& ctx) {
    WriteOutcome out;
    if (RequireDrive(ctx.base)) return out;
    NtfsVolume& volume = ctx.base.volume;
    wipe::WipeMethodData method;
    method.caption = "Wipe MFT Slack?";
    method.panel = "The unused bytes of every file record of drive " + std::string(1, volume.DriveLetter()) +
                   ":\nand every file record not in use";
    std::optional<NtfsWriteLock> lock;
    if (!ChooseMethodAndLock(ctx, method, lock, out)) return out;
    // Proven under the lock, with the records as the volume holds them now.
    const StructureWipePlan plan = PlanMftSlackWipe(volume, ctx.base.model);
    if (!plan.failure.empty()) {
        // A plan that cannot be made releases the lock at once, and no pass runs.
        lock->release();
        ops::FinishWriteCommand(ctx.base.port, ctx.report, out, "MFT slack wipe refused: " + plan.failure, {}, false);
        return out;
    }
    RunStructurePlan(ctx, *lock, plan, method, {"MFT Slack Wipe", ""}, "MFT record", "MFT slack wipe aborted.",
                     "File records wiped: ", out);
    return out;
}

}  // namespace tw::ntfs

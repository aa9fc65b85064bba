#include "ntfs/app/commands/structure_wipe.h"

#include "platform/volume_source.h"
#include "shared/ops/runner.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <optional>

namespace tw::ntfs {
namespace {

constexpr std::int64_t kReservedRecords = 24;

std::string DriveError(char letter) { return "Error writing to drive " + std::string(1, letter) + ":"; }

// Adds a planned structure: one extent, whole, or refused when it straddles two runs (the engine
// writes a structure in one piece).
void AddItem(StructureWipePlan& plan, SlackItem item) {
    plan.windowBytes += item.shape.to - item.shape.from;
    plan.unitBytes = std::max(plan.unitBytes, std::uint32_t(item.original.size()));
    plan.writes->add(item.offset, item.original.size(), item.reason);
    plan.items.push_back(std::move(item));
}

// The engine's access to the loaded drive: sector-aligned writes through its write session, reads
// back from the medium.
wipe::RawVolumeAccess DriveAccess(NtfsVolume& volume, NtfsWriteLock& lock) {
    const char letter = volume.DriveLetter();
    const auto bps = std::uint64_t(volume.geometry().BytesPerSector);
    wipe::RawVolumeAccess a;
    a.write = [&volume, letter, bps](std::uint64_t at, std::span<const std::uint8_t> data) {
        if (bps == 0 || at % bps || data.size() % bps) return false;
        return volume.raw().WriteSectors(letter, std::int64_t(at / bps), std::uint32_t(data.size() / bps), data.data());
    };
    a.flush = [&lock] { return lock.flush(); };
    a.readFromMedium = [&volume, letter](std::uint64_t at, std::span<std::uint8_t> into) {
        platform::VolumeSource* src = volume.raw().source(letter);
        return src && src->readFromMedium(at, into.data(), into.size());
    };
    return a;
}

// Whether the structure on the volume is still what was planned: its bytes outside the window as
// they were, or as an earlier pass left them.
std::string CheckItem(NtfsVolume& volume, const SlackItem& item) {
    const auto bps = std::uint32_t(volume.geometry().BytesPerSector);
    tbytearray now(item.original.size());
    platform::VolumeSource* src = volume.raw().source(volume.DriveLetter());
    const RecordSlack& s = item.shape;
    if (!src || !src->read(item.offset, now.data(), now.size())) return item.reason + " cannot be read";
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
    for (const SlackItem& item : plan.items) {
        wipe::RawRun run;
        run.offset = item.offset;
        run.bytes = item.original.size();
        run.kept.assign(item.shape.image.begin(), item.shape.image.begin() + std::ptrdiff_t(item.shape.from));
        run.firstUnit = item.unit;
        run.reason = item.reason;
        const RecordSlack* s = &item.shape;
        run.shape = [s, bps](std::span<std::uint8_t> block) { ShapeWindow(block, s->image, s->us, bps, s->from, s->to); };
        job.runs.push_back(std::move(run));
    }
    wipe::RawPassResult r;
    std::string error;
    {
        ops::ProgressScope progress(port, window);
        port.setProgressPosition(0);
        if (!lock.confine(plan.writes)) {
            error = DriveError(volume.DriveLetter());
        } else {
            wipe::RawPassHooks hooks;
            hooks.check = [&](std::size_t i, const wipe::RawRun&) { return CheckItem(volume, plan.items[i]); };
            const std::uint64_t total = std::uint64_t(job.runs.size()) * std::uint64_t(wipe::WipePassCount(job.method) + job.verify);
            hooks.progress = [&](const wipe::RawPassProgress& p) {
                progress.text(unitText + " " + std::to_string(p.unit));
                return progress.step(std::uint64_t(p.pass - 1) * job.runs.size() + p.unitsDone, total, 16);
            };
            r = wipe::RunRawPasses(job, DriveAccess(volume, lock), ctx.stream, hooks);
            if (r.status == wipe::RawPassResult::Failed) error = r.error;
        }
        if (!lock.release() && error.empty()) error = DriveError(volume.DriveLetter());
        progress.close();
    }
    volume.raw().InvalidateReadCache();
    if (ctx.recordsChanged) ctx.recordsChanged();
    const bool cancelled = r.status == wipe::RawPassResult::Cancelled;
    std::vector<std::string> refused = plan.refused;
    for (const auto& [run, why] : r.refused) refused.push_back(why);
    for (const std::string& why : refused)
        if (ctx.report) ctx.report->failed("refused: " + why);
    if (!error.empty() && ctx.report) ctx.report->failed(error);
    std::vector<std::string> lines;
    if (cancelled || !error.empty()) lines = {aborted, ""};
    if (cancelled) lines.insert(lines.begin() + 1, ops::CancelledPassText(int(r.unitsPerPass.size()), r.passes + job.verify));
    const std::uint64_t wiped = error.empty() ? r.unitsWiped() : 0;
    lines.push_back(wipedText + std::to_string(wiped));
    if (!refused.empty())
        lines.push_back("Refused, the drive disagrees with itself: " + refused.front() +
                        (refused.size() > 1 ? " (and " + std::to_string(refused.size() - 1) + " more)" : ""));
    out.items = int(std::min<std::uint64_t>(wiped, INT32_MAX));
    ops::FinishWriteCommand(port, ctx.report, out, error, lines, cancelled);
    out.failed = out.failed || !refused.empty();
}

}  // namespace

StructureWipePlan PlanMftSlackWipe(NtfsVolume& volume, const MftModel& model) {
    StructureWipePlan plan;
    plan.writes = std::make_shared<platform::WritePlan>();
    const NtfsGeometry& g = volume.geometry();
    const auto bps = std::uint32_t(g.BytesPerSector);
    volume.raw().InvalidateReadCache();
    const tbytearray bitmap = ReadMftBitmap(volume, g.MftRecordCount);
    if (bitmap.empty()) {
        plan.failure = "$MFT's bitmap cannot be read";
        return plan;
    }
    const NtfsClaims claims(model);
    const std::int64_t count = std::min<std::int64_t>(g.MftRecordCount, std::int64_t(bitmap.size()) * 8);
    plan.skipped += g.MftRecordCount - count;
    for (std::int64_t n = MirroredRecords(g); n < count; ++n) {
        const std::string name = "record " + std::to_string(n);
        RecordPlace place = PlaceMftRecord(volume, claims, n);
        if (!place.problem.empty()) {
            plan.refused.push_back(name + ": " + place.problem);
            continue;
        }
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
        const bool inUse = (bitmap[std::size_t(n / 8)] >> (n % 8)) & 1;
        // The records below 24 are kept for the file system's own files: those not in use stay as
        // the format left them.
        if (!inUse && n < kReservedRecords) {
            ++plan.skipped;
            continue;
        }
        item.shape = PlanRecordSlack(item.original, bps, inUse, n);
        if (!item.shape.problem.empty()) {
            plan.refused.push_back(item.shape.problem);
            continue;
        }
        if (!item.shape.skipped.empty() || item.shape.from >= item.shape.to) {
            ++plan.skipped;
            continue;
        }
        item.unit = n;
        item.reason = (inUse ? "slack of MFT record " : "MFT record not in use ") + std::to_string(n);
        AddItem(plan, std::move(item));
    }
    return plan;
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
        lock->release();
        ops::FinishWriteCommand(ctx.base.port, ctx.report, out, "MFT slack wipe refused: " + plan.failure, {}, false);
        return out;
    }
    RunStructurePlan(ctx, *lock, plan, method, {"MFT Slack Wipe", ""}, "MFT record", "MFT slack wipe aborted.",
                     "File records wiped: ", out);
    return out;
}

}  // namespace tw::ntfs

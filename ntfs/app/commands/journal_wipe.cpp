/*
 * Resets the volume's journal ($LogFile) by overwriting its clusters with 0xFF bytes, after the
 * user confirms and while the drive's write lock is held. The journal state is read once to refuse
 * early, then read and planned again under the lock, so the writes match the volume as it is at
 * that moment. PlanJournal turns the runs into byte extents, each checked to belong to record 2
 * alone. Two passes follow over the plan: one writes 1 MiB chunks, the other flushes, drops the
 * source's cache and compares what the medium returns; an error or Cancel ends both passes.
 */
#include "ntfs/app/commands/structure_wipe.h"

#include "ntfs/engine/log_file.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"

#include <algorithm>
#include <cstring>

namespace tw::ntfs {
namespace {

constexpr std::int32_t kLogFileRecord = 2;
// Size of each write and each read-back, and of the fill and compare buffers.
constexpr std::uint64_t kChunkBytes = 1 << 20;

// $LogFile's clusters as byte extents, each proven to belong to $LogFile alone; empty with the
// conflict named otherwise.
std::string PlanJournal(NtfsVolume& volume, const MftModel& model, const JournalState& state, platform::WritePlan& plan) {
    const NtfsGeometry& g = volume.geometry();
    const auto bpc = std::uint64_t(g.BytesPerCluster);
    const NtfsClaims claims(model);
    volume.ResetBitmapCache();
    // The journal's byte size rounded up to whole clusters: with 4096-byte clusters, 10000 bytes
    // gives (10000 + 4095) / 4096 = 3. Runs past that count are never planned.
    std::int64_t left = (state.bytes + std::int64_t(bpc) - 1) / std::int64_t(bpc);
    for (const DataRun& r : state.runs) {
        if (left <= 0) break;
        // Only part of a run that goes past the count is taken: with 3 clusters left and a run of
        // 8, n is 3 and the loop then stops.
        const std::int64_t n = std::min(left, r.Length);
        // One foreign cluster refuses the whole plan, so nothing is written unless every extent
        // passes.
        if (const auto conflict = CheckOwnClusters(volume, claims, kLogFileRecord, r.Lcn, n))
            return "$LogFile: " + ConflictText(model, *conflict);
        plan.add(std::uint64_t(r.Lcn) * bpc, std::uint64_t(n) * bpc, "$LogFile clusters " + std::to_string(r.Lcn));
        left -= n;
    }
    return {};
}

}  // namespace

WriteOutcome NtfsWipeJournal(NtfsWriteContext& ctx) {
    WriteOutcome out;
    if (RequireDrive(ctx.base)) return out;
    ui::UiPort& port = ctx.base.port;
    NtfsVolume& volume = ctx.base.volume;
    const char letter = volume.DriveLetter();
    const std::string drive = std::string(1, letter) + ":";
    JournalState state = ReadJournalState(volume);
    if (!state.refusal.empty()) {
        ops::FinishWriteCommand(port, ctx.report, out, "The journal of drive " + drive + " is not reset. " + state.refusal, {}, false);
        return out;
    }
    if (!port.confirm("Reset the journal ($LogFile) of drive " + drive + "? It is filled with 0xFF bytes, as the file "
                      "system's own tools leave it; the volume was closed cleanly, so nothing in it is still needed."))
        return out;
    NtfsWriteLock lock(volume, port);
    if (!lock.held()) {
        out.lockRefused = true;
        return out;
    }
    out.ran = true;
    // Read and proven again under the lock.
    state = ReadJournalState(volume);
    auto plan = std::make_shared<platform::WritePlan>();
    // A refusal found on the second read is reported as is, and the plan then stays empty.
    std::string error = state.refusal.empty() ? PlanJournal(volume, ctx.base.model, state, *plan) : state.refusal;
    if (!error.empty()) error = "The journal of drive " + drive + " is not reset. " + error;
    else if (!lock.confine(plan)) error = "Error writing to drive " + drive;
    const auto bps = std::uint64_t(volume.geometry().BytesPerSector);
    std::uint64_t written = 0;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"Journal Reset", ""});
        port.setProgressPosition(0);
        // The bar covers both passes: writing moves it from 0 to total, and verifying from total
        // to 2 × total.
        const std::uint64_t total = plan->totalBytes();
        std::vector<std::uint8_t> fill(kChunkBytes, 0xFF), back(kChunkBytes);
        // The restart pages lie at the start of the first run: they go first, so that a reset
        // stopped midway leaves an empty journal ahead of whatever follows.
        for (int pass = 0; pass < 2 && error.empty() && !cancelled; ++pass) {
            const bool verifying = pass == 1;
            if (verifying) {
                if (!lock.flush()) error = "Error writing to drive " + drive;
                // Dropping the cache makes the comparison read the medium rather than data held in
                // memory.
                if (platform::VolumeSource* src = volume.raw().source(letter)) src->dropCache();
            }
            std::uint64_t done = 0;
            for (const auto& [offset, length] : plan->runs()) {
                for (std::uint64_t at = 0; at < length && error.empty(); at += kChunkBytes) {
                    const std::uint64_t n = std::min(kChunkBytes, length - at);
                    progress.text(verifying ? "Verifying" : "Writing");
                    // A Cancel breaks the chunk loop. The check at the end of the run loop and the
                    // condition of the pass loop then end the rest.
                    if (!progress.step(done + (verifying ? total : 0), 2 * total, 4)) {
                        cancelled = true;
                        break;
                    }
                    const std::uint64_t where = offset + at;
                    if (!verifying) {
                        // Offsets and lengths are passed in sectors: with 512-byte sectors, a 1
                        // MiB chunk at byte 8192 is 2048 sectors from sector 16.
                        if (!volume.raw().WriteSectors(letter, std::int64_t(where / bps), std::uint32_t(n / bps), fill.data()))
                            error = "Error writing to cluster " + std::to_string(where / std::uint64_t(volume.geometry().BytesPerCluster));
                        else written += n;
                    } else {
                        platform::VolumeSource* src = volume.raw().source(letter);
                        if (!src || !src->readFromMedium(where, back.data(), n) || std::memcmp(back.data(), fill.data(), n) != 0)
                            error = "Error verifying cluster " + std::to_string(where / std::uint64_t(volume.geometry().BytesPerCluster));
                    }
                    done += n;
                }
                if (cancelled || !error.empty()) break;
            }
        }
        // The lock is released even after an error or Cancel. A failed release counts as an error
        // only when nothing else failed.
        if (!lock.release() && error.empty()) error = "Error writing to drive " + drive;
        progress.close();
    }
    // Later reads must not see data cached from before the journal was rewritten.
    volume.raw().InvalidateReadCache();
    std::vector<std::string> lines;
    if (cancelled || !error.empty()) lines = {"Journal reset aborted.", ""};
    // After any error the count shown is 0, even though earlier chunks may already have been
    // written.
    lines.push_back("Journal bytes reset: " + std::to_string(error.empty() ? written : 0));
    // Counts as one item only when both passes finished without error or Cancel.
    out.items = error.empty() && !cancelled ? 1 : 0;
    ops::FinishWriteCommand(port, ctx.report, out, error, lines, cancelled);
    return out;
}

}  // namespace tw::ntfs

// The one loop that writes the passes of a wipe method over runs of a volume below its file system
// (unused clusters, a file's slack, a file's clusters), for both modules. It writes pass after pass
// over all the runs, each run in large aligned blocks, asks the module's checker right before each
// run is written whether the run may still be written, flushes every pass to the medium, reads the
// final pass back from the medium when verifying, and counts exactly what reached the medium, also
// when it stops early (Cancel, an error, a lost lock).
#pragma once

#include "shared/wipe/wipe_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tw::platform {
class VolumeSource;
class WriteSession;
}  // namespace tw::platform

namespace tw::wipe {

// One run of the plan: bytes on the volume that every pass writes.
struct RawRun {
    std::uint64_t offset = 0;         // first byte written, on the volume
    std::uint64_t bytes = 0;          // bytes written, `kept` included
    // Bytes at the start of the run written back as they are in every pass (the file's data in the
    // sector where its slack begins); the wipe data follows them.
    std::vector<std::uint8_t> kept;
    std::int64_t firstUnit = 0;       // number of the unit (cluster) where the wipe data begins
    std::string reason;               // what the run is, from the plan
    // Called on the whole run, kept bytes and wipe data, after every fill and before it is written
    // or compared: a structure written whole (a file record, an index node) puts back what must
    // stay in the middle of it, such as its sector-end words. Such a run must fit one unit. May be null.
    std::function<void(std::span<std::uint8_t> run)> shape;
    // Where the run's bytes lie when they are not neighbours on the volume (an index node whose
    // clusters lie in two runs of its folder's index): (offset, length) places taken in turn, their
    // lengths adding up to `bytes`, the first at `offset`. Empty: all of them from `offset` on.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
};

// Runs of whole units from (first unit, count) stretches, each stretch cut into runs of at most
// `maxRunBytes` (at least one unit), so that a run refused because the volume changed under it
// leaves the others to be written. `offsetOf` gives a unit's first byte on the volume.
inline constexpr std::uint64_t kUnitRunBytes = 64u << 20;
std::vector<RawRun> UnitRuns(std::span<const std::pair<std::int64_t, std::int64_t>> stretches, std::uint32_t unitBytes,
                             const std::function<std::uint64_t(std::int64_t unit)>& offsetOf,
                             std::uint64_t maxRunBytes = kUnitRunBytes);

struct RawPassJob {
    std::vector<RawRun> runs;
    std::uint32_t unitBytes = 0;      // the unit of the passes (the cluster)
    int method = kSimple;
    bool verify = false;
    // The errors, each followed by the number of the unit where it happened.
    std::string writeFailedText = "Error writing to cluster ";
    std::string verifyFailedText = "Error verifying cluster ";
    // The error when a flush to the medium fails ("Error writing to drive C:").
    std::string flushFailedText = "Error writing to drive.";
};

// How the engine reaches the volume; writes only ever go through `write`.
struct RawVolumeAccess {
    std::function<bool(std::uint64_t offset, std::span<const std::uint8_t> data)> write;
    std::function<bool()> flush;
    // Reads what the medium holds, past the system's cache.
    std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)> readFromMedium;
    // Why the writes are refused now, when something knows better than "Error writing" (the lock was
    // lost to another program); empty otherwise. May be null.
    std::function<std::string()> stopReason;
};
// A source and its write session as the engine's access.
RawVolumeAccess AccessThrough(platform::VolumeSource& source, platform::WriteSession& session);

struct RawPassProgress {
    int pass = 0;                     // from 1; passes + 1 is the verification
    int passes = 0;                   // the method's passes, and one more when verifying
    bool verifying = false;
    std::uint64_t unitsDone = 0;      // units of this pass written (or verified) so far
    std::uint64_t unitsInPass = 0;
    std::int64_t unit = 0;            // the unit just done
};

struct RawPassHooks {
    // Asked right before a run is written, in every pass: empty lets it be written; a message
    // refuses it ("cluster 8710 belongs to C:\B.bin"), and the run is left out from then on while
    // the others go on. May be null.
    std::function<std::string(std::size_t run, const RawRun&)> check;
    // After every block written or verified; false stops the engine (Cancel). May be null.
    std::function<bool(const RawPassProgress&)> progress;
};

struct RawPassResult {
    enum Status { Done, Cancelled, Failed } status = Done;
    std::string error;                                   // the first error, when Failed
    std::vector<std::pair<std::size_t, std::string>> refused;  // run index, the checker's message
    std::vector<std::uint64_t> unitsPerPass;             // units written in each pass begun
    std::uint64_t bytesWritten = 0;                      // over every pass, `kept` bytes included
    std::uint64_t unitsVerified = 0, bytesVerified = 0;  // read back from the medium and equal
    int passes = 0;                                      // the method's passes
    bool readBack = false;                               // the read-back of the final pass began

    // Units that took every pass: a run reaches a pass only after it took the pass before it.
    std::uint64_t unitsWiped() const {
        return passes > 0 && unitsPerPass.size() == static_cast<std::size_t>(passes) ? unitsPerPass.back() : 0;
    }
    // What a summary counts as wiped: the units that took every pass, and once the read-back began,
    // only those found on the medium as written.
    std::uint64_t unitsWipedAndVerified() const { return readBack ? unitsVerified : unitsWiped(); }
};

// The report's line of each pass that was completed: "pass 2 of 4: 812 clusters written", the
// read-back as "pass 4 of 4: 812 clusters verified"; `tail` follows each written pass's count.
std::vector<std::string> CompletedPassLines(const RawPassResult& r, bool verify, const std::string& tail = {});

RawPassResult RunRawPasses(const RawPassJob& job, const RawVolumeAccess& access, WipeStream& stream,
                           const RawPassHooks& hooks = {});

}  // namespace tw::wipe

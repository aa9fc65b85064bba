#include "shared/wipe/raw_pass_engine.h"

#include "platform/volume_source.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace tw::wipe {
namespace {

// Large enough that a run reaches the medium at its own speed, page-aligned so that an image
// source can send it past the system's cache.
constexpr std::size_t kBlockBytes = 4 << 20;
constexpr std::size_t kAlign = 4096;
constexpr std::uint32_t kMaxUnitBytes = 16u << 20;

struct FreeBlock {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

Block AlignedBlock(std::size_t bytes) {
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kAlign - 1) / kAlign * kAlign;
    return Block(static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, rounded)));
}

std::uint64_t WipeBytes(const RawRun& r) { return r.bytes - r.kept.size(); }
std::uint64_t UnitsOf(const RawRun& r, std::uint32_t unit) { return (WipeBytes(r) + unit - 1) / unit; }

// A run the engine can write: inside the 64-bit offsets, with wipe data behind what it keeps, its
// pieces (when it has them) as long as the run.
bool WellFormed(const RawRun& r, std::uint32_t unit) {
    std::uint64_t pieces = 0;
    for (const auto& [at, length] : r.pieces) {
        if (length > std::numeric_limits<std::uint64_t>::max() - at || length > r.bytes - pieces) return false;
        pieces += length;
    }
    if (!r.pieces.empty() && (pieces != r.bytes || r.pieces.front().first != r.offset)) return false;
    return r.bytes > r.kept.size() && r.bytes <= std::numeric_limits<std::uint64_t>::max() - r.offset &&
           (!r.shape || WipeBytes(r) <= unit);
}

// Calls `fn(at, from, length)` for each place on the volume that holds bytes [from, from + length)
// of the run's bytes [begin, begin + count), in order; stops at the first false.
template <typename Fn>
bool ForEachPlace(const RawRun& r, std::uint64_t begin, std::uint64_t count, Fn&& fn) {
    if (r.pieces.empty()) return fn(r.offset + begin, std::uint64_t{0}, count);
    std::uint64_t start = 0;
    for (const auto& [at, length] : r.pieces) {
        const std::uint64_t from = std::max(begin, start), to = std::min(begin + count, start + length);
        if (from < to && !fn(at + (from - start), from - begin, to - from)) return false;
        start += length;
    }
    return true;
}

// The passes and the read-back, sharing the walk over the runs in blocks.
class Engine {
public:
    Engine(const RawPassJob& job, const RawVolumeAccess& access, WipeStream& stream, const RawPassHooks& hooks)
        : job_(job), access_(access), stream_(stream), hooks_(hooks), unit_(job.unitBytes) {
        blockUnits_ = std::max<std::size_t>(1, kBlockBytes / unit_);
        std::size_t kept = 0;
        for (const RawRun& r : job_.runs) kept = std::max(kept, r.kept.size());
        capacity_ = blockUnits_ * unit_ + kept;
        block_ = AlignedBlock(capacity_);
        back_ = AlignedBlock(capacity_);
    }

    RawPassResult run() {
        result_.passes = WipePassCount(job_.method);
        if (!block_ || !back_) return fail("Not enough memory for the wipe.");
        alive_.assign(job_.runs.size(), 1);
        for (std::size_t i = 0; i < job_.runs.size(); ++i)
            if (!WellFormed(job_.runs[i], unit_)) refuse(i, "The planned run at byte " + std::to_string(job_.runs[i].offset) +
                                                          " does not fit the volume.");
        finalPass_.assign(job_.runs.size(), 0);
        const int passes = result_.passes;
        for (int p = 1; p <= passes; ++p) {
            if (job_.verify && p == passes) stream_.SaveWipeState();
            const bool more = writePass(p);
            // What was written reaches the medium before anything else happens: the next pass, the
            // read-back, or the end after Cancel or an error.
            if (!access_.flush || !access_.flush()) {
                if (result_.status != RawPassResult::Failed) fail(job_.flushFailedText);
                return result_;
            }
            if (!more) return result_;
        }
        if (job_.verify) {
            stream_.RestoreWipeState();
            verifyFinalPass(passes);
        }
        return result_;
    }

private:
    RawPassResult& fail(std::string why) {
        result_.status = RawPassResult::Failed;
        result_.error = std::move(why);
        return result_;
    }
    void refuse(std::size_t i, std::string why) {
        alive_[i] = 0;
        result_.refused.emplace_back(i, std::move(why));
    }
    static std::string unitText(const std::string& what, std::int64_t unit) { return what + std::to_string(unit); }
    int shownPasses() const { return result_.passes + (job_.verify ? 1 : 0); }
    bool keepGoing(const RawPassProgress& at) {
        if (!hooks_.progress || hooks_.progress(at)) return true;
        result_.status = RawPassResult::Cancelled;
        return false;
    }
    std::uint64_t unitsAlive(const std::vector<char>& which) const {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < job_.runs.size(); ++i)
            if (which[i]) n += UnitsOf(job_.runs[i], unit_);
        return n;
    }

    // One block of run `r` from wipe byte `done` on: the kept bytes when it is the first, then whole
    // units of the pass (a last short piece counts as a unit). Returns its length.
    std::size_t fillBlock(const RawRun& r, std::uint64_t done, PassUnits& units, std::size_t& prepared) {
        const std::size_t head = done == 0 ? r.kept.size() : 0;
        const std::size_t wipe = static_cast<std::size_t>(std::min<std::uint64_t>(blockUnits_ * unit_, WipeBytes(r) - done));
        if (head) std::memcpy(block_.get(), r.kept.data(), head);
        // A constant or a pattern is the same in every block: made once, at the block's start.
        if (units.random() || head || r.shape || wipe > prepared) {
            units.take(std::span<std::uint8_t>(block_.get() + head, wipe));
            prepared = units.random() || head || r.shape ? 0 : wipe;
        }
        if (r.shape) r.shape(std::span<std::uint8_t>(block_.get(), head + wipe));
        return head + wipe;
    }

    // False when the engine stops (Cancel or an error).
    bool writePass(int p) {
        PassUnits units(stream_, job_.method, p, unit_);
        RawPassProgress at{p, shownPasses(), false, 0, unitsAlive(alive_), 0};
        result_.unitsPerPass.push_back(0);
        std::uint64_t& written = result_.unitsPerPass.back();
        if (!keepGoing(at)) return false;
        std::size_t prepared = 0;
        for (std::size_t i = 0; i < job_.runs.size(); ++i) {
            if (!alive_[i]) continue;
            const RawRun& r = job_.runs[i];
            if (hooks_.check) {
                if (std::string why = hooks_.check(i, r); !why.empty()) {
                    refuse(i, std::move(why));
                    continue;
                }
            }
            for (std::uint64_t done = 0; done < WipeBytes(r);) {
                const std::size_t head = done == 0 ? r.kept.size() : 0;
                const std::size_t len = fillBlock(r, done, units, prepared);
                const std::uint64_t at0 = done == 0 ? 0 : r.kept.size() + done;
                const std::int64_t unitHere = r.firstUnit + static_cast<std::int64_t>(done / unit_);
                const bool wrote = access_.write && ForEachPlace(r, at0, len, [&](std::uint64_t place, std::uint64_t from, std::uint64_t n) {
                    return access_.write(place, std::span<const std::uint8_t>(block_.get() + from, n));
                });
                if (!wrote) {
                    std::string why = access_.stopReason ? access_.stopReason() : std::string();
                    fail(why.empty() ? unitText(job_.writeFailedText, unitHere) : why);
                    return false;
                }
                result_.bytesWritten += len;
                const std::uint64_t n = (len - head + unit_ - 1) / unit_;
                written += n;
                done += len - head;
                at.unitsDone = written;
                at.unit = unitHere + static_cast<std::int64_t>(n) - 1;
                if (!keepGoing(at)) return false;
            }
            if (p == result_.passes) finalPass_[i] = 1;
        }
        return true;
    }

    // The final pass made again from its saved state, block by block as it was written, and
    // compared with what the medium holds; the runs left out of the final pass are left out here.
    void verifyFinalPass(int passes) {
        result_.readBack = true;
        PassUnits units(stream_, job_.method, passes, unit_);
        RawPassProgress at{shownPasses(), shownPasses(), true, 0, unitsAlive(finalPass_), 0};
        if (!keepGoing(at)) return;
        std::size_t prepared = 0;
        for (std::size_t i = 0; i < job_.runs.size(); ++i) {
            if (!finalPass_[i]) continue;
            const RawRun& r = job_.runs[i];
            for (std::uint64_t done = 0; done < WipeBytes(r);) {
                const std::size_t head = done == 0 ? r.kept.size() : 0;
                const std::size_t len = fillBlock(r, done, units, prepared);
                const std::uint64_t at0 = done == 0 ? 0 : r.kept.size() + done;
                const bool read = access_.readFromMedium && ForEachPlace(r, at0, len, [&](std::uint64_t place, std::uint64_t from, std::uint64_t n) {
                    return access_.readFromMedium(place, std::span<std::uint8_t>(back_.get() + from, n));
                });
                // The kept bytes belong to the first unit: a change there fails it too.
                for (std::size_t off = head, k = 0; off < len; off += unit_, ++k) {
                    const std::size_t from = k == 0 ? 0 : off;
                    const std::size_t to = std::min<std::size_t>(len, off + unit_);
                    const std::int64_t unitHere = r.firstUnit + static_cast<std::int64_t>((done + off - head) / unit_);
                    if (!read || std::memcmp(block_.get() + from, back_.get() + from, to - from) != 0) {
                        fail(unitText(job_.verifyFailedText, unitHere));
                        return;
                    }
                    ++result_.unitsVerified;
                    result_.bytesVerified += to - from;
                    at.unitsDone = result_.unitsVerified;
                    at.unit = unitHere;
                }
                done += len - head;
                if (!keepGoing(at)) return;
            }
        }
    }

    const RawPassJob& job_;
    const RawVolumeAccess& access_;
    WipeStream& stream_;
    const RawPassHooks& hooks_;
    const std::uint32_t unit_;
    std::size_t blockUnits_ = 1, capacity_ = 0;
    Block block_, back_;
    std::vector<char> alive_, finalPass_;
    RawPassResult result_;
};

}  // namespace

RawVolumeAccess AccessThrough(platform::VolumeSource& source, platform::WriteSession& session) {
    RawVolumeAccess a;
    a.write = [&session](std::uint64_t at, std::span<const std::uint8_t> data) { return session.write(at, data.data(), data.size()); };
    a.flush = [&session] { return session.flush(); };
    a.readFromMedium = [&source](std::uint64_t at, std::span<std::uint8_t> into) {
        return source.readFromMedium(at, into.data(), into.size());
    };
    a.stopReason = [&session] { return session.stopReason(); };
    return a;
}

std::vector<RawRun> UnitRuns(std::span<const std::pair<std::int64_t, std::int64_t>> stretches, std::uint32_t unitBytes,
                             const std::function<std::uint64_t(std::int64_t unit)>& offsetOf, std::uint64_t maxRunBytes) {
    std::vector<RawRun> runs;
    if (unitBytes == 0) return runs;
    const auto most = static_cast<std::int64_t>(std::max<std::uint64_t>(1, maxRunBytes / unitBytes));
    for (const auto& [first, count] : stretches)
        for (std::int64_t u = first; count > 0 && u - first < count; u += std::min(most, count - (u - first))) {
            RawRun r;
            r.firstUnit = u;
            r.offset = offsetOf(u);
            r.bytes = static_cast<std::uint64_t>(std::min(most, count - (u - first))) * unitBytes;
            runs.push_back(std::move(r));
        }
    return runs;
}

std::vector<std::string> CompletedPassLines(const RawPassResult& r, bool verify, const std::string& tail) {
    std::vector<std::string> lines;
    const int shown = r.passes + (verify ? 1 : 0);
    const std::size_t begun = r.unitsPerPass.size();
    // A pass was completed when a later one began, or when nothing stopped the run after it.
    const bool lastDone = r.readBack || r.status == RawPassResult::Done;
    for (std::size_t p = 0; p < begun; ++p) {
        if (p + 1 == begun && !lastDone) break;
        lines.push_back("pass " + std::to_string(p + 1) + " of " + std::to_string(shown) + ": " +
                        std::to_string(r.unitsPerPass[p]) + " clusters written" + tail);
    }
    if (r.readBack && r.status == RawPassResult::Done)
        lines.push_back("pass " + std::to_string(shown) + " of " + std::to_string(shown) + ": " +
                        std::to_string(r.unitsVerified) + " clusters verified");
    return lines;
}

RawPassResult RunRawPasses(const RawPassJob& job, const RawVolumeAccess& access, WipeStream& stream, const RawPassHooks& hooks) {
    // The unit comes from the volume's geometry: no real file system has one this large.
    if (job.unitBytes == 0 || job.unitBytes > kMaxUnitBytes) {
        RawPassResult r;
        r.passes = WipePassCount(job.method);
        r.status = RawPassResult::Failed;
        r.error = "The drive's cluster size (" + std::to_string(job.unitBytes) + " bytes) cannot be wiped.";
        return r;
    }
    return Engine(job, access, stream, hooks).run();
}

}  // namespace tw::wipe

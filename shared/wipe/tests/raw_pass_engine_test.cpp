// The raw pass engine on memory volumes (every method, refusals by the checker, Cancel, failed
// writes, a lost lock, a medium that does not keep a byte) and on a real image file through its
// write session confined to the plan: the bytes changed are exactly the runs, and the counts are
// exactly what was written and verified.
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/file_wipe_workers.h"

#include "platform/volume_source.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>

using namespace tw;
using namespace tw::wipe;
using platform::MemoryVolumeSource;

namespace {

constexpr std::uint32_t kUnit = 2048;

std::vector<std::uint8_t> Filled(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(0x11 + i % 199);
    return v;
}

RawRun Run(std::uint64_t firstUnit, std::uint64_t units) {
    RawRun r;
    r.offset = firstUnit * kUnit;
    r.bytes = units * kUnit;
    r.firstUnit = static_cast<std::int64_t>(firstUnit);
    return r;
}

// Three runs of units: short, one longer than the engine's block, one more; unit 0 to 3 and the
// gaps stay untouched.
RawPassJob ThreeRuns(int method, bool verify) {
    RawPassJob job;
    job.unitBytes = kUnit;
    job.method = method;
    job.verify = verify;
    job.runs = {Run(4, 3), Run(10, 2500), Run(2600, 7)};
    return job;
}

std::uint64_t UnitsOf(const RawPassJob& job) {
    std::uint64_t n = 0;
    for (const auto& r : job.runs) n += (r.bytes - r.kept.size() + job.unitBytes - 1) / job.unitBytes;
    return n;
}

// A memory volume with its session, and the engine's access to both.
struct MemoryVolume {
    explicit MemoryVolume(std::size_t bytes) : before(Filled(bytes)), source(before) {
        std::string why;
        session = source.beginWriteSession(&why);
        access = AccessThrough(source, *session);
    }
    std::vector<std::uint8_t> before;
    MemoryVolumeSource source;
    std::unique_ptr<platform::WriteSession> session;
    RawVolumeAccess access;
};

// Every byte outside the runs is as it was.
void ExpectOnlyRunsChanged(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                           const std::vector<RawRun>& runs) {
    std::vector<char> inside(before.size(), 0);
    for (const auto& r : runs) std::fill(inside.begin() + static_cast<std::ptrdiff_t>(r.offset), inside.begin() + static_cast<std::ptrdiff_t>(r.offset + r.bytes), 1);
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!inside[i] && before[i] != after[i]) {
            ADD_FAILURE() << "byte " << i << " outside the runs changed";
            return;
        }
}

}  // namespace

// Every method: all units take every pass, the last pass's data is on the volume (a constant where
// the method ends with one), nothing outside the runs changes, each pass is flushed, and the counts
// are the units and bytes of the runs.
TEST(RawPassEngine, EveryMethodWritesEveryPassOverExactlyTheRuns) {
    for (int method : {kSimple, kDod3, kDod7, kGutmann}) {
        for (bool verify : {false, true}) {
            SCOPED_TRACE(std::string(WipeMethodName(method)) + (verify ? ", verified" : ""));
            MemoryVolume v(6 << 20);
            const RawPassJob job = ThreeRuns(method, verify);
            WipeStream stream;
            stream.Key(std::vector<std::uint8_t>{1, 2, 3});
            std::vector<int> passesSeen;
            RawPassHooks hooks;
            hooks.progress = [&](const RawPassProgress& p) {
                if (passesSeen.empty() || passesSeen.back() != p.pass) passesSeen.push_back(p.pass);
                EXPECT_LE(p.unitsDone, p.unitsInPass);
                return true;
            };
            const RawPassResult r = RunRawPasses(job, v.access, stream, hooks);
            const int passes = WipePassCount(method);
            ASSERT_EQ(r.status, RawPassResult::Done) << r.error;
            EXPECT_EQ(r.passes, passes);
            EXPECT_EQ(r.unitsPerPass, std::vector<std::uint64_t>(static_cast<std::size_t>(passes), UnitsOf(job)));
            EXPECT_EQ(r.unitsWiped(), UnitsOf(job));
            EXPECT_EQ(r.bytesWritten, UnitsOf(job) * kUnit * static_cast<std::uint64_t>(passes));
            EXPECT_EQ(r.unitsVerified, verify ? UnitsOf(job) : 0);
            EXPECT_EQ(r.bytesVerified, verify ? UnitsOf(job) * kUnit : 0);
            EXPECT_EQ(v.source.flushCount(), static_cast<std::uint64_t>(passes));
            EXPECT_EQ(static_cast<int>(passesSeen.size()), passes + (verify ? 1 : 0));
            ExpectOnlyRunsChanged(v.before, v.source.bytes(), job.runs);
            const PassContent last = WipePassContent(method, passes);
            if (last.kind != PassKind::Constant) continue;
            for (const auto& run : job.runs)
                for (std::uint64_t b = run.offset; b < run.offset + run.bytes; ++b) ASSERT_EQ(v.source.bytes()[b], last.bytes[0]) << b;
        }
    }
}

// A slack run: the file's bytes in the sector where the slack begins go back unchanged, the slack
// (shorter than a unit) takes the passes, and the read-back checks both.
TEST(RawPassEngine, KeptBytesGoBackAsTheyWereAndTheShortUnitCountsOnce) {
    MemoryVolume v(64 << 10);
    RawPassJob job;
    job.unitBytes = 4096;
    job.method = kDod3;
    job.verify = true;
    RawRun slack;
    slack.offset = 8192 + 512;  // the file's last cluster at 8192 holds 700 data bytes
    slack.kept.assign(v.before.begin() + 8192 + 512, v.before.begin() + 8192 + 700);
    slack.bytes = slack.kept.size() + (4096 - 700);
    slack.firstUnit = 2;
    job.runs = {slack};
    WipeStream stream;
    const RawPassResult r = RunRawPasses(job, v.access, stream);
    ASSERT_EQ(r.status, RawPassResult::Done) << r.error;
    EXPECT_EQ(r.unitsPerPass, (std::vector<std::uint64_t>{1, 1, 1}));
    EXPECT_EQ(r.unitsVerified, 1u);
    EXPECT_EQ(r.bytesWritten, 3 * slack.bytes);
    const auto& after = v.source.bytes();
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 8192 + 700, v.before.begin())) << "the file's data changed";
    EXPECT_TRUE(std::equal(after.begin() + 12288, after.end(), v.before.begin() + 12288)) << "the next cluster changed";
    EXPECT_FALSE(std::equal(after.begin() + 8192 + 700, after.begin() + 12288, v.before.begin() + 8192 + 700));
}

// A run written whole with bytes in its middle that must stay (a structure's sector-end words): the
// shape puts them back after every fill, the read-back compares the shaped run, and a shaped run
// larger than one unit is refused without a write.
TEST(RawPassEngine, AShapedRunKeepsItsMiddleBytesInEveryPass) {
    for (int method : {kSimple, kDod7}) {
        SCOPED_TRACE(WipeMethodName(method));
        MemoryVolume v(64 << 10);
        RawPassJob job;
        job.unitBytes = 1024;
        job.method = method;
        job.verify = true;
        RawRun whole;
        whole.offset = 4096;
        whole.kept.assign(v.before.begin() + 4096, v.before.begin() + 4096 + 100);
        whole.bytes = 1024;
        whole.firstUnit = 4;
        int shaped = 0;
        whole.shape = [&shaped](std::span<std::uint8_t> run) {
            ++shaped;
            run[510] = run[1022] = 0xAB;
            run[511] = run[1023] = 0xCD;
        };
        RawRun tooLong = whole;
        tooLong.offset = 16384;
        tooLong.kept.clear();
        tooLong.bytes = 2048;
        job.runs = {whole, tooLong};
        WipeStream stream;
        const RawPassResult r = RunRawPasses(job, v.access, stream);
        ASSERT_EQ(r.status, RawPassResult::Done) << r.error;
        ASSERT_EQ(r.refused.size(), 1u);
        EXPECT_EQ(r.refused[0].first, 1u);
        EXPECT_EQ(r.unitsVerified, 1u);
        EXPECT_EQ(shaped, WipePassCount(method) + 1);
        const auto& after = v.source.bytes();
        EXPECT_TRUE(std::equal(after.begin() + 4096, after.begin() + 4196, v.before.begin() + 4096));
        for (std::size_t at : {4096u + 510, 4096u + 1022}) EXPECT_EQ(after[at], 0xAB) << at;
        for (std::size_t at : {4096u + 511, 4096u + 1023}) EXPECT_EQ(after[at], 0xCD) << at;
        ExpectOnlyRunsChanged(v.before, after, {whole});
    }
}

// A shaped run whose bytes lie in two places (a structure split over two runs of its file): each
// pass writes its first part at the first place and the rest at the second, the shape sees the run
// whole, the read-back reads both places, nothing between them changes; pieces that do not add up
// to the run refuse it unwritten.
TEST(RawPassEngine, ARunInPiecesIsWrittenAndVerifiedWhereEachPieceLies) {
    MemoryVolume v(64 << 10);
    RawPassJob job;
    job.unitBytes = 4096;
    job.method = kDod3;
    job.verify = true;
    RawRun split;
    split.offset = 8192;
    split.bytes = 2048;
    split.pieces = {{8192, 512}, {20480, 1536}};
    split.firstUnit = 2;
    split.shape = [](std::span<std::uint8_t> run) { run[1022] = run[1023] = 0x5A; };
    RawRun wrong = split;
    wrong.pieces = {{8192, 512}, {40960, 512}};
    job.runs = {split, wrong};
    WipeStream stream;
    const RawPassResult r = RunRawPasses(job, v.access, stream);
    ASSERT_EQ(r.status, RawPassResult::Done) << r.error;
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0].first, 1u);
    EXPECT_EQ(r.unitsVerified, 1u);
    EXPECT_EQ(r.bytesVerified, 2048u);
    const auto& after = v.source.bytes();
    EXPECT_EQ(after[20480 + 1022 - 512], 0x5A);
    EXPECT_EQ(after[20480 + 1023 - 512], 0x5A);
    RawRun first = split, second = split;
    first.pieces.clear();
    first.bytes = 512;
    second.pieces.clear();
    second.offset = 20480;
    second.bytes = 1536;
    ExpectOnlyRunsChanged(v.before, after, {first, second});
    EXPECT_FALSE(std::equal(after.begin() + 8192, after.begin() + 8704, v.before.begin() + 8192));
    EXPECT_FALSE(std::equal(after.begin() + 20480, after.begin() + 22016, v.before.begin() + 20480));
}

// The checker is asked right before each run of every pass; a refused run is left out from then on,
// with its message, and the other runs go on. Refused in pass 2, a run keeps pass 1 only.
TEST(RawPassEngine, ARunTheCheckerRefusesIsLeftOutAndTheOthersGoOn) {
    MemoryVolume v(6 << 20);
    const RawPassJob job = ThreeRuns(kDod3, true);
    WipeStream stream;
    std::vector<std::pair<int, std::size_t>> asked;
    int pass = 0;
    RawPassHooks hooks;
    hooks.progress = [&](const RawPassProgress& p) {
        pass = p.pass;
        return true;
    };
    hooks.check = [&](std::size_t run, const RawRun&) -> std::string {
        asked.emplace_back(pass, run);
        return pass == 2 && run == 0 ? "cluster 4 belongs to C:\\B.BIN" : "";
    };
    const RawPassResult r = RunRawPasses(job, v.access, stream, hooks);
    ASSERT_EQ(r.status, RawPassResult::Done) << r.error;
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0], (std::pair<std::size_t, std::string>{0, "cluster 4 belongs to C:\\B.BIN"}));
    const std::vector<std::pair<int, std::size_t>> expectAsked{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    EXPECT_EQ(asked, expectAsked);
    const std::uint64_t all = UnitsOf(job);
    EXPECT_EQ(r.unitsPerPass, (std::vector<std::uint64_t>{all, all - 3, all - 3}));
    EXPECT_EQ(r.unitsWiped(), all - 3);
    EXPECT_EQ(r.unitsVerified, all - 3);
    EXPECT_EQ(r.bytesWritten, (3 * all - 6) * kUnit);
    // Pass 1 of DoD 3-pass is 0x55: the refused run holds it and nothing later.
    for (std::uint64_t b = 4 * kUnit; b < 7 * kUnit; ++b) ASSERT_EQ(v.source.bytes()[b], 0x55) << b;
}

// Cancel, a failed write and a lost lock stop the engine; what it reports is exactly what the
// volume received (every write of the memory volume counted), and it was flushed.
TEST(RawPassEngine, CountsAfterAStopAreWhatReachedTheVolume) {
    struct Case {
        const char* name;
        int cancelAtProgress;      // 0: no Cancel
        std::uint64_t failWrite;   // 0: none
        std::uint64_t loseLock;    // 0: never
        RawPassResult::Status status;
        const char* error;
    } cases[] = {
        {"cancel in pass 2", 4, 0, 0, RawPassResult::Cancelled, ""},
        {"write 7 fails", 0, 7, 0, RawPassResult::Failed, "Error writing to cluster 2058"},
        {"lock lost after write 4", 0, 0, 4, RawPassResult::Failed, platform::kOpenedWhileWriting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryVolume v(6 << 20);
        v.source.setFailWriteNumber(c.failWrite);
        v.source.setLoseLockAfterWrite(c.loseLock);
        const RawPassJob job = ThreeRuns(kDod3, true);
        WipeStream stream;
        int calls = 0;
        RawPassHooks hooks;
        hooks.progress = [&](const RawPassProgress&) { return ++calls != c.cancelAtProgress; };
        const RawPassResult r = RunRawPasses(job, v.access, stream, hooks);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.bytesWritten, v.session->bytesWritten()) << "the count differs from what the volume took";
        std::uint64_t units = std::accumulate(r.unitsPerPass.begin(), r.unitsPerPass.end(), std::uint64_t{0});
        EXPECT_EQ(units * kUnit, r.bytesWritten);
        EXPECT_EQ(r.unitsVerified, 0u);
        EXPECT_EQ(r.unitsWiped(), 0u) << "no unit took every pass";
        EXPECT_GE(v.source.flushCount(), 1u) << "what was written was not flushed";
        ExpectOnlyRunsChanged(v.before, v.source.bytes(), job.runs);
    }
}

// A unit the medium does not keep fails the verification at that unit; the units before it count
// as verified, the rest not.
TEST(RawPassEngine, VerificationReadsTheMediumAndNamesTheFirstBadUnit) {
    MemoryVolume v(6 << 20);
    const RawPassJob job = ThreeRuns(kSimple, true);
    v.source.setMediumDiffers(20 * kUnit + 17, 0xEE);
    WipeStream stream;
    const RawPassResult r = RunRawPasses(job, v.access, stream);
    EXPECT_EQ(r.status, RawPassResult::Failed);
    EXPECT_EQ(r.error, "Error verifying cluster 20");
    EXPECT_EQ(r.unitsVerified, 3u + 10u);
    EXPECT_EQ(r.bytesVerified, 13u * kUnit);
    EXPECT_GT(v.source.mediumReadCount(), 0u);
}

// A real image through its write session confined to the runs: a large aligned run, small runs,
// the final pass verified from the medium; a write that lands changed is caught by the read-back.
TEST(RawPassEngine, RealImageConfinedToThePlan) {
    platform::test::TempDir dir;
    const std::string path = dir.path("volume.img");
    const auto before = Filled(12 << 20);
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    }
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "a write lands changed" : "clean");
        auto fault = std::make_unique<platform::FaultInjectingSource>(platform::openVolumeSource(path));
        platform::FaultInjectingSource& src = *fault;
        // Four writes a pass (the long run takes two blocks): 27 is the long run's second block in
        // the final pass of DoD 7-pass.
        if (corrupt) src.setCorruptWriteNumber(27);
        std::string why;
        auto session = src.beginWriteSession(&why);
        ASSERT_TRUE(session) << why;
        const RawPassJob job = ThreeRuns(kDod7, true);
        auto plan = std::make_shared<platform::WritePlan>();
        for (const auto& run : job.runs) plan->add(run.offset, run.bytes, "free cluster " + std::to_string(run.firstUnit));
        session->confine(plan);
        WipeStream stream;
        stream.Key(std::vector<std::uint8_t>{9});
        const RawPassResult r = RunRawPasses(job, AccessThrough(src, *session), stream);
        EXPECT_FALSE(session->outsidePlan()) << "a write outside the plan was tried";
        EXPECT_TRUE(session->end());
        const std::uint64_t all = UnitsOf(job);
        EXPECT_EQ(r.bytesWritten, all * kUnit * 7);
        if (corrupt) {
            // The block's middle byte differs on the medium: 452 units into the block of 452 units.
            const std::uint64_t bad = 10 + 2048 + (2500 - 2048) * kUnit / 2 / kUnit;
            EXPECT_EQ(r.status, RawPassResult::Failed);
            EXPECT_EQ(r.error, "Error verifying cluster " + std::to_string(bad));
            EXPECT_EQ(r.unitsVerified, 3 + (bad - 10));
        } else {
            EXPECT_EQ(r.status, RawPassResult::Done) << r.error;
            EXPECT_EQ(r.unitsVerified, all);
        }
        std::ifstream f(path, std::ios::binary);
        const std::vector<std::uint8_t> after{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        ASSERT_EQ(after.size(), before.size());
        ExpectOnlyRunsChanged(before, after, job.runs);
    }
}

// The raw slack wipe of both modules runs on the engine: the slack takes the passes, the file's
// data and the next cluster stay, and a medium that does not keep a byte of the slack fails it.
TEST(RawSlackWipe, WritesOnlyTheSlackAndVerifiesFromTheMedium) {
    for (bool bad : {false, true}) {
        SCOPED_TRACE(bad ? "bad medium" : "good medium");
        MemoryVolume v(64 << 10);
        if (bad) v.source.setMediumDiffers(8192 + 4000, 0x5A);
        RawSlackPlace at;
        at.read = [&](std::uint64_t o, std::uint8_t* d, std::size_t n) { return v.source.read(o, d, n); };
        at.write = [&](std::uint64_t o, std::uint8_t* d, std::size_t n) { return v.session->write(o, d, n); };
        at.flush = [&] { return v.session->flush(); };
        at.readFromMedium = [&](std::uint64_t o, std::uint8_t* d, std::size_t n) { return v.source.readFromMedium(o, d, n); };
        at.clusterOffset = 8192;
        at.cluster = 7;
        at.clusterBytes = 4096;
        at.sectorBytes = 512;
        at.dataBytes = 1000;
        WipeStream stream;
        const FileWipeResult r = WipeSlackRaw(at, stream, {kDod7, true});
        if (bad) {
            EXPECT_EQ(r.status, FileWipeResult::Failed);
            EXPECT_EQ(r.reason, "Error verifying cluster 7");
        } else {
            EXPECT_EQ(r.status, FileWipeResult::Done) << r.reason;
        }
        EXPECT_EQ(v.source.flushCount(), 7u) << "every pass is flushed";
        const auto& after = v.source.bytes();
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 8192 + 1000, v.before.begin())) << "the file's data changed";
        EXPECT_TRUE(std::equal(after.begin() + 12288, after.end(), v.before.begin() + 12288)) << "the next cluster changed";
        EXPECT_FALSE(std::equal(after.begin() + 8192 + 1000, after.begin() + 12288, v.before.begin() + 8192 + 1000));
        EXPECT_EQ(v.source.writeCount(), 7u) << "one write of whole sectors a pass";
    }
}

// The operation layer: report lines, the progress scope on every path out, the item runner, and
// the block-copy loop with its sources and sinks (real files, a volume's write session).
#include "platform/volume_source.h"
#include "shared/ops/block_copy.h"
#include "shared/ops/report.h"
#include "shared/ops/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::ops {
namespace {

using ui::ScriptedUiPort;

// ---- Report -------------------------------------------------------------------------------------

TEST(Report, RendersItemsNotesAndSummaryInOrder) {
    Report r;
    r.done("1. a saved to /t/a");
    r.failed("2. ** Error reading cluster 9 of b");
    r.note("Undelete aborted");
    r.summary("");
    r.summary("Files recovered: 1 of 2");
    EXPECT_EQ(r.items(), 2);
    EXPECT_EQ(r.items(ItemStatus::Done), 1);
    EXPECT_TRUE(r.anyFailed());
    EXPECT_EQ(r.text("\r\n"), "1. a saved to /t/a\r\n2. ** Error reading cluster 9 of b\r\nUndelete aborted\r\n\r\nFiles recovered: 1 of 2");
    EXPECT_EQ(r.bodyText("\n"), "1. a saved to /t/a\n2. ** Error reading cluster 9 of b\nUndelete aborted");
    Report onlySummary;
    onlySummary.summary("Files recovered: 0");
    EXPECT_EQ(onlySummary.text("\n", true), "Files recovered: 0\n");
    Report counted;
    counted.count(ItemStatus::Skipped);
    EXPECT_EQ(counted.items(ItemStatus::Skipped), 1);
    EXPECT_TRUE(counted.lines().empty());
}

TEST(Report, PrintedLinesCannotForgeLinesOrDriveTheTerminal) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"two\nlines", "two\\x0Alines"},
        {"cr\rreturn", "cr\\x0Dreturn"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b" "31m", "c1 \\x9B31m"},
        {"Ärger é", "Ärger é"},
        {"back\\x41slash", "back\\\\x41slash"},
        {"tab\there", "tab\\x09here"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

TEST(Report, PrintReportsAFailedWrite) {
    Report r;
    r.done("recovered: x");
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(r.print(full));
    std::fclose(full);
    std::FILE* null = std::fopen("/dev/null", "w");
    EXPECT_TRUE(r.print(null));
    std::fclose(null);
}

// ---- ProgressScope and RunItems -------------------------------------------------------------------

TEST(ProgressScope, GivesTheWindowBackOnEveryPathOut) {
    for (int path = 0; path < 3; ++path) {
        ScriptedUiPort port;
        try {
            ProgressScope p(port, {"Copy", "file", true, 500});
            EXPECT_FALSE(port.mainWindowEnabled());
            if (path == 1) throw std::runtime_error("boom");
            if (path == 2) p.close();
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(port.mainWindowEnabled()) << "path " << path;
        const auto log = port.progressLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "end") << "path " << path;
    }
}

TEST(RunItems, OneOutcomePerItemStopsWhereAskedAndCatchesAFailingItem) {
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;  // by item; an item of status Failed and line "throw" throws
        int cancelBeforeItem;           // -1: never
        std::size_t finished;
        int done, skipped, failed, cancelled;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"all done", {Outcome::done("a"), Outcome::done("b")}, -1, 2, 2, 0, 0, 0, false},
        {"skip goes on", {Outcome::skipped("a"), Outcome::done("b")}, -1, 2, 1, 1, 0, 0, false},
        {"failure goes on", {Outcome::failed("a", false), Outcome::done("b")}, -1, 2, 1, 0, 1, 0, false},
        {"failure stops", {Outcome::failed("a", true), Outcome::done("b")}, -1, 1, 0, 0, 1, 0, true},
        {"item cancelled", {Outcome::done("a"), Outcome::cancelled("b"), Outcome::done("c")}, -1, 2, 1, 0, 0, 1, true},
        {"cancel before item", {Outcome::done("a"), Outcome::done("b")}, 1, 1, 1, 0, 0, 0, true},
        {"exception stops", {Outcome::done("a"), Outcome::failed("throw", false), Outcome::done("c")}, -1, 2, 1, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        ScriptedUiPort port;
        Report report;
        ProgressScope scope(port, {"Run", "", true, 0});
        int calls = 0;
        const auto r = RunItems(
            report, &scope, c.outcomes.size(),
            [&](std::size_t i) {
                ++calls;
                if (static_cast<int>(i) + 1 == c.cancelBeforeItem) {
                    port.cancelAfter(0);
                    scope.text("the user presses Cancel");
                }
                if (c.outcomes[i].line == "throw") throw std::runtime_error("disk on fire");
                return c.outcomes[i];
            },
            [](const std::string& what) { return "** " + what; });
        EXPECT_EQ(r.finished, c.finished) << c.name;
        EXPECT_EQ(r.stopped, c.stopped) << c.name;
        EXPECT_EQ(report.items(ItemStatus::Done), c.done) << c.name;
        EXPECT_EQ(report.items(ItemStatus::Skipped), c.skipped) << c.name;
        EXPECT_EQ(report.items(ItemStatus::Failed), c.failed) << c.name;
        EXPECT_EQ(report.items(ItemStatus::Cancelled), c.cancelled) << c.name;
        if (std::string(c.name) == "exception stops") {
            EXPECT_EQ(report.lines().back().text, "** disk on fire");
        }
    }
}

TEST(RunItems, AScriptErrorOfATestIsNotSwallowed) {
    ScriptedUiPort port;
    Report report;
    EXPECT_THROW(RunItems(report, nullptr, 1,
                          [&](std::size_t) -> Outcome {
                              port.message("Confirm", "Overwrite?", ui::MessageIcon::Question, ui::MessageButtons::YesNo);
                              return Outcome::done();
                          }),
                 ui::UnexpectedQuestion);
}

// ---- Sources ------------------------------------------------------------------------------------

// Clusters of 4 bytes whose bytes are the cluster number; reads of cluster 13 fail.
struct FakeClusters {
    int reads = 0;
    ClusterReader reader() {
        return [this](std::int64_t first, std::int64_t count, std::uint8_t* into) {
            ++reads;
            for (std::int64_t c = first; c < first + count; ++c) {
                if (c == 13) return false;
                std::memset(into + (c - first) * 4, static_cast<int>(c), 4);
            }
            return true;
        };
    }
};

std::vector<std::uint8_t> Drain(BlockSource& s, std::size_t block, bool* ok, int* holes = nullptr) {
    std::vector<std::uint8_t> out, buf(block);
    for (;;) {
        Chunk c;
        if (!s.next(buf, c)) {
            *ok = false;
            return out;
        }
        if (c.bytes == 0) break;
        if (c.hole) {
            if (holes) ++*holes;
            out.insert(out.end(), c.bytes, 0);
        } else {
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(c.bytes));
        }
    }
    *ok = true;
    return out;
}

TEST(ClusterRunSource, GivesRunsUpToTheLimitReadingConsecutiveClustersTogether) {
    struct Case {
        const char* name;
        std::vector<ClusterRun> runs;
        std::uint64_t limit;
        std::int64_t perRead;
        std::string expect;  // one character per byte: cluster number as a digit/letter, '0' for sparse
        int reads;
        int holes;
    };
    auto bytes = [](std::initializer_list<std::pair<char, int>> parts) {
        std::string s;
        for (auto [c, n] : parts) s.append(static_cast<std::size_t>(n), c);
        return s;
    };
    const std::vector<Case> cases = {
        {"one run, one read", {{2, 3}}, 100, 8, bytes({{2, 4}, {3, 4}, {4, 4}}), 1, 0},
        {"limit inside a cluster", {{2, 3}}, 6, 8, bytes({{2, 4}, {3, 2}}), 1, 0},
        {"reads no cluster past the limit", {{2, 5}}, 4, 8, bytes({{2, 4}}), 1, 0},
        {"one cluster per read", {{2, 3}}, 100, 1, bytes({{2, 4}, {3, 4}, {4, 4}}), 3, 0},
        {"sparse run as a hole", {{5, 1}, {-1, 2}, {7, 1}}, 100, 8, bytes({{5, 4}, {0, 8}, {7, 4}}), 2, 1},
        {"empty and negative runs skipped", {{5, 0}, {6, -3}, {8, 1}}, 100, 8, bytes({{8, 4}}), 1, 0},
        {"a sparse run longer than a block is one hole", {{-1, 1000}}, 100000, 8, bytes({{0, 4000}}), 0, 1},
        {"limit zero", {{2, 3}}, 0, 8, "", 0, 0},
    };
    for (const Case& c : cases) {
        FakeClusters fake;
        ClusterRunSource src(fake.reader(), 4, c.runs, c.limit, c.perRead);
        bool ok = false;
        int holes = 0;
        const auto got = Drain(src, 64, &ok, &holes);
        ASSERT_TRUE(ok) << c.name;
        std::string expect;
        for (char ch : c.expect) expect.push_back(ch);
        EXPECT_EQ(std::string(got.begin(), got.end()), expect) << c.name;
        EXPECT_EQ(src.size(), expect.size()) << c.name;
        EXPECT_EQ(fake.reads, c.reads) << c.name;
        EXPECT_EQ(holes, c.holes) << c.name;
    }
}

TEST(ClusterRunSource, AFailedReadNamesTheClusterThatFails) {
    FakeClusters fake;
    ClusterRunSource src(fake.reader(), 4, {{10, 6}}, 1000, 8);
    bool ok = true;
    const auto got = Drain(src, 64, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(src.failedCluster(), 13);
    EXPECT_EQ(src.failure(), "Error reading cluster 13");
}

TEST(ClusterRunSource, AHugeClaimedRunDoesNotOverflow) {
    FakeClusters fake;
    ClusterRunSource src(fake.reader(), 4096, {{-1, INT64_MAX}, {-1, INT64_MAX}}, UINT64_MAX, 8);
    EXPECT_EQ(src.size(), UINT64_MAX);
    ClusterRunSource limited(fake.reader(), 4096, {{-1, INT64_MAX}}, 10000, 8);
    EXPECT_EQ(limited.size(), 10000u);
}

// A reader that stores no zeros takes each sparse run whole, however many clusters it claims, and
// the clusters behind it still come: the steps follow the runs, not their lengths.
TEST(ClusterRunSource, WholeHolesComeInOneStepEachAndTheDataBehindThemFollows) {
    FakeClusters fake;
    ClusterRunSource src(fake.reader(), 4, {{2, 1}, {-1, INT64_MAX / 8}, {-1, 5}, {3, 2}}, UINT64_MAX, 8);
    src.setWholeHoles(true);
    std::vector<std::uint8_t> buf(64);
    std::vector<std::pair<std::uint64_t, bool>> steps;
    std::string data;
    for (int i = 0; i < 10; ++i) {
        Chunk c;
        ASSERT_TRUE(src.next(buf, c));
        if (c.bytes == 0) break;
        steps.emplace_back(c.bytes, c.hole);
        if (!c.hole) data.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    }
    const std::vector<std::pair<std::uint64_t, bool>> expected = {
        {4, false}, {std::uint64_t(INT64_MAX / 8) * 4, true}, {20, true}, {8, false}};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(data, std::string("\2\2\2\2\3\3\3\3\4\4\4\4"));
}

// ---- Sinks and the loop ---------------------------------------------------------------------------

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string t = (std::filesystem::temp_directory_path() / "tw-ops-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(FileSink, SparseRunsBecomeHolesAndTheLengthIsExact) {
    TempFolder dir;
    const std::string path = dir.path + "/sparse.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    FakeClusters fake;
    // 1 cluster of data, 64 MiB of sparse clusters, 1 cluster, then a sparse tail.
    const std::int64_t sparse = (64 << 20) / 4096;
    ClusterRunSource src(
        [&](std::int64_t first, std::int64_t count, std::uint8_t* into) {
            std::memset(into, static_cast<int>(first), static_cast<std::size_t>(count) * 4096);
            return true;
        },
        4096, {{1, 1}, {-1, sparse}, {2, 1}, {-1, sparse}}, UINT64_MAX, 16);
    FileSink sink(fd, path);
    const CopyOutcome r = CopyBlocks(src, sink, 1 << 20);
    ASSERT_EQ(r.status, CopyStatus::Done);
    ASSERT_TRUE(sink.finish()) << sink.failure();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), src.size());
    EXPECT_EQ(r.bytes, src.size());
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the sparse runs took disk space";
    std::ifstream f(path, std::ios::binary);
    f.seekg(4096 + (64 << 20));
    EXPECT_EQ(f.get(), 2);
}

// Appended to an existing file, a hole lengthens it at once: no zero is written.
TEST(FileSink, AnAppendedHoleLengthensTheFileWithoutWritingIt) {
    TempFolder dir;
    const std::string path = dir.path + "/appended.bin";
    std::ofstream(path) << "ab";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    FileSink sink(fd, path, true);
    constexpr std::uint64_t kHole = std::uint64_t(1) << 40;
    ASSERT_TRUE(sink.skip(kHole)) << sink.failure();
    ASSERT_TRUE(sink.write(std::vector<std::uint8_t>{'z'}));
    ASSERT_TRUE(sink.finish()) << sink.failure();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(std::uint64_t(st.st_size), 2 + kHole + 1);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the hole took disk space";
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(2 + kHole));
    EXPECT_EQ(f.get(), 'z');
}

TEST(FileSink, AFullDiskGivesTheSystemsReasonAndDiscardLeavesNoFile) {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    MemorySource src(std::vector<std::uint8_t>(10000, 1));
    FileSink sink(fd, "");
    const CopyOutcome r = CopyBlocks(src, sink, 4096);
    EXPECT_EQ(r.status, CopyStatus::WriteError);
    EXPECT_EQ(sink.failure(), std::strerror(ENOSPC));

    TempFolder dir;
    const std::string path = dir.path + "/partial.bin";
    const int fd2 = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    FileSink partial(fd2, path);
    ASSERT_TRUE(partial.write(std::vector<std::uint8_t>(10, 1)));
    partial.discard();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VolumeSink, WritesItsExtentsOnlyThroughTheSessionAndNamesTheFailedPlace) {
    platform::MemoryVolumeSource vol(std::vector<std::uint8_t>(64 * 1024, 0xEE));
    std::string why;
    auto session = vol.beginWriteSession(&why);
    ASSERT_TRUE(session);
    std::uint8_t next = 0;
    PatternSource zeros(3 * 4096, [&](std::span<std::uint8_t> b) {
        for (auto& x : b) x = next++;
    });
    VolumeSink sink([&](std::uint64_t off, std::span<const std::uint8_t> d) { return session->write(off, d.data(), d.size()); },
                    {{4096, 4096}, {40960, 8192}}, [&] { return session->flush(); });
    EXPECT_EQ(sink.capacity(), 3u * 4096);
    const CopyOutcome r = CopyBlocks(zeros, sink, 1000);
    ASSERT_EQ(r.status, CopyStatus::Done);
    EXPECT_TRUE(sink.finish());
    ASSERT_TRUE(session->end());
    const auto& b = vol.bytes();
    EXPECT_EQ(b[4095], 0xEE);
    EXPECT_EQ(b[4096], 0);
    EXPECT_EQ(b[8191], static_cast<std::uint8_t>(4095));
    EXPECT_EQ(b[8192], 0xEE) << "between the extents nothing is written";
    EXPECT_EQ(b[40960], static_cast<std::uint8_t>(4096));
    EXPECT_EQ(b[49151], static_cast<std::uint8_t>(12287));
    EXPECT_EQ(b[49152], 0xEE);

    // The third write fails: the loop stops with a write error at that place.
    platform::MemoryVolumeSource failing(std::vector<std::uint8_t>(64 * 1024, 0));
    failing.setFailWriteNumber(3);
    auto s2 = failing.beginWriteSession(&why);
    PatternSource ones(4 * 4096, [](std::span<std::uint8_t> b2) { std::fill(b2.begin(), b2.end(), 1); });
    VolumeSink sink2([&](std::uint64_t off, std::span<const std::uint8_t> d) { return s2->write(off, d.data(), d.size()); },
                     {{0, 16384}});
    const CopyOutcome r2 = CopyBlocks(ones, sink2, 4096);
    EXPECT_EQ(r2.status, CopyStatus::WriteError);
    EXPECT_EQ(r2.bytes, 8192u);
    EXPECT_EQ(sink2.failedOffset(), 8192u);
    EXPECT_EQ(failing.bytes()[8192], 0);
}

TEST(CopyBlocks, StepsBeforeEveryBlockAndStopsOnCancelOrReadError) {
    MemorySource src(std::vector<std::uint8_t>(10, 7));
    struct Null : BlockSink {
        std::uint64_t n = 0;
        bool write(std::span<const std::uint8_t> d) override {
            n += d.size();
            return true;
        }
        bool finish() override { return true; }
    } sink;
    std::vector<std::uint64_t> seen;
    const CopyOutcome r = CopyBlocks(src, sink, 4, [&](std::uint64_t done) {
        seen.push_back(done);
        return done < 8;
    });
    EXPECT_EQ(r.status, CopyStatus::Cancelled);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 4, 8}));
    EXPECT_EQ(sink.n, 8u);

    FakeClusters fake;
    ClusterRunSource bad(fake.reader(), 4, {{12, 3}}, 100, 1);
    Null sink2;
    const CopyOutcome r2 = CopyBlocks(bad, sink2, 4);
    EXPECT_EQ(r2.status, CopyStatus::ReadError);
    EXPECT_EQ(r2.bytes, 4u);
    EXPECT_EQ(bad.failure(), "Error reading cluster 13");
}

}  // namespace
}  // namespace tw::ops

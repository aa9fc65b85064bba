// The engine against The Sleuth Kit on the same images: every name `fls -r -p` lists appears in
// `tarnwick-ntfs --list` with its record number, deleted state and path, and the bytes of each
// file's unnamed data equal what `icat` gives.
#include "ntfs_test_support.h"
#include "shared/testing/shared_data.h"

#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <sys/wait.h>

namespace tw::ntfs::test {
namespace {

struct Row {
    std::string path, name, del;
    std::int64_t size = 0;
    int record = 0;
};

std::vector<std::string> splitCsvLine(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        EXPECT_EQ(line[i], '"') << line;
        std::string v;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') { v += '"'; ++i; continue; }
                break;
            }
            v += line[i];
        }
        out.push_back(v);
        i += 2;  // closing quote and comma
    }
    return out;
}

std::vector<Row> listImage(const std::string& image) {
    int status = 0;
    const std::string text = run(std::string(TARNWICK_NTFS_BIN) + " --list '" + image + "'", &status);
    EXPECT_EQ(status, 0) << image;
    std::vector<Row> rows;
    std::size_t pos = 0;
    bool header = true;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "lines end in CR LF";
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        const auto f = splitCsvLine(line);
        EXPECT_EQ(f.size(), 12u) << line;
        if (f.size() != 12) continue;
        if (header) { header = false; continue; }
        Row r{f[0], f[1], f[2], f[3] == "<dir>" ? -1 : std::stoll(f[3]), std::stoi(f[7])};
        rows.push_back(r);
    }
    return rows;
}

struct FlsEntry {
    std::string path;  // as fls prints it, with '/'
    int record = 0;
    bool deleted = false;
    bool realloc = false;
};

std::vector<FlsEntry> flsImage(const std::string& image) {
    std::vector<FlsEntry> out;
    std::istringstream in(run("fls -r -p '" + image + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string head = line.substr(0, tab);
        FlsEntry e;
        e.path = line.substr(tab + 1);
        e.deleted = head.find(" * ") != std::string::npos;
        e.realloc = head.find("(realloc)") != std::string::npos;
        const std::size_t sp = head.find_last_of(' ');
        e.record = std::atoi(head.c_str() + sp + 1);
        out.push_back(e);
    }
    return out;
}

std::string baseName(const std::string& p) {
    const std::size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}
std::string dirPart(const std::string& p) {
    const std::size_t s = p.find_last_of('/');
    return s == std::string::npos ? "" : p.substr(0, s + 1);
}
std::string toWindows(std::string p) {
    for (char& c : p) if (c == '/') c = '\\';
    return "C:\\" + p;
}

void compareWithFls(const std::string& image) {
    requireTool("fls");
    const auto rows = listImage(image);
    ASSERT_FALSE(rows.empty()) << image;
    std::multimap<std::pair<int, std::string>, const Row*> byRecordName;
    for (const Row& r : rows) byRecordName.emplace(std::make_pair(r.record, r.name), &r);
    int compared = 0;
    for (const FlsEntry& f : flsImage(image)) {
        // fls's virtual orphan folder and the names it invents for records without one.
        if (f.path == "$OrphanFiles") continue;
        const bool orphan = f.path.rfind("$OrphanFiles/", 0) == 0;
        std::string name = baseName(f.path);
        if (orphan && name.rfind("OrphanFile-", 0) == 0) continue;
        // A name whose record has since been given to another file lives only in directory slack.
        if (f.realloc) continue;
        auto found = byRecordName.equal_range({f.record, name});
        if (found.first == found.second && name.find(':') != std::string::npos) {
            name = name.substr(0, name.find(':'));  // a named stream or index of the file
            found = byRecordName.equal_range({f.record, name});
        }
        ASSERT_NE(found.first, found.second) << image << ": fls lists " << f.path << " (record " << f.record << ")";
        const Row& r = *found.first->second;
        EXPECT_EQ(r.del == "x", f.deleted) << image << ": " << f.path;
        if (!orphan && !r.path.empty()) {
            bool samePath = false;
            for (auto it = found.first; it != found.second; ++it) samePath = samePath || it->second->path == toWindows(dirPart(f.path));
            EXPECT_TRUE(samePath) << image << ": " << f.path << " listed under " << r.path;
        }
        ++compared;
    }
    EXPECT_GT(compared, 20) << image;
}

// The other way: every live entry of the list is a name fls lists for the same record (directly,
// or as NAME:STREAM for files that have only named data, such as $Secure). Two kinds of entry have
// no name in any directory by design, and are the only ones allowed to differ:
//  - the root directory's own name "." (record 5): fls lists what the root holds, not the root;
//  - "<none>" entries: records in use that keep no name (the reserved records 12-15, extension
//    records whose names and data belong to their base record).
void compareLiveEntriesWithFls(const std::string& image) {
    requireTool("fls");
    const auto rows = listImage(image);
    ASSERT_FALSE(rows.empty()) << image;
    std::set<std::pair<int, std::string>> fls;
    std::set<int> named;
    for (const FlsEntry& f : flsImage(image)) {
        if (f.deleted) continue;
        named.insert(f.record);
        std::string name = baseName(f.path);
        fls.emplace(f.record, name);
        if (name.find(':') != std::string::npos) fls.emplace(f.record, name.substr(0, name.find(':')));
    }
    int root = 0, unnamed = 0, compared = 0;
    std::set<std::tuple<int, std::string, std::string>> listed;
    for (const Row& r : rows) {
        // A name is listed once: the records are decoded in pieces by two threads, and no piece
        // may be taken twice or lost.
        EXPECT_TRUE(listed.emplace(r.record, r.path, r.name).second)
            << image << ": " << r.path << r.name << " (record " << r.record << ") is listed twice";
        if (r.del == "x") continue;
        if (r.record == 5 && r.name == ".") {
            ++root;
            EXPECT_EQ(r.path, "C:\\");
            continue;
        }
        if (r.name == "<none>") {
            ++unnamed;
            EXPECT_EQ(r.path, "") << image << ": record " << r.record;
            EXPECT_FALSE(named.count(r.record)) << image << ": record " << r.record << " has a name that fls lists";
            continue;
        }
        EXPECT_TRUE(fls.count({r.record, r.name})) << image << ": the list has the live " << r.path << r.name << " (record "
                                                   << r.record << "), fls does not";
        ++compared;
    }
    EXPECT_EQ(root, 1) << image;
    EXPECT_GE(unnamed, 4) << image << ": the reserved records 12-15";
    EXPECT_GT(compared, 20) << image;
}

// Unnamed data of every named record, read through the engine, against icat.
// Every file with non-resident data (up to a bound) and the first resident ones.
void compareWithIcat(const std::string& image, std::size_t maxFiles) {
    requireTool("icat");
    NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(image) : nullptr; });
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    MftModel model(vol);
    ASSERT_TRUE(model.LoadAllMftRecords());
    const auto& recs = model.MftRecList();
    std::size_t checked = 0, nonResident = 0, resident = 0;
    for (std::size_t n = 16; n < recs.size() && checked < maxFiles; ++n) {
        const tmftrec& r = recs[n];
        const auto names = model.Names(std::int32_t(n));
        if (r.Directory || names.empty() || model.Name(names[0]) == "<none>" || r.Size > (8 << 20)) continue;
        const tdataattr* data = model.Attr(std::int32_t(n), r.DataAttrIndex);
        if (!data || !model.IsUnnamedData(*data)) continue;
        tbytearray ours;
        if (data->ValueOffset > 0) {
            if (++resident > 30) continue;
            ASSERT_TRUE(vol.ReadMftRecordPart(data->ValueOffset, std::int32_t(data->Size), ours, std::int64_t(n)));
        } else {
            vol.ReadRunData(model.DataRunsOf(std::int32_t(n)), ours, std::uint64_t(r.Size));
            ours.resize(std::size_t(r.Size));
            ++nonResident;
        }
        int status = 0;
        const std::string theirs = run("icat '" + image + "' " + std::to_string(n) + " 2>/dev/null", &status);
        if (status != 0) continue;  // icat refuses some deleted records
        EXPECT_EQ(std::string(ours.begin(), ours.end()) == theirs, true)
            << image << ": record " << n << " " << model.Name(names[0]) << " (" << ours.size() << " vs " << theirs.size() << " bytes)";
        ++checked;
    }
    EXPECT_GT(checked, 3u);
    EXPECT_GE(nonResident, 2u);
}

class FixtureOracleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureOracleTest, EveryFlsNameIsListed) { compareWithFls(fixture(GetParam())); }
TEST_P(FixtureOracleTest, EveryLiveEntryIsAnFlsName) { compareLiveEntriesWithFls(fixture(GetParam())); }
TEST_P(FixtureOracleTest, DataEqualsIcat) { compareWithIcat(fixture(GetParam()), 150); }

INSTANTIATE_TEST_SUITE_P(Images, FixtureOracleTest, ::testing::Values("ntfs-main.img", "ntfs-small.img", "ntfs-scale-20500.img"));

const std::string kJpegImage = std::string(NTFS_REAL_DIR) + "/8-jpeg-search/8-jpeg-search.dd";

TEST(RealWindowsImageTest, EveryFlsNameIsListed) {
    TW_REQUIRE_SHARED_DATA();
    compareWithFls(kJpegImage);
}
TEST(RealWindowsImageTest, EveryLiveEntryIsAnFlsName) {
    TW_REQUIRE_SHARED_DATA();
    compareLiveEntriesWithFls(kJpegImage);
}
TEST(RealWindowsImageTest, DataEqualsIcat) {
    TW_REQUIRE_SHARED_DATA();
    compareWithIcat(kJpegImage, 150);
}

// The answer key of the image: the two deleted files and the named stream.
TEST(RealWindowsImageTest, AnswerKey) {
    TW_REQUIRE_SHARED_DATA();
    const auto rows = listImage(kJpegImage);
    auto has = [&](int record, const char* path, const char* name, const char* del, std::int64_t size) {
        for (const Row& r : rows)
            if (r.record == record && r.name == name) {
                EXPECT_EQ(r.path, path) << name;
                EXPECT_EQ(r.del, del) << name;
                EXPECT_EQ(r.size, size) << name;
                return;
            }
        ADD_FAILURE() << name << " not listed";
    };
    has(32, "C:\\del1\\", "file6.jpg", "x", 175630);
    has(31, "C:\\del2\\", "file7.hmm", "x", 326859);
    NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(kJpegImage) : nullptr; });
    ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
    MftModel model(vol);
    ASSERT_TRUE(model.LoadAllMftRecords());
    bool stream = false;
    for (const tfileinfo& e : model.FileInfoList())
        if (model.Name(e) == "file13.dll")
            for (std::uint32_t a : model.Attrs(e.Record))
                stream = stream || model.Title(model.DataAttrList()[a]) == "0080  here";
    EXPECT_TRUE(stream);
}

// Deleted files read back through their runs equal the originals kept by the fixture script.
TEST(DeletedFilesTest, RecoveredBytesEqualTheOriginals) {
    struct Case { const char* image; const char* name; const char* original; } cases[] = {
        {"ntfs-main.img", "note.txt", "ntfs-main-olddir_note.txt"},
        {"ntfs-main.img", "photo.jpg", "ntfs-main-olddir_sub_photo.jpg"},
        {"ntfs-main.img", "gone-large.bin", "ntfs-main-gone-large.bin"},
        {"ntfs-main.img", "gone-small.txt", "ntfs-main-gone-small.txt"},
        {"ntfs-small.img", "erased.bin", "ntfs-small-erased.bin"},
    };
    for (const Case& c : cases) {
        const std::string image = fixture(c.image);
        NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(image) : nullptr; });
        ASSERT_EQ(vol.LoadVolume('C'), kLoaded);
        MftModel model(vol);
        ASSERT_TRUE(model.LoadAllMftRecords());
        const tfileinfo* e = nullptr;
        for (const tfileinfo& x : model.FileInfoList())
            if (model.Name(x) == c.name) e = &x;
        ASSERT_NE(e, nullptr) << c.name;
        const tmftrec& r = model.MftRecList()[std::size_t(e->Record)];
        EXPECT_TRUE(r.Deleted) << c.name;
        const tdataattr* d = model.Attr(e->Record, r.DataAttrIndex);
        ASSERT_NE(d, nullptr);
        tbytearray bytes;
        if (d->ValueOffset > 0) {
            ASSERT_TRUE(vol.ReadMftRecordPart(d->ValueOffset, std::int32_t(d->Size), bytes, e->Record));
        } else {
            vol.ReadRunData(model.DataRunsOf(e->Record), bytes, std::uint64_t(r.Size));
            bytes.resize(std::size_t(r.Size));
        }
        EXPECT_EQ(bytes, readFile(fixture(std::string("originals/") + c.original))) << c.name;
    }
}

// The whole list of a small volume kept in the repository (ntfs/tests/golden, made by
// scripts/make-golden-ntfs.sh) against the text kept beside it: any change of the output is a
// visible difference. Times are shown in UTC (the tests run with TZ=UTC).
TEST(GoldenTest, ListOfAFixedVolume) {
    const std::string image = fixture("ntfs-golden.img");
    const std::string golden = std::string(NTFS_GOLDEN_DIR) + "/ntfs-golden.list";
    ASSERT_EQ(run("sha256sum '" + image + "'").substr(0, 64),
              "2a6e21e93d096304e8faf340ab645f957a07f48d4883c779c83df70e1766c7c7")
        << image << " is not the volume kept in " << NTFS_GOLDEN_DIR;
    int status = 0;
    const std::string list = run("TZ=UTC " + std::string(TARNWICK_NTFS_BIN) + " --list '" + image + "'", &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(list, std::string(expected.begin(), expected.end()))
        << "to see the difference: diff <(TZ=UTC " << TARNWICK_NTFS_BIN << " --list " << image << ") " << golden;
}

struct CliOutput {
    int status = -1;  // the exit status, -1 when ended by a signal
    std::string out, err;
};

// Runs tarnwick-ntfs without a display (so that no window can open), capturing both streams.
CliOutput runCli(const std::string& args) {
    const std::string base = ::testing::TempDir() + "ntfs-cli-" + std::to_string(::getpid());
    int status = 0;
    run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(TARNWICK_NTFS_BIN) + " " + args + " >'" +
            base + ".out' 2>'" + base + ".err'",
        &status);
    CliOutput r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = readFile(base + ".out"), err = readFile(base + ".err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

// Every argument is checked before any window; unknown options are usage errors (never volume
// names); --help and -h print the usage on standard output; without a display the window is not
// tried and the command line is named.
TEST(CliTest, OptionsAndExitStatusesWithoutADisplay) {
    const std::string image = "'" + fixture("ntfs-small.img") + "'";
    const std::string text = ::testing::TempDir() + "not-a-volume.txt";
    {
        std::ofstream f(text);
        for (int i = 0; i < 200; ++i) f << "plain text, no boot record\n";
    }
    const char* kNoWindow = TW_WINDOW_BUILT ? "tarnwick-ntfs: no display to open the window on. Use the command line instead:\n"
                                            : "tarnwick-ntfs: this build has no window. Use the command line instead:\n";
    enum Stream { kOut, kErr, kNone };
    struct Case { std::string args; int status; Stream usage; const char* err; } cases[] = {
        {"--help", 0, kOut, ""},
        {"-h", 0, kOut, ""},
        {"--list " + image + " -h", 0, kOut, ""},
        {"--bogus", 1, kErr, "tarnwick-ntfs: unknown option --bogus\n"},
        {"-x " + image, 1, kErr, "tarnwick-ntfs: unknown option -x\n"},
        {image + " --bogus", 1, kErr, "tarnwick-ntfs: unknown option --bogus\n"},
        {"--list", 1, kErr, "tarnwick-ntfs: --list needs a volume\n"},
        {"--list --bogus x.img", 1, kErr, "tarnwick-ntfs: unknown option --bogus\n"},
        {"--undelete " + image, 1, kErr, "tarnwick-ntfs: --undelete needs --out DIR\n"},
        {"--list '" + text + "'", 2, kNone, "Non-NTFS file system detected for drive C. T"},
        {"--list /nonexistent/volume.img", 2, kNone, "Error loading boot record for drive C. T"},
        {"", 1, kNone, kNoWindow},
        {image, 1, kNone, kNoWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliOutput r = runCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.usage != kNone) {
            const std::string& usage = c.usage == kOut ? r.out : r.err;
            EXPECT_NE(usage.find("Usage: tarnwick-ntfs"), std::string::npos) << r.err;
            EXPECT_NE(usage.find("Exit status: 0 done, 1 usage error, 2 the volume does not load, 3 a file was not recovered."),
                      std::string::npos);
        }
        if (c.usage == kOut) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    const CliOutput noWindow = runCli("");
    EXPECT_NE(noWindow.err.find("tarnwick-ntfs --list VOLUME"), std::string::npos);
    // --dos-names chooses the DOS names; a drive letter names a volume given with --drive.
    const CliOutput dos = runCli("--list --dos-names " + image);
    EXPECT_EQ(dos.status, 0);
    const CliOutput lettered = runCli("--drive F=" + image + " --list F:");
    EXPECT_EQ(lettered.status, 0) << lettered.err;
    EXPECT_NE(lettered.out.find("\"F:\\many\\\",\"runs.bin\""), std::string::npos) << lettered.out.substr(0, 300);
    std::remove(text.c_str());
}

TEST(CliTest, DosNamesOnTheRealWindowsImage) {
    TW_REQUIRE_SHARED_DATA();
    int status = 0;
    const std::string dos = run(std::string(TARNWICK_NTFS_BIN) + " --list --dos-names '" + kJpegImage + "'", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(dos.find("\"SYSTEM~1\""), std::string::npos);
    EXPECT_EQ(dos.find("\"System Volume Information\""), std::string::npos);
}

}  // namespace
}  // namespace tw::ntfs::test

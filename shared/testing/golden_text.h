// Golden text of the command-line programs: the whole of what a run prints (its exit status,
// standard output and standard error) on a volume whose bytes never change, compared with a file
// kept in the repository, so that any change of the output is a visible difference.
//
// Whatever differs from one run to the next is replaced in this file and nowhere else:
//  - the paths of the volumes a test hands to the program (the fixture, and the scratch copy a
//    writing command works on) are replaced by the names the test gives them ("<volume>",
//    "<copy>"), and the scratch folder by "<scratch>";
//  - the programs run without a display, with TZ=UTC and a settings folder of their own (empty), so
//    neither the machine's settings nor its time zone reach the output.
// The volumes' own times are fixed when they are made, and none of the compared commands prints the
// time of the run (the erasure record, which does, is not asked for).
//
// TARNWICK_UPDATE_GOLDEN=1 in the environment writes the golden files instead of comparing them;
// review the difference (git diff) before committing it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program ended on a signal
    std::string out, err;
};

inline std::string QuoteForShell(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` with `args` as the golden runs do: no display, TZ=UTC, settings under `scratch`.
inline ProgramRun RunForGolden(const std::string& program, const std::vector<std::string>& args, const std::string& scratch) {
    const std::string config = scratch + "/golden-config";
    std::filesystem::create_directories(config);
    const std::string base = scratch + "/golden-run-" + std::to_string(::getpid());
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TZ=UTC XDG_CONFIG_HOME=" + QuoteForShell(config) +
                      " " + QuoteForShell(program);
    for (const std::string& a : args) cmd += " " + QuoteForShell(a);
    cmd += " >" + QuoteForShell(base + ".out") + " 2>" + QuoteForShell(base + ".err");
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWholeFile(base + ".out");
    r.err = ReadWholeFile(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return r;
}

// The volatile names of a run: each path (longest first, so that a path inside another is found
// whole) with the fixed name the golden text shows for it.
using GoldenNames = std::vector<std::pair<std::string, std::string>>;

inline std::string ReplaceVolatile(std::string text, GoldenNames names) {
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [path, name] : names) {
        if (path.empty()) continue;
        for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
            text.replace(at, path.size(), name);
    }
    return text;
}

// One run as the golden file shows it: the command line, the exit status and both streams whole.
inline std::string GoldenRecord(const std::string& programName, const std::vector<std::string>& args, const ProgramRun& r,
                                const GoldenNames& names) {
    std::string text = "$ " + programName;
    for (const std::string& a : args)
        text += " " + (a.find_first_of(" \\'\"?*$;&|<>()") == std::string::npos && !a.empty() ? a : QuoteForShell(a));
    text += "\n[exit status " + std::to_string(r.status) + "]\n";
    text += "[standard output]\n" + r.out;
    if (!r.out.empty() && r.out.back() != '\n') text += "\n[no newline at the end]\n";
    text += "[standard error]\n" + r.err;
    if (!r.err.empty() && r.err.back() != '\n') text += "\n[no newline at the end]\n";
    return ReplaceVolatile(text, names) + "\n";
}

// What a writing command changed in a listing: the lines it removed ("- ") and added ("+ "), each
// in the order of its own listing, without the listing's CR.
inline std::string ListingChange(const std::string& before, const std::string& after) {
    auto lines = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            v.push_back(line);
        }
        return v;
    };
    const std::vector<std::string> a = lines(before), b = lines(after);
    std::map<std::string, int> left;
    for (const std::string& l : b) ++left[l];
    std::string text;
    for (const std::string& l : a)
        if (left[l] > 0) --left[l];
        else text += "- " + l + "\n";
    std::map<std::string, int> had;
    for (const std::string& l : a) ++had[l];
    for (const std::string& l : b)
        if (had[l] > 0) --had[l];
        else text += "+ " + l + "\n";
    return text;
}

// Compares `actual` with the golden file, or writes it with TARNWICK_UPDATE_GOLDEN=1.
inline void ExpectGoldenFile(const std::string& actual, const std::string& path) {
    const char* update = std::getenv("TARNWICK_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const std::string expected = ReadWholeFile(path);
    ASSERT_FALSE(expected.empty()) << path << " is missing: run the test with TARNWICK_UPDATE_GOLDEN=1 to write it";
    EXPECT_EQ(actual, expected) << "the output differs from " << path
                                << "; to see how, run the test with TARNWICK_UPDATE_GOLDEN=1 and look at git diff";
}

// A golden file holds the runs of one command: `{volume}` in an argument stands for the fixed volume,
// `{copy}` for a fresh copy of it made before the run. A run that writes works on the copy, and its
// record ends with what it changed in the copy's `--list`.
struct GoldenRunSpec {
    std::vector<std::string> args;
    bool writes = false;
};
struct GoldenCase {
    std::string file;  // in the golden folder
    std::vector<GoldenRunSpec> runs;
};
struct GoldenProgram {
    std::string binary, name;  // the program's path, and its name as the golden text shows it
    std::string volume;        // the fixed volume
    std::string scratch;       // a folder of the test's own
    std::string goldenDir;
    std::string sha256;  // of the fixed volume: another volume would make every difference meaningless
};

inline void CheckGoldenCase(const GoldenProgram& p, const GoldenCase& c) {
    SCOPED_TRACE(c.file);
    std::filesystem::create_directories(p.scratch);
    std::string sum;
    if (FILE* f = ::popen(("sha256sum " + QuoteForShell(p.volume)).c_str(), "r")) {
        char buf[128] = {};
        sum = std::fgets(buf, sizeof buf, f) ? buf : "";
        ::pclose(f);
    }
    ASSERT_EQ(sum.substr(0, 64), p.sha256) << p.volume << " is not the volume the golden text was made from";
    const std::string copy = p.scratch + "/golden-copy.img";
    const GoldenNames names = {{copy, "<copy>"}, {p.volume, "<volume>"}, {p.scratch, "<scratch>"}};
    std::string text;
    for (const GoldenRunSpec& run : c.runs) {
        std::vector<std::string> args = run.args;
        bool onCopy = false;
        for (std::string& a : args)
            for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{volume}", p.volume}, {"{copy}", copy}})
                if (const std::size_t at = a.find(mark); at != std::string::npos) {
                    a.replace(at, mark.size(), path);
                    onCopy = onCopy || mark == "{copy}";
                }
        if (onCopy) {
            std::filesystem::copy_file(p.volume, copy, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
        const std::string before = run.writes ? RunForGolden(p.binary, {"--list", copy}, p.scratch).out : std::string();
        const ProgramRun r = RunForGolden(p.binary, args, p.scratch);
        text += GoldenRecord(p.name, run.args, r, names);
        if (run.writes) {
            const ProgramRun after = RunForGolden(p.binary, {"--list", copy}, p.scratch);
            text += "[--list of the copy: " + std::string(after.status == 0 ? "" : "exit status " + std::to_string(after.status) + ", ") +
                    "lines removed (-) and added (+)]\n" + ReplaceVolatile(ListingChange(before, after.out), names) + "\n";
        }
    }
    if (std::filesystem::exists(copy)) std::filesystem::remove(copy);
    ExpectGoldenFile(text, p.goldenDir + "/" + c.file);
}

// A parameterised test's name for a golden case: its file name without the extension.
inline std::string GoldenCaseName(const ::testing::TestParamInfo<GoldenCase>& info) {
    std::string name = info.param.file.substr(0, info.param.file.rfind('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace tw::testing

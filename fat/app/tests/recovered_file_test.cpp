// Recovered files (undelete) are created only inside the chosen folder and never through a link.
#include "shared/output/recovered_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tw::output {
namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tw-safe-XXXXXX";
        // mkdtemp fills in the X's of the writable template in place and creates the folder.
        path_ = ::mkdtemp(tmpl);
    }
    // The folder and everything in it are removed on destruction.
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ReadAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    // Reads the whole file as bytes.
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(SafeFileName, EveryNameFromAVolumeBecomesAUsableFileName) {
    // Each three-byte UTF-8 sequence is one CJK character. With ".txt", 83 characters take 249+4 =
    // 253 bytes and 84 would take 256, so the cut falls on a whole character.
    std::string cjk;  // 251 CJK characters: 753 bytes of UTF-8
    for (int i = 0; i < 251; ++i) cjk += "\xe6\x96\x87";
    std::string cjk85;  // what fits in 255 bytes with ".txt": 83 characters
    for (int i = 0; i < 83; ++i) cjk85 += "\xe6\x96\x87";
    struct Case { std::string in; std::string out; };
    // Separators, NUL and control characters become '_'. ".", ".." and "" become underscores, but
    // "..." stays. Valid UTF-8 stays. A 200-byte extension is dropped rather than kept at the cost
    // of the name.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"a/b/../c", "a_b_.._c"},
        {std::string("nul\0x", 5), "nul_x"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"...", "..."},
        {"?ELME.TXT", "?ELME.TXT"},
        {"line\nbreak\r.txt", "line_break_.txt"},
        {"\x1b[31mred\x7f", "_[31mred_"},
        {"tab\tname", "tab_name"},
        {"Ärger é.doc", "Ärger é.doc"},
        {cjk + ".txt", cjk85 + ".txt"},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(300, 'a') + "." + std::string(200, 'x'), std::string(255, 'a')},
    };
    for (const Case& c : cases) {
        const std::string got = SafeFileName(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_LE(got.size(), kMaxFileNameBytes);
        // Running a safe name through again must change nothing.
        EXPECT_EQ(SafeFileName(got), got) << "a safe name stays as it is";
    }
}

TEST(CreateRecoveredFile, NeverWritesThroughALink) {
    TempDir dir, outside;
    const std::string victim = outside.path() + "/victim";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, dir.path() + "/evil");
    // Without replace an existing entry is refused; with it, the link itself is replaced.
    EXPECT_EQ(CreateRecoveredFile(dir.path(), "evil", false), -1);
    const int fd = CreateRecoveredFile(dir.path(), "evil", true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(ReadAll(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir.path() + "/evil"));
    EXPECT_EQ(ReadAll(dir.path() + "/evil"), "new");
    // Names that leave the folder or name it are refused.
    EXPECT_EQ(CreateRecoveredFile(dir.path(), "../escape", true), -1);
    EXPECT_EQ(CreateRecoveredFile(dir.path(), "..", true), -1);
    EXPECT_FALSE(fs::exists(outside.path() + "/../escape"));
    // A folder of that name is not removed.
    fs::create_directory(dir.path() + "/sub");
    // A directory of that name is refused and not removed.
    EXPECT_EQ(CreateRecoveredFile(dir.path(), "sub", true), -1);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/sub"));
}

TEST(UniqueFileName, NumbersTakenNames) {
    TempDir dir;
    EXPECT_EQ(UniqueFileName(dir.path(), "a.txt"), "a.txt");
    std::ofstream(dir.path() + "/a.txt") << "x";
    std::ofstream(dir.path() + "/a (2).txt") << "x";
    // Numbering starts at (2) and skips names already taken.
    EXPECT_EQ(UniqueFileName(dir.path(), "a.txt"), "a (3).txt");
    fs::create_symlink("/nonexistent", dir.path() + "/dangling");
    // A dangling link counts as taken. A name without an extension gets the number at its end.
    EXPECT_EQ(UniqueFileName(dir.path(), "dangling"), "dangling (2)");
    // A long name keeps its number and its extension within the limit.
    const std::string longName = std::string(253, 'b') + ".z";
    std::ofstream(dir.path() + "/" + longName) << "x";
    const std::string numbered = UniqueFileName(dir.path(), longName);
    // 253+2 = 255 bytes, so the stem loses 4 bytes for " (2)": 249 + 4 + 2 = 255.
    EXPECT_EQ(numbered, std::string(249, 'b') + " (2).z");
}

TEST(UniqueNamer, ManyFilesOfOneNameGoOnNumbering) {
    TempDir dir;
    UniqueNamer namer(dir.path());
    std::ofstream(dir.path() + "/Thumbs (3).db") << "there before";
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        // Each name is created before the next call. The namer goes on from its last number and
        // skips the "(3)" that was already there.
        got.push_back(namer.next("Thumbs.db"));
        std::ofstream(dir.path() + "/" + got.back()) << i;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Thumbs.db", "Thumbs (2).db", "Thumbs (4).db", "Thumbs (5).db", "Thumbs (6).db"}));
}

}  // namespace
}  // namespace tw::output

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
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ReadAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(SafeFileName, Cases) {
    struct Case { std::string in; std::optional<std::string> out; };
    const Case cases[] = {
        {"plain.txt", "plain.txt"}, {"a/b/../c", "a_b_.._c"}, {std::string("nul\0x", 5), "nul_x"},
        {"..", std::nullopt},       {".", std::nullopt},      {"", std::nullopt},
        {"...", "..."},             {"?ELME.TXT", "?ELME.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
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
    EXPECT_EQ(CreateRecoveredFile(dir.path(), "sub", true), -1);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/sub"));
}

TEST(UniqueFileName, NumbersTakenNames) {
    TempDir dir;
    EXPECT_EQ(UniqueFileName(dir.path(), "a.txt"), "a.txt");
    std::ofstream(dir.path() + "/a.txt") << "x";
    std::ofstream(dir.path() + "/a (2).txt") << "x";
    EXPECT_EQ(UniqueFileName(dir.path(), "a.txt"), "a (3).txt");
    fs::create_symlink("/nonexistent", dir.path() + "/dangling");
    EXPECT_EQ(UniqueFileName(dir.path(), "dangling"), "dangling (2)");
}

}  // namespace
}  // namespace tw::output

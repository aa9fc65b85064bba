// The range part of the unused cluster wipe's dialog, edit by edit, the small texts and steps of
// the wipes' progress windows, and the way from a record to its file under a mount point.
#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/commands/wipe_common.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw::fat {
namespace {

// A FAT of 100 entries: 0 and 1 reserved, clusters 10 to 19 and 50 allocated, the rest free.
std::int64_t Next(std::int64_t c) {
    if (c < 2) return 1;
    if ((c >= 10 && c <= 19) || c == 50) return -1;
    return 0;
}

TEST(ClusterRangeEditor, EachEditKeepsTheOthersInStep) {
    struct Step {
        const char* edit;  // F first, L last, T total, E check "Use entire drive", U uncheck it
        std::int64_t value;
        std::int64_t first, last, total, unused;
        bool entire;
    };
    const Step steps[] = {
        {"show", 0, 0, 0, 1, 0, false},
        {"E", 1, 0, 99, 100, 87, true},   // 0 and 1 are never counted; 11 allocated
        {"F", 5, 5, 99, 95, 84, false},   // the first manual change unchecks the box
        {"L", 3, 3, 3, 1, 1, false},      // last below first moves first down
        {"F", 12, 12, 12, 1, 0, false},   // first above last moves last up; a range with no unused cluster
        {"T", 10, 12, 21, 10, 2, false},
        {"T", 95, 5, 99, 95, 84, false},  // last would pass N - 1: first moves down instead
        {"L", 200, 5, 99, 95, 84, false}, // the spin edits stay inside their bounds
        {"F", -4, 0, 99, 100, 87, false},
        {"U", 0, 0, 99, 100, 87, false},
        {"T", 0, 0, 0, 1, 0, false},
    };
    ClusterRangeEditor editor([](std::int64_t f, std::int64_t l) { return CountUnusedInRange(Next, f, l); });
    for (const Step& s : steps) {
        const std::string e = s.edit;
        if (e == "show") editor.FormShow(100);
        else if (e == "E") editor.EntireDriveClick(true);
        else if (e == "U") editor.EntireDriveClick(false);
        else if (e == "F") editor.FirstClusterChange(s.value);
        else if (e == "L") editor.LastClusterChange(s.value);
        else editor.TotalCountChange(s.value);
        SCOPED_TRACE(e + " " + std::to_string(s.value));
        EXPECT_EQ(editor.first(), s.first);
        EXPECT_EQ(editor.last(), s.last);
        EXPECT_EQ(editor.total(), s.total);
        EXPECT_EQ(editor.unused(), s.unused);
        EXPECT_EQ(editor.entireDrive(), s.entire);
    }
    EXPECT_EQ(editor.panelText(), "Unused clusters in range to wipe: 0\n(clusters 0 - 0)");
}

TEST(ClusterRangeEditor, KeptRangeIsBroughtInsideASmallerDrive) {
    ClusterRangeEditor editor([](std::int64_t f, std::int64_t l) { return l - f + 1; });
    editor.FormShow(1000);
    editor.FirstClusterChange(900);
    editor.LastClusterChange(950);
    editor.FormShow(100);
    EXPECT_EQ(editor.first(), 99);
    EXPECT_EQ(editor.last(), 99);
    // "Use entire drive" kept checked covers the new drive at the next show.
    editor.EntireDriveClick(true);
    editor.FormShow(50);
    EXPECT_EQ(editor.last(), 49);
    EXPECT_EQ(editor.total(), 50);
}

TEST(WipeTexts, DisplayStepAndFreeSpace) {
    const std::pair<std::int64_t, std::int64_t> steps[] = {{0, 1},       {499, 1},       {500, 8},     {3999, 8},
                                                           {4000, 32},   {16000, 128},   {64000, 512}, {255999, 512},
                                                           {256000, 2048}, {99000000, 2048}};
    for (auto [u, s] : steps) EXPECT_EQ(DisplayStep(u), s) << u;
    const std::pair<std::uint64_t, const char*> texts[] = {
        {0, "0.00 KB"},
        {1023 * 1024, "1,023.00 KB"},
        {1 << 20, "1.00 MB"},
        {1536ull << 20, "1.50 GB"},
        {(1ull << 30) - 1, "1,024.00 MB"},
        {10737418240ull, "10.00 GB"},
        {1234567ull << 30, "1,234,567.00 GB"},
    };
    for (auto [bytes, text] : texts) EXPECT_EQ(FreeSpaceText(bytes), text) << bytes;
    EXPECT_EQ(WipeFileName(0), "$$tarnwk.0");
    EXPECT_EQ(WipeFileName(12), "$$tarnwk.12");
}

}  // namespace
}  // namespace tw::fat

namespace tw::fat {
namespace {

std::string ReadFileText(const std::string& path) {
    std::ifstream f(path);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Records of a small tree: the root, a folder (its name given) and a file in it.
FileList Tree(const std::string& folder, const std::string& file) {
    FileList files;
    TFileInfo root;
    root.isRoot = true;
    root.attributes = 0x10;
    root.Name = "C:\\";
    files.append(root);
    TFileInfo dir;
    dir.Name = folder;
    dir.attributes = 0x10;
    dir.Index = 1;
    dir.ParentIndex = 0;
    files.append(dir);
    TFileInfo f;
    f.Name = file;
    f.Index = 2;
    f.ParentIndex = 1;
    files.append(f);
    return files;
}

TEST(MountedFile, NamesFromTheVolumeNeverLeaveTheMount) {
    char tmpl[] = "/tmp/tw-mounted-XXXXXX";
    const std::string base = ::mkdtemp(tmpl);
    const std::string mount = base + "/mnt";
    std::filesystem::create_directories(mount + "/sub");
    std::ofstream(mount + "/sub/ok.txt") << "ok";
    std::ofstream(base + "/victim.txt") << "outside";
    std::filesystem::create_symlink(base + "/victim.txt", mount + "/sub/link.txt");
    std::filesystem::create_directory_symlink(base, mount + "/linkdir");
    struct Case {
        std::string folder, file;
        bool opens;
    } cases[] = {
        {"sub", "ok.txt", true},
        {"sub", "link.txt", false},     // a link is not followed
        {"linkdir", "victim.txt", false},
        {"..", "victim.txt", false},
        {"sub", "../../victim.txt", false},
        {"sub\\..\\..", "victim.txt", false},
        {"sub", "..", false},
        {"sub", std::string("ok.txt\0x", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " / " + c.file);
        FileList files = Tree(c.folder, c.file);
        MountedFile place;
        const bool parent = place.openParent(mount, files, files[2]);
        const int fd = parent ? place.open(O_RDONLY) : -1;
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(ReadFileText(base + "/victim.txt"), "outside");
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tw::fat

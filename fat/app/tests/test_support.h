// Shared helpers of the FAT app tests: fixture paths, loading a fixture volume through the
// drive table, reading files, running tools.
#pragma once

#include "fat/app/commands/load_drive.h"
#include "fat/engine/fat_volume.h"
#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace tw::fat::test {

inline std::string Fixture(const std::string& name) { return std::string(TW_FAT_FIXTURES) + "/" + name; }
inline std::string Original(const std::string& image, const std::string& path) {
    return std::string(TW_FAT_FIXTURES) + "/originals/" + image + "/" + path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Output of a command run through the shell, and its exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int rc = ::pclose(p);
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The Sleuth Kit's icat, required by the tests that compare with it.
inline std::string Icat() {
    const std::string icat = TW_ICAT;
    if (icat.empty() || ::access(icat.c_str(), X_OK) != 0)
        ADD_FAILURE() << "The Sleuth Kit's icat is missing (install the sleuthkit package)";
    return icat;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tw-fatapp-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A fixture volume as drive C:.
struct LoadedImage {
    explicit LoadedImage(const std::string& image) {
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        table = platform::DriveTable::build(in);
        volume = std::make_unique<FatVolume>([this](char l) { return table.open(l); });
    }
    platform::DriveTable table;
    std::unique_ptr<FatVolume> volume;
};

inline const TFileInfo* FindRecord(const FileList& files, const std::string& fullName) {
    for (const TFileInfo& r : files)
        if (r.Path() + r.Name == fullName) return &r;
    return nullptr;
}

// A copy of fat32.img in `dir` in which the deleted entry `fullName` lost the high word of its
// first cluster, as Windows NT and later leave a deleted FAT32 entry. `recorded` receives the
// cluster number that the entry now holds.
inline std::string NtPatchedFat32Copy(const TempDir& dir, const std::string& fullName, std::uint32_t* recorded) {
    const std::string copy = dir.path() + "/fat32-nt.img";
    int status = -1;
    RunCommand("cp --sparse=always " + Quote(Fixture("fat32.img")) + " " + Quote(copy), &status);
    EXPECT_EQ(status, 0);
    LoadedImage img(copy);
    ui::ScriptedUiPort port;
    EXPECT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    const TFileInfo* r = FindRecord(img.volume->Files(), fullName);
    EXPECT_NE(r, nullptr) << fullName;
    if (!r) return copy;
    EXPECT_GE(r->FirstCluster, 65536u);
    const FatGeometry& g = img.volume->Geometry();
    const std::int64_t slot = r->FRec + r->NRec - 2;  // the short-name slot of the set
    const std::int64_t perCluster = g.BytesPerCluster / 32;
    const std::int64_t cluster = img.volume->WalkChain(r->DirCluster).at(static_cast<std::size_t>(slot / perCluster));
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(img.volume->ClusterToSector(cluster) * g.BytesPerSector + (slot % perCluster) * 32 + 20);
    f.write("\0\0", 2);
    *recorded = r->FirstCluster & 0xFFFF;
    return copy;
}

}  // namespace tw::fat::test

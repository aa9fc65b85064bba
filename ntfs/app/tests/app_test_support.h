// Helpers of the NTFS application tests: fixture paths, loaded volumes, tools and scratch folders.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"
#include "ntfs/tests/ntfs_test_support.h"
#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace tw::ntfs::apptest {

using test::fixture;
using test::run;
inline std::string jpegSearchImage() { return std::string(NTFS_REAL_DIR) + "/8-jpeg-search/8-jpeg-search.dd"; }

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool haveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes The Sleuth Kit reads for the unnamed data of a record (or another attribute, "rec-128-4").
inline std::string icat(const std::string& image, const std::string& what) {
    return run("icat '" + image + "' " + what + " 2>/dev/null");
}

// The scratch folders of one test process, removed when the process ends: each holds copies of
// volumes of tens of megabytes, and a run of the suite makes hundreds of them. Only the process that
// made the folder removes it (a forked child ending must not), and never while something is still
// mounted below it.
struct ScratchRoot {
    const pid_t owner = ::getpid();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tw-ntfs-app-" + std::to_string(owner));
    ScratchRoot() = default;
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;
    ~ScratchRoot() {
        if (::getpid() != owner) return;
        std::ifstream mounts("/proc/self/mounts");
        for (std::string line; std::getline(mounts, line);)
            if (line.find(" " + dir.string() + "/") != std::string::npos) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// A fresh folder under the test's temporary directory.
inline std::string scratch(const std::string& name) {
    static ScratchRoot root;
    const auto dir = root.dir / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The entry of a path below the root of drive C: ("docs\\streamed.txt"), -1 when none.
inline std::int32_t EntryOfPath(const MftModel& model, const std::string& path) {
    const auto& infos = model.FileInfoList();
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (model.Path(infos[i]) + std::string(model.Name(infos[i])) == "C:\\" + path) return std::int32_t(i);
    return -1;
}

// A volume loaded the way the program loads it: a drive table with the image as drive C.
struct LoadedImage {
    platform::DriveTable table;
    std::unique_ptr<NtfsVolume> volume;
    std::unique_ptr<MftModel> model;
    tw::shared::NtfsSettings settings;

    explicit LoadedImage(const std::string& path, bool dosNames = false) {
        platform::DriveTableInput in;
        in.commandLineSources = {path};
        in.scanBlockDevices = false;
        table = platform::DriveTable::build(in);
        volume = std::make_unique<NtfsVolume>([this](char l) { return table.open(l); });
        model = std::make_unique<MftModel>(*volume);
        model->DosFileNames = dosNames;
        loaded = volume->LoadVolume('C') == kLoaded && model->LoadAllMftRecords();
        settings.NTFSUndeleteTip = false;
    }
    NtfsContext context(tw::ui::UiPort& port) { return NtfsContext{*volume, *model, port, settings, {}}; }
    // The entry of a path below the root ("docs\\streamed.txt"), -1 when none.
    std::int32_t entry(const std::string& path) const { return EntryOfPath(*model, path); }
    bool loaded = false;
};

// Rewrites MFT record `record` of the image file in place. `edit` gets the record with its fixups
// undone and may change any byte; the fixups are then put back with the record's own update
// sequence number. False when the record cannot be found or read.
inline bool PatchMftRecord(const std::string& image, std::int32_t record,
                           const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    std::uint64_t offset = 0, size = 0, sector = 0;
    {
        LoadedImage img(image);
        if (!img.loaded) return false;
        const std::int64_t s = img.volume->MftRecordToSector(record);
        if (s < 0) return false;
        sector = std::uint64_t(img.volume->geometry().BytesPerSector);
        offset = std::uint64_t(s) * sector;
        size = std::uint64_t(img.volume->geometry().BytesPerMftRecord);
    }
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> rec(size);
    f.seekg(std::streamoff(offset));
    if (!f.read(reinterpret_cast<char*>(rec.data()), std::streamsize(size))) return false;
    const std::size_t usa = rec[4] | (rec[5] << 8), count = rec[6] | (rec[7] << 8);
    if (usa + 2 * count > size || count * sector < size) return false;
    for (std::size_t i = 1; i < count; ++i) {
        rec[i * sector - 2] = rec[usa + 2 * i];
        rec[i * sector - 1] = rec[usa + 2 * i + 1];
    }
    edit(rec);
    for (std::size_t i = 1; i < count; ++i) {
        rec[usa + 2 * i] = rec[i * sector - 2];
        rec[usa + 2 * i + 1] = rec[i * sector - 1];
        rec[i * sector - 2] = rec[usa];
        rec[i * sector - 1] = rec[usa + 1];
    }
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(size));
    return bool(f);
}

// The offset of the first attribute of `type` (and no name) in a record without fixups; 0 when none.
inline std::size_t FindAttribute(const std::vector<std::uint8_t>& rec, std::uint32_t type) {
    auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width && at + i < rec.size(); ++i) v |= std::uint64_t(rec[at + i]) << (8 * i);
        return v;
    };
    std::size_t p = le(20, 2);
    while (p + 16 < rec.size()) {
        const auto t = std::uint32_t(le(p, 4));
        const auto len = std::size_t(le(p + 4, 4));
        if (t == 0xFFFFFFFF || len == 0) return 0;
        if (t == type && rec[p + 9] == 0) return p;
        p += len;
    }
    return 0;
}

}  // namespace tw::ntfs::apptest

// Helpers of the NTFS application tests: fixture paths, loaded volumes, tools and scratch folders.
#pragma once

#include "ntfs/app/commands/ntfs_commands.h"
#include "ntfs/tests/ntfs_test_support.h"
#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// A fresh folder under the test's temporary directory.
inline std::string scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("tw-ntfs-app-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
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
    std::int32_t entry(const std::string& path) const {
        const auto& infos = model->FileInfoList();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (model->Path(infos[i]) + std::string(model->Name(infos[i])) == "C:\\" + path) return std::int32_t(i);
        return -1;
    }
    bool loaded = false;
};

}  // namespace tw::ntfs::apptest

// Helpers of the NTFS purge and wipe tests: scratch copies of fixture images, a volume loaded as
// the window loads it over a fault-injecting source, and the independent checks (The Sleuth Kit's
// view of every live file, ntfsfix).
#pragma once

#include "app_test_support.h"
#include "ntfs3g_mount.h"

#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/engine/ntfs_layout.h"
#include "platform/volume_source.h"
#include "shared/wipe/wipe_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tw::ntfs::apptest {

// A copy of `image` in a fresh scratch folder `name`.
inline std::string CopyToScratch(const std::string& image, const std::string& name) {
    const std::string dir = scratch(name);
    const std::string copy = dir + "/" + std::filesystem::path(image).filename().string();
    std::filesystem::copy_file(image, copy);
    return copy;
}

// Name -> bytes of the unnamed data of every live file The Sleuth Kit lists, the system files
// ($MFT holds the records a purge clears; ntfsfix checks them) left out.
inline std::map<std::string, std::string> LiveContents(const std::string& image) {
    std::map<std::string, std::string> out;
    std::istringstream in(run("fls -r -p -u -F '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        const std::size_t sp = line.find(' ');
        if (tab == std::string::npos || sp == std::string::npos || line.compare(tab + 1, 1, "$") == 0) continue;
        std::string inode = line.substr(sp + 1, tab - sp - 1);
        if (!inode.empty() && inode.back() == ':') inode.pop_back();
        out[line.substr(tab + 1)] = icat(image, inode);
    }
    return out;
}

struct NtfsfixRun {
    int status = -1;
    std::string out;
};
inline NtfsfixRun Ntfsfix(const std::string& image) {
    NtfsfixRun r;
    r.out = run("ntfsfix -n '" + image + "' 2>&1", &r.status);
    return r;
}
inline void ExpectNtfsfixClean(const std::string& image) {
    const NtfsfixRun r = Ntfsfix(image);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
}
// The real volume's image ends before its alternate boot sector, which ntfsfix reports before any
// write: the writes must add nothing to that.
inline void ExpectNtfsfixAsBefore(const NtfsfixRun& before, const std::string& image) {
    const NtfsfixRun after = Ntfsfix(image);
    EXPECT_EQ(after.status, before.status) << after.out;
    EXPECT_EQ(after.out, before.out);
}

// fls -r -p lines, deleted ones marked with "*", without the inode's sequence part.
inline std::set<std::string> Listing(const std::string& image, const char* flags = "-r -p") {
    std::set<std::string> lines;
    std::istringstream in(run("fls " + std::string(flags) + " '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

inline bool Contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// The purged record through the engine's normal read (fixups applied): signed, not in use, no
// attribute, bytes in use just past the end marker.
inline void ExpectEmptyRecord(const std::string& image, std::int32_t record) {
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    tbytearray rec;
    ASSERT_TRUE(img.volume->ReadMftRecord('C', false, rec, record)) << "record " << record << " fails its fixups";
    namespace r = layout::record;
    const std::size_t first = layout::le16(rec.data(), rec.size(), r::kFirstAttribute);
    EXPECT_EQ(layout::le16(rec.data(), rec.size(), r::kFlags), 0);
    EXPECT_EQ(layout::le32(rec.data(), rec.size(), first), 0xFFFFFFFFu);
    EXPECT_EQ(layout::le32(rec.data(), rec.size(), r::kBytesInUse), first + 8);
    EXPECT_EQ(layout::le16(rec.data(), rec.size(), r::kLinkCount), 0);
    EXPECT_EQ(layout::le64(rec.data(), rec.size(), r::kBaseRecord), 0u);
    EXPECT_TRUE(std::all_of(rec.begin() + std::ptrdiff_t(first) + 4, rec.end(), [](std::uint8_t b) { return b == 0; }))
        << "record " << record << " keeps bytes after its end marker";
}


// Every folder of the image listed through an ntfs-3g mount: empty when all could be read, else
// what failed.
inline std::string ListEveryFolderThroughNtfs3g(const std::string& image) {
    Ntfs3gMount mount(image, scratch("list-mount"), "ro");
    if (!mount.ok()) return "ntfs-3g cannot mount " + image;
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(mount.point(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++n;
    if (ec) return "listing " + mount.point() + ": " + ec.message();
    return n == 0 ? "nothing listed" : "";
}

// What a writing command must keep: every name The Sleuth Kit lists and every live file's bytes.
// After the command: ntfsfix finds nothing, ntfs-3g mounts the volume and lists every folder, every
// listed line that names none of `targets` is listed as before, every live file that names none of
// them reads as before,
// and none of `markers` is left anywhere in the image.
struct KeptVolume {
    explicit KeptVolume(const std::string& image) : listing(Listing(image)), live(LiveContents(image)) {}
    void expectSound(const std::string& image, const std::vector<std::string>& targets,
                     const std::vector<std::string>& markers) const {
        ExpectNtfsfixClean(image);
        EXPECT_EQ(ListEveryFolderThroughNtfs3g(image), "");
        const auto after = Listing(image);
        for (const std::string& line : listing) {
            bool target = false;
            for (const std::string& t : targets) target = target || Contains(line, t);
            if (!target) {
                EXPECT_TRUE(after.count(line)) << "lost: " << line;
            }
        }
        auto untargeted = [&](std::map<std::string, std::string> files) {
            std::erase_if(files, [&](const auto& file) {
                return std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return Contains(file.first, t); });
            });
            return files;
        };
        EXPECT_TRUE(untargeted(LiveContents(image)) == untargeted(live)) << "a live file changed";
        const std::string bytes = readText(image);
        for (const std::string& m : markers) EXPECT_FALSE(Contains(bytes, m)) << "still in the image: " << m;
    }
    std::set<std::string> listing;
    std::map<std::string, std::string> live;
};

// A volume loaded as the window loads it (drive C), a fault-injecting source under it, a scripted
// port, a keyed wipe stream and the tips switched off.
struct WriteRig {
    explicit WriteRig(const std::string& path) {
        platform::DriveTableInput in;
        in.commandLineSources = {path};
        in.scanBlockDevices = false;
        table = platform::DriveTable::build(in);
        volume = std::make_unique<NtfsVolume>([this](char l) -> std::unique_ptr<platform::VolumeSource> {
            auto src = table.open(l);
            if (!src) return src;
            auto f = std::make_unique<platform::FaultInjectingSource>(std::move(src));
            faults = f.get();
            return f;
        });
        model = std::make_unique<MftModel>(*volume);
        loaded = volume->LoadVolume('C') == kLoaded && model->LoadAllMftRecords();
        const std::uint8_t key[8] = {8, 7, 6, 5, 4, 3, 2, 1};
        stream.Key(key);
        settings.NTFSClusterWipeTip = settings.NTFSAttrWipeTip = settings.NTFSFreeWipeTip = false;
    }
    NtfsWriteContext context() {
        base = std::make_unique<NtfsContext>(NtfsContext{*volume, *model, port, settings, {}});
        return NtfsWriteContext{*base, stream, mountPoint, report, [this](std::int32_t e) { removed.push_back(e); }, {}, {}};
    }
    WriteOutcome purge(const std::vector<std::int32_t>& entries) {
        NtfsWriteContext ctx = context();
        return NtfsFilePurge(ctx, entries);
    }
    void answerMethod(int method, bool verify) {
        port.answerDialog(wipe::kWipeMethodDialog, [=, this](ui::DialogData& d) {
            auto& m = static_cast<wipe::WipeMethodData&>(d);
            methodCaption = m.caption;
            methodPanel = m.panel;
            verifyEnabled = m.verifyEnabled;
            m.method = method;
            m.verify = verify;
            return true;
        });
    }
    WriteOutcome clusters(std::int64_t first, std::int64_t count, std::int64_t maxBytes, int method, bool verify) {
        port.answerDialog(kClusterRangeDialog, [=](ui::DialogData& d) {
            auto& r = static_cast<ClusterRangeData&>(d);
            r.setFirst(first);
            r.setCount(count);
            if (maxBytes > 0) r.maxBytes = std::to_string(maxBytes);
            return true;
        });
        answerMethod(method, verify);
        NtfsWriteContext ctx = context();
        return NtfsClusterWipe(ctx, 0);
    }
    WriteOutcome attribute(std::int32_t record, std::int32_t position, int method, bool verify) {
        answerMethod(method, verify);
        NtfsWriteContext ctx = context();
        return NtfsAttrWipe(ctx, record, position);
    }
    // The entry of a full name ("C:\\docs\\a.txt").
    std::int32_t entry(const std::string& full) const {
        const auto& infos = model->FileInfoList();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (FullName(*model, infos[i]) == full) return std::int32_t(i);
        ADD_FAILURE() << "no entry " << full;
        return -1;
    }
    std::int32_t recordOf(const std::string& full) const {
        const std::int32_t e = entry(full);
        return e < 0 ? -1 : model->FileInfoList()[std::size_t(e)].Record;
    }
    // The position of the unnamed data in the record's Attrs.
    std::int32_t dataPosition(std::int32_t record) const {
        const auto refs = model->Attrs(record);
        for (std::size_t k = 0; k < refs.size(); ++k)
            if (model->IsUnnamedData(model->DataAttrList()[refs[k]])) return std::int32_t(k);
        return -1;
    }

    platform::DriveTable table;
    std::unique_ptr<NtfsVolume> volume;
    std::unique_ptr<MftModel> model;
    std::unique_ptr<NtfsContext> base;
    platform::FaultInjectingSource* faults = nullptr;
    ui::ScriptedUiPort port;
    shared::NtfsSettings settings;
    wipe::WipeStream stream;
    ops::Report report;
    std::vector<std::int32_t> removed;
    std::string methodCaption, methodPanel;
    std::string mountPoint;  // the drive's mount point for the wipes through the file system
    bool verifyEnabled = true;
    bool loaded = false;
};

}  // namespace tw::ntfs::apptest

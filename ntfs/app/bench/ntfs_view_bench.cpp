// Prints how long the file views take over a synthetic volume model of N records (default
// 1,000,000): the first tree build (name ranks included), list mode sorted by path, by size and by
// name, a second tree build, and the same switches through the real tree view of the window.
//   ntfs_view_bench [RECORDS] [--unicode]  (QT_QPA_PLATFORM=offscreen without a display); with
//                                   --unicode every third name begins with Latin, Greek or Cyrillic
//                                   letters beyond ASCII, in mixed case
//   ntfs_view_bench --window VOLUME   one load of the real window, its time without the pauses
//   ntfs_view_bench --image VOLUME [RUNS]  the load of a real volume as the window runs it: total
//                                   time and the longest stretch without window events
//                                   (responsiveness); then the real window's load (drive click to
//                                   the tree shown) beside `tarnwick-ntfs --list`, best of RUNS
#include "ntfs/app/commands/file_view.h"
#include "ntfs/app/commands/load_drive.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/ntfs_form.h"
#include "ntfs/app/window/panel_models.h"
#include "ntfs/tests/ntfs_test_support.h"
#include "platform/drive_table.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/load_bench.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

using namespace tw::ntfs;

namespace {

template <typename F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// Records when the load lets window events run.
class TimingPort : public tw::ui::ScriptedUiPort {
public:
    using Clock = std::chrono::steady_clock;
    void processEvents() override {
        const auto now = Clock::now();
        if (last_ != Clock::time_point{}) longest = std::max(longest, std::chrono::duration<double>(now - last_).count());
        last_ = now;
        ++calls;
    }
    double longest = 0;
    int calls = 0;

private:
    Clock::time_point last_{};
};

// A window whose only drive, C:, is the volume at `path`.
NtfsFormOptions FormOptions(const std::string& path, tw::ui::UiPort& port, tw::shared::SettingsStore& store) {
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.buildDriveTable = [path] {
        tw::platform::DriveTableInput in;
        in.commandLineSources = {path};
        in.scanBlockDevices = false;
        return tw::platform::DriveTable::build(in);
    };
    return o;
}

// The window's load beside the command line's, best of `runs`.
int WindowAndCommandLine(const std::string& path, int runs) {
    QTemporaryDir config;
    qputenv("TARNWICK_CONFIG_DIR", config.path().toUtf8());
    return tw::ui::bench::CompareWithCommandLine("NTFS", path, TW_NTFS_CLI_PATH, runs, [&](auto& port, auto timed) {
        tw::shared::SettingsStore store;
        TNTFSForm form(FormOptions(path, port, store));
        form.show();
        timed([&] { form.driveBar()->driveAction('C')->trigger(); });
        return form.volume().DriveLetter() == 'C' ? form.mftModel().FileInfoList().size() : 0;
    });
}

// One load of the real window in this process (drive click to the tree shown), for the scale
// benchmark that measures each load as a process of its own: its time without the deliberate
// pauses, and the entries loaded.
int WindowOnce(const std::string& path) {
    QTemporaryDir config;
    qputenv("TARNWICK_CONFIG_DIR", config.path().toUtf8());
    tw::shared::SettingsStore store;
    tw::ui::bench::PauseTimingPort port;
    TNTFSForm form(FormOptions(path, port, store));
    form.show();
    QApplication::processEvents();
    const double t = Seconds([&] {
        form.driveBar()->driveAction('C')->trigger();
        QApplication::processEvents();
    });
    if (form.volume().DriveLetter() != 'C') {
        std::fprintf(stderr, "%s does not load in the window\n", path.c_str());
        return 2;
    }
    std::printf("window load %.3f s without %.3f s of pauses, %zu entries\n", t - port.paused, port.paused,
                form.mftModel().FileInfoList().size());
    return 0;
}

int LoadImage(const std::string& path, int runs) {
    tw::platform::DriveTableInput in;
    in.commandLineSources = {path};
    in.scanBlockDevices = false;
    const auto table = tw::platform::DriveTable::build(in);
    NtfsVolume volume([&](char l) { return table.open(l); });
    MftModel model(volume);
    TimingPort port;
    tw::shared::NtfsSettings settings;
    NtfsContext ctx{volume, model, port, settings, {}};
    bool ok = false;
    const double t = Seconds([&] { ok = LoadDriveVolume(ctx, 'C'); });
    std::printf("load of %s: %s, %zu records, %zu entries in %.2f s; events let through %d times, longest gap %.3f s\n",
                path.c_str(), ok ? "loaded" : "failed", model.MftRecList().size(), model.FileInfoList().size(), t,
                port.calls, port.longest);
    FileViewLayout layout(model);
    std::printf("first tree build (with name ranks)  %.3f s\n", Seconds([&] { layout.buildTree(); }));
    std::printf("list, sorted by path (with ranks)   %.3f s\n", Seconds([&] { layout.buildList({}); layout.sortList(kColPath, true, false); }));
    std::printf("second tree build                   %.3f s\n", Seconds([&] { layout.buildTree(); }));
    if (!ok) return 1;
    return WindowAndCommandLine(path, runs);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--window") return WindowOnce(argv[2]);
    if (argc > 2 && std::string(argv[1]) == "--image") return LoadImage(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    const std::int32_t n = argc > 1 ? std::int32_t(std::atol(argv[1])) : 1000000;
    const bool unicode = argc > 2 && std::string(argv[2]) == "--unicode";
    const std::u16string prefixes[] = {u"\u00DCbersicht_", u"\u0444\u0410\u0419\u041B_", u"\u03A3\u03C7\u03AD\u03B4\u03B9\u03BF_"};
    NtfsVolume volume([](char) { return std::unique_ptr<tw::platform::VolumeSource>(); });
    MftModel model(volume);
    std::mt19937 rng(7);
    const std::int32_t dirs = std::max(n / 250, 16);
    const double build = Seconds([&] {
        for (std::int32_t r = 0; r < n; ++r) {
            const bool isDir = r == 5 || (r >= 16 && r < 16 + dirs);
            test::RecordBuilder b(rng() % 10 != 0 || r < 16 + dirs, isDir);
            b.stdInfo(130000000000000000ULL + rng() % 100000000000ULL, 130000000000000000ULL + rng() % 100000000000ULL,
                      130000000000000000ULL, 0x20);
            const std::int32_t parent = r == 5 ? 5 : (r < 16 + dirs ? 5 : 16 + std::int32_t(rng() % std::uint32_t(dirs)));
            const std::u16string name = (unicode && r % 3 == 0 ? prefixes[r % 9 / 3] : u"") +
                                        U16((isDir ? "dir_" : "file_") + std::to_string(r) + (isDir ? "" : ".dat"));
            b.fileName(name, 1, std::uint64_t(parent) | (1ULL << 48));
            if (!isDir) b.resident(0x80, std::vector<std::uint8_t>(rng() % 200, 0x41));
            model.LoadMftRecordBytes(r, b.bytes().data(), b.bytes().size());
        }
        model.FinishLoad();
    });
    std::printf("records %d, entries %zu: model built in %.2f s\n", n, model.FileInfoList().size(), build);

    FileViewLayout layout(model);
    std::printf("first tree build (with name ranks)  %.3f s\n", Seconds([&] { layout.buildTree(); }));
    std::printf("list, sorted by path (with ranks)   %.3f s\n", Seconds([&] { layout.buildList({}); layout.sortList(kColPath, true, false); }));
    std::printf("list sorted by size                 %.3f s\n", Seconds([&] { layout.sortList(kColSize, true, false); }));
    std::printf("list sorted by name, descending     %.3f s\n", Seconds([&] { layout.sortList(kColName, false, false); }));
    std::printf("list sorted by extension            %.3f s\n", Seconds([&] { layout.sortList(kColName, true, true); }));
    std::printf("second tree build                   %.3f s\n", Seconds([&] { layout.buildTree(); }));

    // The window's own file view: its builds, and "Select all" over every node of each view.
    tw::ui::ScriptedUiPort port;
    QWidget window;
    NtfsFileView files(model, port, &window);
    files.treeView()->resize(800, 600);
    window.resize(800, 600);
    window.show();
    app.processEvents();
    std::printf("window view: tree mode              %.3f s\n", Seconds([&] { files.BuildTreeView(); app.processEvents(); }));
    std::printf("window view: select all (tree)      %.3f s\n", Seconds([&] { files.SelectAll(); app.processEvents(); }));
    std::printf("window view: list mode              %.3f s\n", Seconds([&] { files.BuildListView(kColPath, false); app.processEvents(); }));
    std::printf("window view: select all (list)      %.3f s\n", Seconds([&] { files.SelectAll(); app.processEvents(); }));
    std::printf("window view: tree mode again        %.3f s\n", Seconds([&] { files.BuildTreeView(); app.processEvents(); }));
    return 0;
}

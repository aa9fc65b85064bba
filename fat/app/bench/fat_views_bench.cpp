// Prints how long the file views take to switch modes over a generated list of a million
// records (list build, sorts by name, extension and size, tree build), and the build of the
// FAT grid's model over a large FAT.
//   fat_views_bench [RECORDS]
//   fat_views_bench --image VOLUME [RUNS]   the window's load of a real volume (drive click to the
//                                           tree shown, progress windows included) beside
//                                           `tarnwick-fat --list` of the same volume; best of RUNS
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/load_bench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tw::fat;

namespace {

// Runs f once and returns the elapsed steady-clock time in milliseconds.
template <typename F>
double Millis(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int LoadImage(const std::string& image, int runs) {
    QTemporaryDir config;
    // The temporary directory is removed when `config` goes out of scope, after the comparison
    // returns.
    qputenv("TARNWICK_CONFIG_DIR", config.path().toUtf8());
    return tw::ui::bench::CompareWithCommandLine("FAT", image, TW_FAT_CLI_PATH, runs, [&](auto& port, auto timed) {
        tw::shared::SettingsStore store;
        tw::platform::DriveTableInput in;
        in.commandLineSources = {image};
        // Only the image from the command line becomes a drive, and block devices are not scanned.
        in.scanBlockDevices = false;
        RegisterFatWindowDialogs(port);
        TForm1 form(port, store, in);
        port.setMainWindow(&form);
        form.show();
        timed([&] { form.driveBar()->driveAction('C')->trigger(); });
        // Reports the loaded file count, or 0 when the loaded volume is not drive C.
        return form.volume().Geometry().DriveLetter == 'C' ? form.volume().Files().size() : 0;
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display, Qt runs offscreen so the benchmark can run headless.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Runs defaults to 3 and is at least 1, so a non-numeric count gives 1.
    if (argc > 2 && std::string(argv[1]) == "--image") return LoadImage(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;

    FileList files;
    files.reserve(static_cast<std::size_t>(count) + 2);
    TFileInfo root;
    root.isRoot = true;
    // 0x10 is the FAT directory attribute bit.
    root.attributes = 0x10;
    root.Name = "C:";
    files.append(root);
    const PathNode* top = files.internPath("C:\\");
    const int dirs = 1000;
    std::vector<const PathNode*> dirPaths;
    for (int d = 0; d < dirs; ++d) {
        TFileInfo dir;
        dir.path_ = top;
        dir.Name = "DIR" + std::to_string(d);
        dir.attributes = 0x10;
        dir.Depth = 1;
        dir.Index = static_cast<std::int32_t>(files.size());
        files.append(dir);
        dirPaths.push_back(files.internPath("C:\\DIR" + std::to_string(d) + "\\"));
    }
    // Fills until the list holds `count` records, the root and 1000 directories included. For
    // example, 1000000 gives 998999 files. A count of 1001 or less adds no files.
    for (int i = 0; files.size() < static_cast<std::size_t>(count); ++i) {
        TFileInfo f;
        const int d = i % dirs;
        f.path_ = dirPaths[static_cast<std::size_t>(d)];
        // Multiplying by 7919 modulo count scatters the numbers so that the list is not already in
        // name order. Every third file, where i % 3 is 0, ends in ".DAT".
        f.Name = "file " + std::to_string((static_cast<std::int64_t>(i) * 7919) % count) + (i % 3 ? ".txt" : ".DAT");
        f.Depth = 2;
        // Directory d sits at index 1 + d, behind the root at index 0.
        f.ParentIndex = 1 + d;
        f.Index = static_cast<std::int32_t>(files.size());
        // Sizes are scattered below 100000000, and every seventh file is marked deleted.
        f.Size = static_cast<std::uint32_t>((static_cast<std::uint64_t>(i) * 2654435761u) % 100000000u);
        f.Deleted = i % 7 == 0;
        files.append(f);
    }

    FileTreeModel model;
    std::printf("records: %zu\n", files.size());
    // Each timed step starts from the model state the previous one left, so the order of the steps
    // matters.
    std::printf("load (name keys):        %8.1f ms\n", Millis([&] { model.setFiles(&files); }));
    std::printf("list mode, sort by Name: %8.1f ms\n", Millis([&] {
                    model.showList(nullptr);
                    model.sortList(kColName, Qt::AscendingOrder, false);
                }));
    std::printf("sort by extension:       %8.1f ms\n", Millis([&] { model.sortList(kColName, Qt::AscendingOrder, true); }));
    std::printf("sort by Size:            %8.1f ms\n", Millis([&] { model.sortList(kColSize, Qt::DescendingOrder, false); }));
    std::printf("sort by Path:            %8.1f ms\n", Millis([&] { model.sortList(kColPath, Qt::AscendingOrder, false); }));
    std::printf("tree mode:               %8.1f ms\n", Millis([&] { model.showTree(); }));

    FatGridModel fat;
    // 64 Mi entries, each pointing to the next cluster number.
    const std::int64_t clusters = 64 * 1024 * 1024;
    std::printf("FAT grid, %lld entries:  %8.1f ms\n", static_cast<long long>(clusters),
                Millis([&] { fat.setFat(clusters, [](std::int64_t c) { return c + 1; }); }));
    return 0;
}

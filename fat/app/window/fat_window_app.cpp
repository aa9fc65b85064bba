/*
 * Starts the FAT window program by turning the command line into a drive-table request, creating
 * the Qt application and giving way to a running instance when there is one. Drives and mounts
 * stored in the settings are then added to the request, the dialogs are registered on the Qt UI
 * port, and the main window is built from the port, store and request. The function returns the
 * event loop's exit code, or 0 when another instance takes over.
 */
#include "fat/app/window/fat_window_app.h"

#include "fat/app/window/cluster_wipe_form.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/desktop/application_title.h"
#include "shared/cli/command_line.h"
#include "shared/desktop/image_opening.h"
#include "shared/desktop/single_instance.h"
#include "shared/settings_store.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>

namespace tw::fat {

int RunFatWindow(int argc, char** argv) {
    // main() has refused every other mode and every unknown option already.
    const cli::CommandLine commandLine = cli::ParseCommandLine(argc, argv, false);
    platform::DriveTableInput input;
    // The command-line sources, drives and mounts are copied before `QApplication` is created, and
    // the stored ones are added after the single-instance check.
    input.partitionsFor = platform::FsHint::Fat;  // a whole disk: one drive per FAT partition
    input.commandLineSources = commandLine.sources;
    input.explicitDrives = commandLine.drives;
    input.explicitMounts = commandLine.mounts;

    QApplication app(argc, argv);
    desktop::SetApplicationTitle();

    desktop::SingleInstance instance(QStringLiteral("tarnwick-fat"));
    QStringList images;
    for (const std::string& source : commandLine.sources) images << QString::fromStdString(source);
    // The images on the command line go to `anotherIsRunning`; when it reports another instance,
    // this process ends with status 0 and no window.
    if (instance.anotherIsRunning(images)) return 0;

    shared::SettingsStore store;
    const auto configured = shared::ReadLetterPaths(store, shared::kDrivesSection);
    input.configuredDrives.insert(input.configuredDrives.end(), configured.begin(), configured.end());
    const auto mounts = shared::ReadLetterPaths(store, shared::kMountsSection);
    // Stored mounts are appended after the command-line mounts, so the command-line ones come
    // first in `explicitMounts`.
    input.explicitMounts.insert(input.explicitMounts.end(), mounts.begin(), mounts.end());

    ui::QtUiPort port;
    // The dialogs are registered on the port before `TForm1` is built on that port.
    RegisterFatWindowDialogs(port);
    RegisterFatWipeDialogs(port);
    TForm1 window(port, store, input);
    port.setMainWindow(&window);
    instance.setWindow(&window);
    // The callback holds `window` by reference, which works because `window` lives until
    // `app.exec()` returns.
    instance.setOpenImages([&window](const QStringList& paths) { window.openImages(desktop::ToStdPaths(paths)); });
    if (window.settings().MainMaximized)
        window.showMaximized();
    else
        window.show();
    return app.exec();
}

}  // namespace tw::fat

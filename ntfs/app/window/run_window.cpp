// Start-up of the window: one copy per user, the drive table from the arguments and the settings.
#include "ntfs/app/window/ntfs_form.h"
#include "shared/desktop/application_title.h"
#include "shared/cli/command_line.h"
#include "shared/desktop/image_opening.h"
#include "shared/desktop/single_instance.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>
#include <QFileInfo>

namespace tw::ntfs {

int RunNtfsWindow(int argc, char** argv) {
    // main() has refused every other mode and every unknown option already.
    const cli::CommandLine commandLine = cli::ParseCommandLine(argc, argv, true);
    QApplication app(argc, argv);
    tw::desktop::SetApplicationTitle();
    tw::desktop::SingleInstance instance(QStringLiteral("tarnwick-ntfs"));
    QStringList images;
    for (const std::string& source : commandLine.sources) images << QString::fromStdString(source);
    if (instance.anotherIsRunning(images)) return 0;

    platform::DriveTableInput input;
    input.partitionsFor = platform::FsHint::Ntfs;  // a whole disk: one drive per NTFS partition
    input.commandLineSources = commandLine.sources;
    input.explicitDrives = commandLine.drives;
    input.explicitMounts = commandLine.mounts;
    tw::shared::SettingsStore store;
    for (auto& d : tw::shared::ReadLetterPaths(store, tw::shared::kDrivesSection)) input.configuredDrives.push_back(d);
    for (auto& m : tw::shared::ReadLetterPaths(store, tw::shared::kMountsSection)) input.explicitMounts.push_back(m);

    tw::ui::QtUiPort port;
    NtfsFormOptions options;
    options.port = &port;
    options.store = &store;
    options.programPath = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath().toStdString();
    options.buildDriveTable = [input] { return platform::DriveTable::build(input); };
    TNTFSForm form(options);
    port.setMainWindow(&form);
    instance.setWindow(&form);
    instance.setOpenImages([&form](const QStringList& paths) { form.openImages(tw::desktop::ToStdPaths(paths)); });
    form.show();
    return app.exec();
}

}  // namespace tw::ntfs

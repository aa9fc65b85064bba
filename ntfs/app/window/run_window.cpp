// Start-up of the window: one copy per user, the drive table from the arguments and the settings.
#include "ntfs/app/window/ntfs_form.h"
#include "shared/desktop/single_instance.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>
#include <iostream>

namespace tw::ntfs {

int RunNtfsWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    tw::desktop::SingleInstance instance(QStringLiteral("tarnwick-ntfs"));
    if (instance.anotherIsRunning()) return 0;

    platform::DriveTableInput input;
    input.partitionsFor = platform::FsHint::Ntfs;  // a whole disk: one drive per NTFS partition
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--drive" || arg == "--mount") && i + 1 < argc) {
            char letter = 0;
            std::string path;
            if (!platform::parseLetterAssignment(argv[++i], &letter, &path)) {
                std::cerr << "tarnwick-ntfs: " << arg << " needs LETTER=PATH\n";
                return 1;
            }
            (arg == "--drive" ? input.explicitDrives : input.explicitMounts).emplace_back(letter, path);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "tarnwick-ntfs: unknown option " << arg << "\n";
            return 1;
        } else {
            input.commandLineSources.push_back(arg);
        }
    }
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
    form.show();
    return app.exec();
}

}  // namespace tw::ntfs

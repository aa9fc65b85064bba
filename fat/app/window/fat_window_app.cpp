#include "fat/app/window/fat_window_app.h"

#include "fat/app/window/cluster_wipe_form.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/tform1.h"
#include "shared/desktop/single_instance.h"
#include "shared/settings_store.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tw::fat {

int RunFatWindow(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fputs("tarnwick-fat: no display to open the window on. Use the command line instead:\n"
                   "  tarnwick-fat --list VOLUME\n"
                   "  tarnwick-fat --undelete VOLUME --out DIR [PATH...]\n",
                   stderr);
        return 1;
    }

    platform::DriveTableInput input;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if ((a == "--drive" || a == "--mount") && i + 1 < argc) {
            char letter = 0;
            std::string path;
            if (!platform::parseLetterAssignment(argv[++i], &letter, &path)) {
                std::fprintf(stderr, "tarnwick-fat: %s needs L=PATH\n", std::string(a).c_str());
                return 1;
            }
            (a == "--drive" ? input.explicitDrives : input.explicitMounts).emplace_back(letter, path);
        } else if (!a.empty() && a[0] != '-') {
            input.commandLineSources.emplace_back(a);
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));

    desktop::SingleInstance instance(QStringLiteral("tarnwick-fat"));
    if (instance.anotherIsRunning()) return 0;

    shared::SettingsStore store;
    const auto configured = shared::ReadLetterPaths(store, shared::kDrivesSection);
    input.configuredDrives.insert(input.configuredDrives.end(), configured.begin(), configured.end());
    const auto mounts = shared::ReadLetterPaths(store, shared::kMountsSection);
    input.explicitMounts.insert(input.explicitMounts.end(), mounts.begin(), mounts.end());

    ui::QtUiPort port;
    RegisterFatWindowDialogs(port);
    RegisterFatWipeDialogs(port);
    TForm1 window(port, store, input);
    port.setMainWindow(&window);
    instance.setWindow(&window);
    if (window.settings().MainMaximized)
        window.showMaximized();
    else
        window.show();
    return app.exec();
}

}  // namespace tw::fat

// The titles an X window manager shows for the FAT window and its dialogs are exactly theirs:
// nothing of the application's name is added to them. Runs on a virtual X display
// (scripts/xvfb-test.sh) with the application named as the program names it.
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/desktop/application_title.h"
#include "shared/desktop/tests/x_window_title.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace tw::fat {
namespace {

using desktop::test::ExpectXTitle;

TEST(WindowTitles, MainWindowAndDialogsAsTheyAreSet) {
    EXPECT_EQ(QApplication::applicationName(), "Tarnwick");
    QTemporaryDir config;
    shared::SettingsStore store((config.path() + "/Tarnwick.ini").toStdString());
    ui::QtUiPort port;
    RegisterFatWindowDialogs(port);
    platform::DriveTableInput in;
    in.scanBlockDevices = false;
    TForm1 window(port, store, in);
    port.setMainWindow(&window);
    ExpectXTitle(&window, "Tarnwick 5.03 - FAT Module");

    TAboutForm about(&window);
    ExpectXTitle(&about, "About");
    FatPickData pick;
    TFATPickForm fatPick(pick, &window);
    ExpectXTitle(&fatPick, "File Allocation Table");

    port.beginProgress("File Allocation Table", "Loading FAT For Drive C:");
    ExpectXTitle(port.processForm(), "File Allocation Table");
    port.endProgress();

    // A message box of a command, read while it is open.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ExpectXTitle(box, "Error");
        seen = true;
        box->accept();
    });
    port.error("No drive selected");
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tw::fat

int main(int argc, char** argv) {
    tw::desktop::test::RequireX11("fat_window_title_tests");
    QApplication app(argc, argv);
    tw::desktop::SetApplicationTitle();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The titles an X window manager shows for the NTFS window and its dialogs are exactly theirs:
// nothing of the application's name is added to them. Runs on a virtual X display
// (scripts/xvfb-test.sh) with the application named as the program names it.
#include "ntfs/app/window/ntfs_dialogs.h"
#include "ntfs/app/window/ntfs_form.h"
#include "shared/desktop/application_title.h"
#include "shared/desktop/tests/x_window_title.h"
#include "shared/ui/qt_ui_port.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using desktop::test::ExpectXTitle;

TEST(WindowTitles, MainWindowAndDialogsAsTheyAreSet) {
    EXPECT_EQ(QApplication::applicationName(), "Tarnwick");
    QTemporaryDir dir;
    tw::shared::SettingsStore store((dir.path() + "/settings.ini").toStdString());
    tw::ui::QtUiPort port;
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    TNTFSForm form(o);
    ExpectXTitle(&form, "Tarnwick 5.03 - NTFS Module");

    TReportForm report(&form);
    report.setReport("Drive C: Statistics", "Disk size:                  1\r\n");
    ExpectXTitle(&report, "Drive C: Statistics");
    TTargetForm target(&form);
    ExpectXTitle(&target, "Select Target File");
    TAboutBox about(&form);
    ExpectXTitle(&about, "About");

    port.beginProgress("Drive C:", "");
    ExpectXTitle(port.processForm(), "Drive C:");
    port.endProgress();

    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ExpectXTitle(box, "Information");
        seen = true;
        box->accept();
    });
    port.information("Already in Tree Mode");
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tw::ntfs

int main(int argc, char** argv) {
    tw::desktop::test::RequireX11("ntfs_window_title_tests");
    QApplication app(argc, argv);
    tw::desktop::SetApplicationTitle();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

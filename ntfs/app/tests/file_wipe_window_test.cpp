// The file data and slack wipes from the NTFS window, offscreen on a copy of the main fixture
// mounted with ntfs-3g: the pop-up and tool-bar entries run the commands on the window's
// selection with the drive's mount point; and screenshots of the dialogs and progress windows a
// user sees ($NTFS_SCREENSHOT_DIR).
#include "app_test_support.h"
#include "ntfs3g_mount.h"

#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/app/window/ntfs_form.h"
#include "shared/settings_store.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/wipe_forms.h"
#include "shared/wipe/wipe_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::ScriptedUiPort;

// Creates the folder on each call so the first save cannot fail for a missing folder, and
// processes pending events so the widget is painted and laid out before the grab; a failed save is
// recorded as a non-fatal failure carrying the file name.
void Shot(QWidget* w, const char* name) {
    std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString(NTFS_SCREENSHOT_DIR) + "/" + name)) << name;
}

TEST(WindowFileWipes, PopUpAndToolBarEntriesWipeThroughTheMount) {
    const std::string dir = scratch("window-file-wipes");
    const std::string image = dir + "/ntfs-main.img";
    // The wipes write to this scratch copy, so the shared fixture that other tests read stays
    // unchanged.
    std::filesystem::copy_file(fixture("ntfs-main.img"), image);
    // Mounts at dir/mnt; a missing ntfs-3g or a non-root user records a failure and leaves ok()
    // false, which stops the test at the next line.
    Ntfs3gMount mount(image, dir);
    ASSERT_TRUE(mount.ok());
    ScriptedUiPort port;
    tw::shared::SettingsStore store(dir + "/settings.ini");
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.programPath = dir + "/tarnwick-ntfs";
    const std::string point = mount.point();
    // The form sees only this image, as drive C at the ntfs-3g mount point, with no block-device
    // scan, so the wipe commands get that mount point; image and point are captured by value.
    o.buildDriveTable = [image, point] {
        platform::DriveTableInput in;
        in.commandLineSources = {image};
        in.explicitMounts = {{'C', point}};
        in.scanBlockDevices = false;
        return platform::DriveTable::build(in);
    };
    TNTFSForm form(o);
    form.show();
    form.LoadDrive('C');
    ASSERT_EQ(form.volume().DriveLetter(), 'C');
    // Finds an entry by a linear search for the full name "C:\" + path, with backslashes between
    // folders, and returns its index in FileInfoList or -1 when no name matches.
    auto entry = [&form](const std::string& path) {
        const MftModel& m = form.mftModel();
        for (std::size_t i = 0; i < m.FileInfoList().size(); ++i)
            if (FullName(m, m.FileInfoList()[i]) == "C:\\" + path) return std::int32_t(i);
        return std::int32_t(-1);
    };
    // The tree's pop-up "Wipe..." runs the file data wipe.
    const std::int32_t large = entry("large.bin");
    // A -1 would be used as an index into FileInfoList below, so the test stops here.
    ASSERT_GE(large, 0);
    form.selectEntries({large});
    std::string panel;
    // Records the panel text and returns true, which accepts the dialog so the wipe goes ahead.
    port.answerDialog(tw::wipe::kFileWipeDialog, [&panel](tw::ui::DialogData& d) {
        panel = static_cast<tw::wipe::FileWipeData&>(d).panel;
        return true;
    });
    form.action("PopupWipe1")->trigger();
    EXPECT_EQ(panel, "Wipe large.bin?");
    EXPECT_EQ(port.texts().back(), "Files wiped: 1");
    // The wipe is checked on both sides: the model marks the record deleted, and the file no
    // longer exists under the mount.
    EXPECT_TRUE(form.mftModel().RecordOf(form.mftModel().FileInfoList()[std::size_t(large)]).Deleted);
    EXPECT_FALSE(std::filesystem::exists(point + "/large.bin"));
    Shot(&form, "file-wipe-window-after.png");

    // The wipe button's "File slack..." runs the slack wipe.
    form.selectEntries({entry("docs\\reports\\2024\\summary.dat"), entry("small.txt")});
    std::string caption;
    // Captures by reference so that caption and the panel string from the first wipe receive this
    // dialog's texts.
    port.answerDialog(tw::wipe::kWipeMethodDialog, [&](tw::ui::DialogData& d) {
        auto& m = static_cast<tw::wipe::WipeMethodData&>(d);
        caption = m.caption;
        panel = m.panel;
        return true;
    });
    form.action("WipeBtnFileSlack1")->trigger();
    EXPECT_EQ(caption, "Wipe File Slack?");
    EXPECT_EQ(panel, "Files selected: 2");
    EXPECT_EQ(port.texts().back(), "Files with slack wiped: 1\rResident files skipped: 1");
    // The form closes and the mount goes before ntfsfix runs, because unmount() waits for ntfs-3g
    // to release the image.
    form.close();
    mount.unmount();
    int status = -1;
    // With -n, ntfsfix only reports and changes nothing; exit status 0 means it found nothing to
    // fix after both wipes.
    const std::string fix = run("ntfsfix -n '" + image + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << fix;
}

// The dialogs and progress windows as a user sees them.
TEST(WindowFileWipes, DialogsAndProgressScreenshots) {
    tw::ui::TFileWipeForm files(true);
    tw::wipe::FileWipeData data;
    data.ntfs = true;
    data.panel = "Wipe the 3 selected files?";
    // The zero-delay timer fires once run() has entered the dialog's event loop; the lambda checks
    // the texts, takes the screenshot and rejects, so run() returns false.
    QTimer::singleShot(0, &files, [&files] {
        EXPECT_EQ(files.purge()->text(), "Purge file record");
        EXPECT_EQ(files.WipePanel()->text(), "Wipe the 3 selected files?");
        Shot(&files, "file-wipe-dialog.png");
        files.reject();
    });
    EXPECT_FALSE(files.run(data));

    tw::ui::TWipeMethodForm method;
    tw::wipe::WipeMethodData slack;
    slack.caption = "Wipe File Slack?";
    slack.panel = "Files selected: 4";
    QTimer::singleShot(0, &method, [&method] {
        EXPECT_EQ(method.windowTitle(), "Wipe File Slack?");
        Shot(&method, "file-slack-dialog.png");
        method.reject();
    });
    EXPECT_FALSE(method.run(slack));

    // A shown main window parents the progress windows that QtUiPort opens.
    QWidget main;
    main.resize(400, 300);
    main.show();
    tw::ui::QtUiPort port(&main);
    for (const char* caption : {"File Wipe", "File Slack Wipe"}) {
        port.beginProgress(caption, "");
        port.setProgressText("C:\\docs\\reports\\2024\\summary.dat");
        port.setProgressPosition(40);
        // Lets the progress window appear with its title before the search among the top-level
        // widgets.
        QApplication::processEvents();
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == caption) shown = w;
        ASSERT_NE(shown, nullptr) << caption;
        Shot(shown, std::string(caption) == "File Wipe" ? "file-wipe-progress.png" : "file-slack-progress.png");
        port.endProgress();
    }
}

}  // namespace
}  // namespace tw::ntfs

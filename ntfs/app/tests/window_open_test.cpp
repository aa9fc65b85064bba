// The NTFS window as a user who started it from a desktop menu meets it: images opened from the
// File menu, the title and drive hint naming the image, and an unmounted drive's file wipe that
// says how to mount it and takes the folder it was mounted on.
#include "app_test_support.h"
#include "ntfs3g_mount.h"

#include "ntfs/app/window/ntfs_drive_loading.h"
#include "ntfs/app/window/ntfs_form.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/desktop/tests/help_coverage.h"
#include "shared/testing/fake_disk_service.h"
#include "platform/tests/system_tools.h"
#include "shared/wipe/wipe_dialogs.h"

#include <QAction>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

// A window started from a desktop menu (no drives), or with `sources` given at its start.
struct EmptyWindow {
    explicit EmptyWindow(const std::string& dir, std::vector<std::string> sources = {}) : store(dir + "/settings.ini") {
        NtfsFormOptions o;
        o.port = &port;
        o.store = &store;
        o.programPath = dir + "/tarnwick-ntfs";
        o.buildDriveTable = [sources] {
            platform::DriveTableInput in;
            in.commandLineSources = sources;
            in.scanBlockDevices = false;
            return platform::DriveTable::build(in);
        };
        form = std::make_unique<TNTFSForm>(o);
        form->show();
    }
    ScriptedUiPort port;
    tw::shared::SettingsStore store;
    std::unique_ptr<TNTFSForm> form;
};

TEST(NtfsOpenImage, TheFileMenuOpensAnImageAndTheTitleNamesIt) {
    const std::string dir = scratch("open-image-menu");
    const std::string image = dir + "/ntfs-small.img";
    std::filesystem::copy_file(fixture("ntfs-small.img"), image, std::filesystem::copy_options::overwrite_existing);
    EmptyWindow w(dir);
    EXPECT_TRUE(w.form->driveLoading().drives().drives().empty());
    QAction* open = w.form->action("FileOpenImage1");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    w.port.answerOpenFile(image, "Open Image");
    open->trigger();
    ASSERT_EQ(w.form->volume().DriveLetter(), 'C');
    EXPECT_EQ(w.form->windowTitle(), "Tarnwick 5.03 - NTFS Module - ntfs-small.img (C:)");
    EXPECT_EQ(w.form->driveBar()->driveAction('C')->toolTip(), "Fixed drive - ntfs-small.img (C:)");
    EXPECT_TRUE(w.form->driveBar()->driveAction('C')->isChecked());
    // A refresh of the list keeps the opened image.
    w.form->RefreshDriveListClick();
    EXPECT_EQ(w.form->windowTitle(), "Tarnwick 5.03 - NTFS Module");
    ASSERT_EQ(w.form->driveLoading().drives().drives().size(), 1u);
    EXPECT_EQ(w.form->driveLoading().drives().drives()[0].path, image);
}

// A device that the user may not open (a loop device of a fixture through a node only root may
// open, the window acting as the user "nobody"): the window offers the system's disk service (a
// fake one on a private bus), and the drive loads from the descriptor the service hands over.
TEST(NtfsOpenImage, ADeviceRefusedToTheUserOpensThroughTheDiskService) {
    namespace pt = tw::platform::test;
    ASSERT_NO_FATAL_FAILURE(pt::RequireTool("losetup"));
    const std::string dir = scratch("open-disk-service");
    const std::string image = dir + "/ntfs-small.img";
    std::filesystem::copy_file(fixture("ntfs-small.img"), image, std::filesystem::copy_options::overwrite_existing);
    const std::string loop = pt::RunCommand("losetup -f --show " + image).firstLine();
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << "losetup could not attach a loop device: " << loop;
    struct stat st {};
    ASSERT_EQ(::stat(loop.c_str(), &st), 0);
    const std::string device = dir + "/sdz1";
    ASSERT_EQ(::mknod(device.c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // the window's settings, written as "nobody"
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "Open Image" : "given at start");
        tw::testing::FakeDiskService service({{device}});
        ASSERT_TRUE(service.ready());
        std::unique_ptr<EmptyWindow> w;
        {
            pt::AsNobody nobody;
            w = std::make_unique<EmptyWindow>(dir, fromMenu ? std::vector<std::string>{} : std::vector<std::string>{device});
            w->port.answerOffer(0, "You may not open \"" + device + "\" (permission denied)");
            if (fromMenu) w->form->openImages({device});
            else w->form->driveLoading().LoadDrive('C');
        }
        EXPECT_TRUE(w->port.allAnswered());
        EXPECT_EQ(w->form->volume().DriveLetter(), 'C') << ::testing::PrintToString(w->port.texts());
        EXPECT_GT(w->form->mftModel().MftRecList().size(), 16u);
        EXPECT_EQ(service.calls(), std::vector<std::string>{"r -"});
    }
    pt::RunCommand("losetup -d " + loop);
}

// The file wipe of an unmounted drive: the question says how to mount it; No ends it, Yes asks for
// the folder, which becomes the drive's mount point, and the wipe goes through it.
TEST(NtfsOpenImage, AnUnmountedFileWipeTakesTheMountPoint) {
    const std::string dir = scratch("open-image-mount");
    const std::string image = dir + "/ntfs-main.img";
    std::filesystem::copy_file(fixture("ntfs-main.img"), image, std::filesystem::copy_options::overwrite_existing);
    EmptyWindow w(dir);
    w.form->openImages({image});
    ASSERT_EQ(w.form->volume().DriveLetter(), 'C');
    const std::int32_t large = EntryOfPath(w.form->mftModel(), "large.bin");
    ASSERT_GE(large, 0);
    const std::string question =
        "Drive C: is not mounted, so its files cannot be wiped through the file system.\r\rMount it with ntfs-3g "
        "first (as root: ntfs-3g IMAGE-OR-DEVICE FOLDER).\r\rChoose the folder where drive C: is mounted now?";

    w.form->selectEntries({large});
    w.port.answer(MessageResult::No, question);
    w.form->runCommand("WipeFileData1");
    EXPECT_TRUE(w.port.allAnswered());
    EXPECT_EQ(w.port.shown().back().caption, "Confirm");

    // Mounted where the lookup does not find it (here: a copy of the image, as a mount through
    // another path would be), the folder the user gives is taken once it proves to hold the volume.
    const std::string copy = dir + "/copy.img";
    std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing);
    Ntfs3gMount mount(copy, dir);
    ASSERT_TRUE(mount.ok());
    w.form->selectEntries({large});
    w.port.answer(MessageResult::Yes, question).answerFolder(mount.point(), "Select the folder where drive C: is mounted");
    w.port.answerDialog(tw::wipe::kFileWipeDialog, [](tw::ui::DialogData&) { return true; });
    w.form->runCommand("WipeFileData1");
    EXPECT_TRUE(w.port.allAnswered());
    EXPECT_EQ(w.port.texts().back(), "Files wiped: 1");
    EXPECT_EQ(w.form->driveLoading().drives().mountPointOf('C'), mount.point());
    EXPECT_FALSE(std::filesystem::exists(mount.point() + "/large.bin"));
}

// The help page speaks of every option of --help and every command of the menus.
TEST(NtfsOpenImage, TheHelpPageCoversEveryOptionAndCommand) {
    const std::string dir = scratch("help-coverage");
    EmptyWindow w(dir);
    const QString program = QStringLiteral(TARNWICK_NTFS_BIN);
    const QString page = QFileInfo(program).absolutePath() + "/tarnwick-ntfs-help.html";
    EXPECT_EQ(tw::desktop::test::MissingFromHelp(program, page, *w.form), QStringList());
}

}  // namespace
}  // namespace tw::ntfs

// Images opened from a running FAT window: the File menu's file choice, a drop onto the window
// and a second start of the program, each adding a drive after the others and loading it; the
// title, the drive button's hint and the statistics name the image.
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/tests/screenshots.h"
#include "fat/app/tests/test_support.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/desktop/image_opening.h"
#include "shared/desktop/single_instance.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/qt_ui_port.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tw::fat {
namespace {

using namespace test;
using ui::ScriptedUiPort;

class OpenImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TARNWICK_CONFIG_DIR", QByteArray::fromStdString(config.path()));
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;  // started from a desktop menu: no image given
        in.scanBlockDevices = false;
        in.partitionsFor = platform::FsHint::Fat;
        window = std::make_unique<TForm1>(port, *store, in);
        window->resize(1100, 700);
        window->show();
    }
    std::vector<char> letters() const {
        std::vector<char> out;
        for (const auto& d : window->driveLoading().drives().drives()) out.push_back(d.letter);
        return out;
    }
    // The copy of a fixture image in a folder of the test's own.
    std::string copyOf(const std::string& name) {
        const std::string to = images.path() + "/" + name;
        std::filesystem::copy_file(Fixture(name), to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }

    ScriptedUiPort port;
    TempDir config, images;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
};

TEST_F(OpenImageTest, TheFileMenuOpensImagesAfterTheOtherDrives) {
    const std::string fat12 = copyOf("fat12.img"), fat16 = copyOf("fat16.img");
    EXPECT_TRUE(letters().empty());
    QAction* open = window->action("FileOpenImage1");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "&Open Image...");
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));

    port.answerOpenFile(fat12, "Open Image");
    open->trigger();
    EXPECT_EQ(port.lastFileChoice().filter.rfind("Disk images (", 0), 0u) << port.lastFileChoice().filter;
    EXPECT_NE(port.lastFileChoice().filter.find("*.E01"), std::string::npos);
    ASSERT_EQ(letters(), std::vector<char>{'C'});
    EXPECT_EQ(window->volume().Geometry().DriveLetter, 'C');
    EXPECT_EQ(window->windowTitle(), "Tarnwick 5.03 - FAT Module - fat12.img (C:)");
    EXPECT_EQ(window->driveBar()->driveAction('C')->toolTip(), "Fixed drive - fat12.img (C:)");
    EXPECT_TRUE(window->driveBar()->driveAction('C')->isChecked());
    Shot(window.get(), "fat-open-image");

    // The next choice starts in the folder of the last image; C: stays where it was.
    port.answerOpenFile(fat16, "Open Image");
    open->trigger();
    EXPECT_EQ(port.lastFileChoice().folder, images.path());
    EXPECT_EQ(letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(window->volume().Geometry().DriveLetter, 'D');
    EXPECT_EQ(window->windowTitle(), "Tarnwick 5.03 - FAT Module - fat16.img (D:)");

    // The same image again is the drive it already is; a refresh keeps the opened images.
    port.answerOpenFile(fat12, "Open Image");
    open->trigger();
    EXPECT_EQ(letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(window->volume().Geometry().DriveLetter, 'C');
    window->DriveRefresh1Click();
    EXPECT_EQ(letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(window->windowTitle(), "Tarnwick 5.03 - FAT Module");

    // Cancel changes nothing; a file that cannot be opened says why.
    port.answerOpenFile(std::nullopt, "Open Image");
    open->trigger();
    const std::string missing = images.path() + "/missing.img";
    port.answerOpenFile(missing, "Open Image");
    open->trigger();
    EXPECT_EQ(port.shown().back().text, "Unable to open " + missing + "\r\rNo such file or directory.");
    EXPECT_EQ(letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_TRUE(port.allAnswered());
}

// A disk the user may not read, opened from the File menu: the message names it and how to get
// access. The window's thread checks files as nobody for the time (the file system identity is
// the thread's own); the nodes are real nodes of the loop driver, refused before the driver is
// reached.
TEST_F(OpenImageTest, ADeviceTheUserMayNotOpenSaysHowToGetAccess) {
    ASSERT_EQ(::geteuid(), 0u) << "making device nodes takes root (the tests run as root)";
    const struct group* disk = ::getgrnam("disk");
    ASSERT_NE(disk, nullptr) << "this system has no 'disk' group";
    struct Case {
        const char* name;
        mode_t type, mode;
        gid_t group;
        std::string reason;
    } cases[] = {
        {"sdx1", S_IFBLK, 0660, disk->gr_gid,
         "Permission denied. Add your user to the 'disk' group (sudo usermod -aG disk $USER, then log in again) or "
         "run the program as root."},
        {"sdx2", S_IFBLK, 0600, 0, "Permission denied. Run the program as root to read it."},
        {"private.img", S_IFREG, 0600, 0, "Permission denied."},
    };
    ASSERT_EQ(::chmod(images.path().c_str(), 0755), 0);
    QAction* open = window->action("FileOpenImage1");
    ASSERT_NE(open, nullptr);
    for (const Case& c : cases) {
        const std::string path = images.path() + "/" + c.name;
        ASSERT_EQ(::mknod(path.c_str(), c.type | 0600, c.type == S_IFBLK ? ::makedev(7, 0) : 0), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        port.answerOpenFile(path, "Open Image");
        ::setfsgid(65534);
        ::setfsuid(65534);
        open->trigger();
        ::setfsuid(0);
        ::setfsgid(0);
        EXPECT_EQ(port.shown().back().text, "Unable to open " + path + "\r\r" + c.reason) << c.name;
    }
    EXPECT_TRUE(letters().empty());
    EXPECT_TRUE(port.allAnswered());
}

TEST_F(OpenImageTest, TheStatisticsNameTheImage) {
    const std::string fat16 = copyOf("fat16.img");
    window->openImages({fat16});
    ASSERT_EQ(window->volume().Geometry().DriveLetter, 'C');
    DriveStatisticsData* seen = nullptr;
    std::vector<std::string> lines;
    port.answerDialog(kDriveStatisticsDialog, [&](ui::DialogData& d) {
        seen = dynamic_cast<DriveStatisticsData*>(&d);
        if (seen) lines = seen->lines;
        return true;
    });
    window->runCommand("DriveStats1");
    ASSERT_NE(seen, nullptr);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Source: " + fat16);
}

TEST_F(OpenImageTest, ADropOpensTheDroppedImages) {
    const std::string fat12 = copyOf("fat12.img"), fat16 = copyOf("fat16.img");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(fat12)), QUrl::fromLocalFile(QString::fromStdString(fat16)),
                  QUrl(QStringLiteral("https://example.org/x.img"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(window->volume().Geometry().DriveLetter, 'C') << "the first dropped image is loaded";

    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// The program started again with an image (relative to its own working folder) while a window
// runs: the image goes to the running window, which loads it, and the second start ends with 0.
TEST_F(OpenImageTest, ASecondStartHandsItsImagesToTheRunningWindow) {
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
    desktop::SingleInstance first(QStringLiteral("tarnwick-fat"));
    ASSERT_FALSE(first.anotherIsRunning());
    EXPECT_EQ(first.serverName(), QString::fromStdString(runtime.path()) + "/tarnwick-fat.socket");
    struct stat st {};
    ASSERT_EQ(::stat(first.serverName().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";
    first.setWindow(window.get());
    first.setOpenImages([this](const QStringList& paths) { window->openImages(desktop::ToStdPaths(paths)); });

    const std::string fat12 = copyOf("fat12.img");
    QProcess second;
    second.setWorkingDirectory(QString::fromStdString(images.path()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TW_FAT_CLI), {QStringLiteral("fat12.img")});
    ASSERT_TRUE(second.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(window->volume().Geometry().DriveLetter, 'C', 5000);
    ASSERT_EQ(window->driveLoading().drives().drives().size(), 1u);
    EXPECT_EQ(window->driveLoading().drives().drives()[0].path, fat12);
    qunsetenv("XDG_RUNTIME_DIR");
}

// The new messages as a user sees them (the box as wide as its title), for a person to look at.
TEST(NewMessages, Screenshots) {
    ui::QtUiPort port;
    struct Case { const char* name; const char* caption; std::string text; ui::MessageIcon icon; ui::MessageButtons buttons; };
    const Case cases[] = {
        {"fat-no-drive", "Error", kNoDriveSelected, ui::MessageIcon::Error, ui::MessageButtons::Ok},
        {"fat-undelete-may-be-wrong", "Warning",
         "Files recovered: 2\rFiles that may be wrong: 1\r\rC:\\?ELTA.BIN recovered, may be wrong: cluster 6 belongs "
         "to deleted C:\\?HARLIE.BIN",
         ui::MessageIcon::Warning, ui::MessageButtons::Ok},
        {"fat-create-error", "Error", "Error creating /tmp/out/missing/x.txt\r\rNo such file or directory.",
         ui::MessageIcon::Error, ui::MessageButtons::Ok},
        {"short-information", "Information", "Done", ui::MessageIcon::Information, ui::MessageButtons::Ok},
    };
    for (const Case& c : cases) {
        int width = 0;
        QTimer::singleShot(200, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            width = box->width();
            Shot(box, c.name);
            box->close();
        });
        port.message(c.caption, c.text, c.icon, c.buttons);
        EXPECT_GT(width, QFontMetrics(QApplication::font()).horizontalAdvance(c.caption) + 100) << c.name;
    }
}

}  // namespace
}  // namespace tw::fat

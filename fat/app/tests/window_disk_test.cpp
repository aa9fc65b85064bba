// The FAT window on a whole-disk GPT image and on Expert Witness images: one drive per FAT
// partition, hinted by disk and number, each loading the same records as its volume alone, whether
// the images come from the command line or from the File menu's "Open Image...".
// Screenshots go beside the other window tests' ($TARNWICK_SCREENSHOT_DIR).
#include "fat/app/tests/test_support.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_main_window.h"
#include "platform/tests/disk_tools.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/qt_ui_port.h"

#include <QAction>
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace tw::fat {
namespace {

std::size_t RecordsOfVolumeAlone(const std::string& image) {
    test::LoadedImage alone(image);
    ui::ScriptedUiPort port;
    EXPECT_EQ(LoadDriveCommand(*alone.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    return alone.volume->Files().size();
}

// The GPT disk `dir`/gpt-disk.img: 1 FAT16, 2 Linux (no volume), 3 FAT12.
void MakeGptDisk(const platform::test::TempDir& dir) {
    using platform::test::PutVolume;
    const std::string disk = dir.path("gpt-disk.img");
    ASSERT_NO_FATAL_FAILURE(platform::test::MakeDisk(disk, 24,
                                                     "label: gpt\\nstart=2048, size=32768\\nstart=34816, size=2048, type=L\\n"
                                                     "start=36864, size=2880\\n"));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, test::Fixture("fat16.img"), 2048 * 512));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, test::Fixture("fat12.img"), 36864 * 512));
}

// Makes the Expert Witness image `dir`/`name`.E01 of `source`.
void Acquire(const platform::test::TempDir& dir, const std::string& name, const std::string& source) {
    ASSERT_NO_FATAL_FAILURE(platform::test::RequireTool("ewfacquire"));
    const auto r = platform::test::RunCommand("ewfacquire -u -q -S 1MiB -t " + dir.path(name) + " " + source);
    ASSERT_EQ(r.status, 0) << r.out;
}

void Shot(TForm1& window, const QString& name) {
    const char* dirEnv = std::getenv("TARNWICK_SCREENSHOT_DIR");
    const QString shots = dirEnv && *dirEnv ? QString::fromUtf8(dirEnv) : QStringLiteral("/tmp/tarnwick-fat-shots");
    QDir().mkpath(shots);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(shots + "/" + name + ".png"));
}

// A drive the window should show: what its hint and the title name, and its volume alone.
struct Drive {
    char letter;
    const char* shown;
    const char* volume;
};

// Drive `letter`'s button names `shown` in its hint, loads a volume of as many records as
// `volume` alone, and the title names the drive.
void ExpectDriveLoadsItsVolume(TForm1& window, char letter, const std::string& shown, const char* volume,
                               const QString& shot) {
    QAction* a = window.driveBar()->driveAction(letter);
    ASSERT_NE(a, nullptr) << letter;
    EXPECT_EQ(a->toolTip().toStdString(), "Fixed drive - " + shown);
    a->trigger();
    ASSERT_EQ(window.volume().Geometry().DriveLetter, letter);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tarnwick 5.03 - FAT Module - " + shown);
    EXPECT_EQ(window.volume().Files().size(), RecordsOfVolumeAlone(test::Fixture(volume))) << letter;
    Shot(window, shot.arg(QChar::fromLatin1(letter)));
}

// A window over the given images, with settings of its own.
struct DiskWindow {
    explicit DiskWindow(std::vector<std::string> sources) {
        qputenv("TARNWICK_CONFIG_DIR", QByteArray::fromStdString(config.path()));
        platform::DriveTableInput in;
        in.commandLineSources = std::move(sources);
        in.scanBlockDevices = false;
        in.partitionsFor = platform::FsHint::Fat;
        window = std::make_unique<TForm1>(port, store, in);
        window->resize(1280, 860);
        window->show();
    }
    test::TempDir config;
    shared::SettingsStore store{config.path() + "/Tarnwick.ini"};
    ui::ScriptedUiPort port;
    std::unique_ptr<TForm1> window;
};

TEST(WindowOnDisks, AGptDiskAndAnE01AreDrivesThatLoadAsTheirVolumes) {
    platform::test::TempDir dir;
    const std::string disk = dir.path("gpt-disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeGptDisk(dir));
    ASSERT_NO_FATAL_FAILURE(Acquire(dir, "fat12", test::Fixture("fat12.img")));

    DiskWindow w({disk, dir.path("fat12.E01")});
    TForm1& window = *w.window;
    const Drive drives[] = {
        {'C', "gpt-disk.img, partition 1 (C:)", "fat16.img"},
        {'D', "gpt-disk.img, partition 3 (D:)", "fat12.img"},
        {'E', "fat12.E01 (E:)", "fat12.img"},
    };
    EXPECT_EQ(window.driveBar()->driveAction('F'), nullptr) << "the Linux partition is no drive";
    for (const Drive& d : drives)
        ASSERT_NO_FATAL_FAILURE(ExpectDriveLoadsItsVolume(window, d.letter, d.shown, d.volume, "fat-disk-drive-%1"));
}

// Started without images, as from a desktop menu: the File menu opens the whole disk (each FAT
// partition a drive, the first one loaded) and then an Expert Witness image of that disk (drives
// after those). Opening the disk again is the drive it already is; every drive loads as its volume.
TEST(WindowOnDisks, TheFileMenuOpensAWholeDiskAndAnE01OfIt) {
    platform::test::TempDir dir;
    const std::string disk = dir.path("gpt-disk.img"), e01 = dir.path("disk.E01");
    ASSERT_NO_FATAL_FAILURE(MakeGptDisk(dir));
    ASSERT_NO_FATAL_FAILURE(Acquire(dir, "disk", disk));

    DiskWindow w({});
    TForm1& window = *w.window;
    ASSERT_TRUE(window.driveLoading().drives().drives().empty());
    QAction* open = window.action("FileOpenImage1");
    ASSERT_NE(open, nullptr);
    const struct Step {
        std::string image;
        char loaded;
        std::size_t drives;
    } steps[] = {{disk, 'C', 2}, {e01, 'E', 4}, {disk, 'C', 4}};
    for (const Step& s : steps) {
        w.port.answerOpenFile(s.image, "Open Image");
        open->trigger();
        EXPECT_TRUE(w.port.allAnswered()) << s.image;
        EXPECT_EQ(window.driveLoading().drives().drives().size(), s.drives) << s.image;
        ASSERT_EQ(window.volume().Geometry().DriveLetter, s.loaded) << s.image;
        EXPECT_TRUE(window.driveBar()->driveAction(s.loaded)->isChecked());
    }
    const Drive drives[] = {
        // C: is loaded, and a drive button pressed again unloads its drive: C: comes last.
        {'D', "gpt-disk.img, partition 3 (D:)", "fat12.img"},
        {'E', "disk.E01, partition 1 (E:)", "fat16.img"},
        {'F', "disk.E01, partition 3 (F:)", "fat12.img"},
        {'C', "gpt-disk.img, partition 1 (C:)", "fat16.img"},
    };
    EXPECT_EQ(window.driveBar()->driveAction('G'), nullptr) << "the Linux partitions are no drives";
    for (const Drive& d : drives)
        ASSERT_NO_FATAL_FAILURE(ExpectDriveLoadsItsVolume(window, d.letter, d.shown, d.volume, "fat-open-disk-drive-%1"));
    EXPECT_TRUE(w.port.allAnswered());
}

}  // namespace
}  // namespace tw::fat

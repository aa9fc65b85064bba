// The FAT window on a whole-disk GPT image and on an Expert Witness image: one drive per FAT
// partition, hinted by disk and number, each loading the same records as its volume alone.
// Screenshots go beside the other window tests' ($TARNWICK_SCREENSHOT_DIR).
#include "fat/app/tests/test_support.h"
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

TEST(WindowOnDisks, AGptDiskAndAnE01AreDrivesThatLoadAsTheirVolumes) {
    using platform::test::MakeDisk;
    using platform::test::PutVolume;
    using platform::test::RequireTool;
    ASSERT_NO_FATAL_FAILURE(RequireTool("ewfacquire"));
    platform::test::TempDir dir;
    const std::string disk = dir.path("gpt-disk.img");
    // 1 FAT16, 2 Linux (no volume), 3 FAT12
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 24,
                                     "label: gpt\\nstart=2048, size=32768\\nstart=34816, size=2048, type=L\\n"
                                     "start=36864, size=2880\\n"));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, test::Fixture("fat16.img"), 2048 * 512));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, test::Fixture("fat12.img"), 36864 * 512));
    ASSERT_EQ(platform::test::RunCommand("ewfacquire -u -q -S 1MiB -t " + dir.path("fat12") + " " +
                                         test::Fixture("fat12.img"))
                  .status,
              0);

    test::TempDir config;
    qputenv("TARNWICK_CONFIG_DIR", QByteArray::fromStdString(config.path()));
    shared::SettingsStore store(config.path() + "/Tarnwick.ini");
    ui::ScriptedUiPort port;
    platform::DriveTableInput in;
    in.commandLineSources = {disk, dir.path("fat12.E01")};
    in.scanBlockDevices = false;
    in.partitionsFor = platform::FsHint::Fat;
    TForm1 window(port, store, in);
    window.resize(1280, 860);
    window.show();

    struct Drive {
        char letter;
        const char* hint;
        const char* volume;
    } drives[] = {
        {'C', "Fixed drive - gpt-disk.img, partition 1 (C:)", "fat16.img"},
        {'D', "Fixed drive - gpt-disk.img, partition 3 (D:)", "fat12.img"},
        {'E', "Fixed drive - fat12.E01 (E:)", "fat12.img"},
    };
    EXPECT_EQ(window.driveBar()->driveAction('F'), nullptr) << "the Linux partition is no drive";
    for (const auto& d : drives) {
        QAction* a = window.driveBar()->driveAction(d.letter);
        ASSERT_NE(a, nullptr) << d.letter;
        EXPECT_EQ(a->toolTip().toStdString(), d.hint);
        a->trigger();
        ASSERT_EQ(window.volume().Geometry().DriveLetter, d.letter);
        EXPECT_EQ(window.volume().Files().size(), RecordsOfVolumeAlone(test::Fixture(d.volume))) << d.letter;
        const char* dirEnv = std::getenv("TARNWICK_SCREENSHOT_DIR");
        const QString shots = dirEnv && *dirEnv ? QString::fromUtf8(dirEnv) : QStringLiteral("/tmp/tarnwick-fat-shots");
        QDir().mkpath(shots);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/fat-disk-drive-%1.png").arg(QChar::fromLatin1(d.letter))));
    }
}

}  // namespace
}  // namespace tw::fat

// The NTFS window on a whole-disk GPT image and on an Expert Witness image: one drive per NTFS
// partition, hinted by disk and number, each loading the same records as its volume alone.
#include "app_test_support.h"

#include "ntfs/app/window/ntfs_form.h"
#include "platform/tests/disk_tools.h"
#include "shared/ui/drive_bar.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using namespace apptest;

TEST(WindowOnDisks, AGptDiskAndAnE01AreDrivesThatLoadAsTheirVolumes) {
    using platform::test::MakeDisk;
    using platform::test::MakeVolume;
    using platform::test::PutVolume;
    ASSERT_NO_FATAL_FAILURE(platform::test::RequireTool("ewfacquire"));
    platform::test::TempDir dir;
    const std::string disk = dir.path("gpt-disk.img"), volume = fixture("ntfs-small.img");
    // 1 FAT12 (no drive of this module), 2 NTFS
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 40, "label: gpt\\nstart=2048, size=4096\\nstart=8192, size=49152\\n"));
    ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path("fat.img"), "12", 2048));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("fat.img"), 2048 * 512));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, volume, 8192 * 512));
    ASSERT_EQ(platform::test::RunCommand("ewfacquire -u -q -S 4MiB -t " + dir.path("ntfs") + " " + volume).status, 0);

    LoadedImage alone(volume);
    const std::size_t records = alone.model->FileInfoList().size();
    ASSERT_GT(records, 10u);

    tw::ui::ScriptedUiPort port;
    tw::shared::SettingsStore store(dir.path("settings.ini"));
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.programPath = dir.path("tarnwick-ntfs");
    o.buildDriveTable = [disk, e01 = dir.path("ntfs.E01")] {
        platform::DriveTableInput in;
        in.commandLineSources = {disk, e01};
        in.scanBlockDevices = false;
        in.partitionsFor = platform::FsHint::Ntfs;
        return platform::DriveTable::build(in);
    };
    TNTFSForm form(o);
    form.resize(1280, 860);
    form.show();
    struct Drive {
        char letter;
        const char* hint;
    } drives[] = {{'C', "Fixed drive - gpt-disk.img, partition 2 (C:)"}, {'D', "Fixed drive - ntfs.E01 (D:)"}};
    EXPECT_EQ(form.driveBar()->driveAction('E'), nullptr) << "the FAT partition is no drive of this module";
    for (const auto& d : drives) {
        QAction* a = form.driveBar()->driveAction(d.letter);
        ASSERT_NE(a, nullptr) << d.letter;
        EXPECT_EQ(a->toolTip().toStdString(), d.hint);
        form.LoadDrive(d.letter);
        ASSERT_EQ(form.volume().DriveLetter(), d.letter);
        EXPECT_EQ(form.mftModel().FileInfoList().size(), records) << d.letter;
        std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
        QApplication::processEvents();
        EXPECT_TRUE(form.grab().save(QString(NTFS_SCREENSHOT_DIR) + QStringLiteral("/disk-drive-%1.png").arg(QChar::fromLatin1(d.letter))));
    }
}

}  // namespace
}  // namespace tw::ntfs

// The NTFS window on a whole-disk GPT image and on Expert Witness images: one drive per NTFS
// partition, hinted by disk and number, each loading the same records as its volume alone, whether
// the images come from the command line or from the File menu's "Open Image...".
#include "app_test_support.h"

#include "ntfs/app/window/ntfs_drive_loading.h"
#include "ntfs/app/window/ntfs_form.h"
#include "platform/tests/disk_tools.h"
#include "shared/ui/drive_bar.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using namespace apptest;

// The GPT disk `dir`/gpt-disk.img: 1 FAT12 (no drive of this module), 2 the NTFS fixture volume.
void MakeGptDisk(const platform::test::TempDir& dir) {
    using platform::test::MakeDisk;
    using platform::test::MakeVolume;
    using platform::test::PutVolume;
    const std::string disk = dir.path("gpt-disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeDisk(disk, 40, "label: gpt\\nstart=2048, size=4096\\nstart=8192, size=49152\\n"));
    ASSERT_NO_FATAL_FAILURE(MakeVolume(dir.path("fat.img"), "12", 2048));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, dir.path("fat.img"), 2048 * 512));
    ASSERT_NO_FATAL_FAILURE(PutVolume(disk, fixture("ntfs-small.img"), 8192 * 512));
}

// Makes the Expert Witness image `dir`/`name`.E01 of `source`.
void Acquire(const platform::test::TempDir& dir, const std::string& name, const std::string& source) {
    ASSERT_NO_FATAL_FAILURE(platform::test::RequireTool("ewfacquire"));
    const auto r = platform::test::RunCommand("ewfacquire -u -q -S 4MiB -t " + dir.path(name) + " " + source);
    ASSERT_EQ(r.status, 0) << r.out;
}

NtfsFormOptions WindowOptions(tw::ui::UiPort& port, tw::shared::SettingsStore& store, const platform::test::TempDir& dir,
                              std::vector<std::string> sources) {
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.programPath = dir.path("tarnwick-ntfs");
    o.buildDriveTable = [sources] {
        platform::DriveTableInput in;
        in.commandLineSources = sources;
        in.scanBlockDevices = false;
        in.partitionsFor = platform::FsHint::Ntfs;
        return platform::DriveTable::build(in);
    };
    return o;
}

void Shot(TNTFSForm& form, const QString& name) {
    std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QString(NTFS_SCREENSHOT_DIR) + "/" + name + ".png"));
}

TEST(WindowOnDisks, AGptDiskAndAnE01AreDrivesThatLoadAsTheirVolumes) {
    platform::test::TempDir dir;
    const std::string volume = fixture("ntfs-small.img");
    const std::string disk = dir.path("gpt-disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeGptDisk(dir));
    ASSERT_NO_FATAL_FAILURE(Acquire(dir, "ntfs", volume));

    LoadedImage alone(volume);
    const std::size_t records = alone.model->FileInfoList().size();
    ASSERT_GT(records, 10u);

    tw::ui::ScriptedUiPort port;
    tw::shared::SettingsStore store(dir.path("settings.ini"));
    TNTFSForm form(WindowOptions(port, store, dir, {disk, dir.path("ntfs.E01")}));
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
        Shot(form, QStringLiteral("disk-drive-%1").arg(QChar::fromLatin1(d.letter)));
    }
}

// Started without images, as from a desktop menu: the File menu opens the whole disk (its NTFS
// partition becomes a drive and loads) and then an Expert Witness image of that disk (a drive of
// its own after it). Opening the disk again is the drive it already is.
TEST(WindowOnDisks, TheFileMenuOpensAWholeDiskAndAnE01OfIt) {
    platform::test::TempDir dir;
    const std::string disk = dir.path("gpt-disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeGptDisk(dir));
    ASSERT_NO_FATAL_FAILURE(Acquire(dir, "disk", disk));
    const std::string e01 = dir.path("disk.E01");
    LoadedImage alone(fixture("ntfs-small.img"));
    const std::size_t records = alone.model->FileInfoList().size();

    tw::ui::ScriptedUiPort port;
    tw::shared::SettingsStore store(dir.path("settings.ini"));
    TNTFSForm form(WindowOptions(port, store, dir, {}));
    form.resize(1280, 860);
    form.show();
    ASSERT_TRUE(form.driveLoading().drives().drives().empty());
    QAction* open = form.action("FileOpenImage1");
    ASSERT_NE(open, nullptr);
    const struct Step {
        std::string image;
        char loaded;
        const char* hint;
        std::size_t drives;
    } steps[] = {
        {disk, 'C', "Fixed drive - gpt-disk.img, partition 2 (C:)", 1},
        {e01, 'D', "Fixed drive - disk.E01, partition 2 (D:)", 2},
        {disk, 'C', "Fixed drive - gpt-disk.img, partition 2 (C:)", 2},
    };
    for (const Step& s : steps) {
        port.answerOpenFile(s.image, "Open Image");
        open->trigger();
        EXPECT_TRUE(port.allAnswered()) << s.image;
        EXPECT_EQ(form.driveLoading().drives().drives().size(), s.drives) << s.image;
        ASSERT_EQ(form.volume().DriveLetter(), s.loaded) << s.image;
        QAction* button = form.driveBar()->driveAction(s.loaded);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), s.hint);
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(form.windowTitle().toStdString(),
                  "Tarnwick 5.03 - NTFS Module - " + std::string(s.hint).substr(std::string("Fixed drive - ").size()));
        EXPECT_EQ(form.mftModel().FileInfoList().size(), records) << s.image;
        Shot(form, QStringLiteral("open-disk-drive-%1").arg(QChar::fromLatin1(s.loaded)));
    }
    EXPECT_EQ(form.driveBar()->driveAction('E'), nullptr) << "the FAT partitions are no drives of this module";
}

}  // namespace
}  // namespace tw::ntfs

// The purge, the unused cluster wipe and the free drive space wipe from the window: the handlers' presets
// (the cluster map's current row, "Unallocated only" fixed, the drive's mount point), and the real
// dialogs and progress windows of both commands as a user sees them (screenshots).
#include "app_test_support.h"
#include "write_test_support.h"

#include "ntfs/app/commands/space_wipe.h"
#include "ntfs/app/window/draw_grid.h"
#include "ntfs/app/window/ntfs_dialogs.h"
#include "ntfs/app/window/ntfs_form.h"
#include "ntfs/app/window/ntfs_range_form.h"
#include "ntfs/app/window/ntfs_file_view.h"
#include "ntfs/app/window/panel_models.h"
#include "shared/views/file_view_state.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/wipe/wipe_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

void Shot(QWidget* w, const std::string& name) {
    std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString(NTFS_SCREENSHOT_DIR) + "/" + QString::fromStdString(name))) << name;
}

TEST(WindowWipes, UnusedClusterAndFreeSpaceWipesFromTheWindow) {
    ASSERT_TRUE(haveTool("ntfs-3g")) << "ntfs-3g is missing";
    const std::string dir = scratch("window-wipes");
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "window-wipes-image");
    const std::string mnt = dir + "/mnt";
    std::filesystem::create_directories(mnt);
    ScriptedUiPort port;
    tw::shared::SettingsStore store(dir + "/settings.ini");
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.programPath = dir + "/tarnwick-ntfs";
    o.buildDriveTable = [image, mnt] {
        platform::DriveTableInput in;
        in.commandLineSources = {image};
        in.explicitMounts = {{'C', mnt}};
        in.scanBlockDevices = false;
        return platform::DriveTable::build(in);
    };
    TNTFSForm form(o);
    form.settings().NTFSClusterWipeTip = form.settings().NTFSFreeWipeTip = false;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const char* name : {"ClusterWipe1", "WipeBtnClusters1", "WipeFreeSpace1", "WipeBtnFreeSpace1"})
        EXPECT_TRUE(form.action(name)->isEnabled()) << name;
    // Without a drive: the guard, nothing else.
    form.action("ClusterWipe1")->trigger();
    EXPECT_EQ(port.texts().back(), kNoDriveSelected);
    form.LoadDrive('C');
    ASSERT_EQ(form.volume().DriveLetter(), 'C');

    // The range dialog starts at the cluster of the map's current row, "Unallocated only" fixed.
    form.mapGrid()->setCurrentRow(300);
    ClusterRangeData seen;
    port.answerDialog(kClusterRangeDialog, [&](ui::DialogData& d) {
        seen = static_cast<ClusterRangeData&>(d);
        return false;
    });
    form.action("WipeBtnClusters1")->trigger();
    EXPECT_EQ(seen.caption, "Unused Cluster Wipe: Select Range");
    EXPECT_EQ(seen.firstCluster, 300);
    EXPECT_EQ(seen.lastCluster, 300) << "the range reaches past the cluster the user looked at";
    EXPECT_EQ(seen.clusters, 1);
    EXPECT_EQ(seen.include, RangeInclude::Unallocated);
    EXPECT_FALSE(seen.includeEnabled);
    // A range of its own: the wipe runs and says what it did.
    const std::string before = readText(image);
    port.answerDialog(kClusterRangeDialog, [](ui::DialogData& d) {
        auto& r = static_cast<ClusterRangeData&>(d);
        r.setFirst(4000);
        r.setCount(2000);
        return true;
    });
    std::string panel;
    port.answerDialog(wipe::kWipeMethodDialog, [&panel](ui::DialogData& d) {
        static_cast<wipe::WipeMethodData&>(d).method = wipe::kDod7;  // ends with a random pass
        panel = static_cast<wipe::WipeMethodData&>(d).panel;
        return true;
    });
    form.action("ClusterWipe1")->trigger();
    // The confirmation names the range.
    EXPECT_NE(panel.find("\n(clusters 4000 - 5999)"), std::string::npos) << panel;
    EXPECT_EQ(port.texts().back().rfind("Unused clusters wiped: ", 0), 0u) << port.texts().back();
    EXPECT_FALSE(readText(image) == before);

    // The mount point given for the drive holds no file system yet: refused, nothing created.
    form.action("WipeFreeSpace1")->trigger();
    EXPECT_EQ(port.texts().back(), "The file system mounted at " + mnt + " is not drive C:.");
    EXPECT_TRUE(std::filesystem::is_empty(mnt));
    {
        Ntfs3gMount mount(image, dir);  // at dir/mnt
        ASSERT_TRUE(mount.ok());
        std::string caption;
        port.answerDialog(wipe::kWipeMethodDialog, [&](ui::DialogData& d) {
            caption = static_cast<wipe::WipeMethodData&>(d).caption;
            return true;
        });
        form.action("WipeBtnFreeSpace1")->trigger();
        EXPECT_EQ(caption, "Wipe Free Drive Space?");
        EXPECT_NE(port.texts().back().find(" bytes of free space wiped on drive C:"), std::string::npos) << port.texts().back();
        EXPECT_FALSE(std::filesystem::exists(mnt + "/$$tarnwk.tmp"));
        EXPECT_TRUE(form.isEnabled());
    }
    EXPECT_TRUE(port.allAnswered());
    form.close();
    ExpectNtfsfixClean(image);
}

// A window on a copy of the main fixture as drive C:, loaded.
struct CopiedVolumeWindow {
    explicit CopiedVolumeWindow(const std::string& name)
        : dir(scratch(name)), image(CopyToScratch(fixture("ntfs-main.img"), name + "-image")),
          store(dir + "/settings.ini") {
        NtfsFormOptions o;
        o.port = &port;
        o.store = &store;
        o.programPath = dir + "/tarnwick-ntfs";
        o.buildDriveTable = [image = image] {
            platform::DriveTableInput in;
            in.commandLineSources = {image};
            in.scanBlockDevices = false;
            return platform::DriveTable::build(in);
        };
        form = std::make_unique<TNTFSForm>(o);
        form->show();
        form->LoadDrive('C');
        EXPECT_EQ(form->volume().DriveLetter(), 'C');
    }
    std::int32_t entry(const std::string& path) const { return EntryOfPath(form->mftModel(), path); }
    std::string dir, image;
    ScriptedUiPort port;
    tw::shared::SettingsStore store;
    std::unique_ptr<TNTFSForm> form;
};

// Purged entries leave the selection (and the tree, in tree mode), so that Purge does not offer
// them again; the list's sort column is cleared.
TEST(WindowPurge, PurgedEntriesLeaveTheSelectionAndTheSortColumnIsCleared) {
    CopiedVolumeWindow w("window-purge");
    TNTFSForm& form = *w.form;
    const std::vector<std::int32_t> purged = {w.entry("gone-small.txt"), w.entry("gone-large.bin")};
    for (std::int32_t e : purged) ASSERT_GE(e, 0);
    // List mode, sorted by size.
    form.HeaderClick(kColSize, false);
    ASSERT_EQ(form.fileView().state().sortColumn(), kColSize);
    form.selectEntries(purged);
    ASSERT_EQ(form.SelectedEntries().size(), 2u);
    w.port.answer(MessageResult::Ok, "Purge the 2 selected items from the Master File Table?");
    w.port.answer(MessageResult::Cancel, "Wipe the index slack of those folders now?");
    form.action("FilePurge1")->trigger();
    EXPECT_TRUE(form.SelectedEntries().empty());
    EXPECT_EQ(form.statusText(1).toStdString(), views::FileViewState::selectionText(0, form.treeModel()->nodeTotal()));
    EXPECT_EQ(form.fileView().state().sortColumn(), views::kNoSortColumn);
    EXPECT_EQ(form.tree()->header()->sortIndicatorSection(), -1);
    // Tree mode: a purged entry is no longer in the tree.
    form.action("Treemode1")->trigger();
    const std::int32_t deletedDir = w.entry("olddir\\note.txt");
    ASSERT_GE(deletedDir, 0);
    ASSERT_TRUE(form.treeModel()->indexOfEntry(deletedDir).isValid());
    form.selectEntries({deletedDir});
    w.port.answer(MessageResult::Ok);
    form.action("FilePurge1")->trigger();
    EXPECT_TRUE(form.SelectedEntries().empty());
    EXPECT_FALSE(form.treeModel()->indexOfEntry(deletedDir).isValid());
    EXPECT_TRUE(w.port.allAnswered());
    ExpectNtfsfixClean(w.image);
}

// The structure wipes of the Wipe menu on the loaded drive: each entry is enabled, asks its
// question, runs with the window's selection (none: every folder), and leaves a volume that
// ntfsfix passes and that lists and reads as before.
TEST(WindowStructureWipes, IndexSlackRecordSlackAndJournalFromTheWipeMenu) {
    CopiedVolumeWindow w("window-structure");
    TNTFSForm& form = *w.form;
    const KeptVolume kept(w.image);
    struct Entry {
        const char* action;
        const char* question;  // the method dialog's caption, or the confirmation's words
        const char* summary;
    } entries[] = {
        {"WipeIndexSlack1", "Wipe Folder Index Slack?", "Index nodes wiped: "},
        {"WipeMftSlack1", "Wipe MFT Slack?", "File records wiped: "},
        {"WipeJournal1", "Reset the journal ($LogFile) of drive C:?", "Journal bytes reset: "},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.action);
        QAction* a = form.action(e.action);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled());
        std::string caption;
        if (std::string(e.action) == "WipeJournal1") {
            w.port.answer(MessageResult::Ok, e.question);
            caption = e.question;
        } else {
            w.port.answerDialog(wipe::kWipeMethodDialog, [&caption](ui::DialogData& d) {
                auto& m = static_cast<wipe::WipeMethodData&>(d);
                caption = m.caption;
                m.method = wipe::kDod3;
                m.verify = true;
                return true;
            });
        }
        a->trigger();
        EXPECT_TRUE(w.port.allAnswered());
        EXPECT_EQ(caption, e.question);
        std::string summary;
        for (const std::string& t : w.port.texts())
            if (t.find(e.summary) != std::string::npos) summary = t;
        EXPECT_NE(summary, "") << "no summary with " << e.summary;
        EXPECT_EQ(summary.find("aborted"), std::string::npos) << summary;
        EXPECT_TRUE(form.isEnabled());
    }
    // The record slack wipe blanks the records of files deleted without a purge: only the live
    // entries are compared.
    kept.expectSound(w.image, {" * "}, {});
}

// A port that photographs the progress window once a pass is under way (after both bars moved).
class PhotographingPort : public ui::QtUiPort {
public:
    void setProgressBar(const std::string& label, int percent) override {
        QtUiPort::setProgressBar(label, percent);
        if (label == "Total progress:" && percent >= 30 && !shot_.empty()) {
            Shot(processForm(), shot_);
            shot_.clear();
        }
    }
    void setProgressPosition(int percent) override {
        QtUiPort::setProgressPosition(percent);
        if (percent >= 30 && !shot_.empty()) {
            Shot(processForm(), shot_);
            shot_.clear();
        }
    }
    std::string shot_;
};

// Every modal window that opens is photographed (named after its caption) and accepted.
class ModalPhotographer {
public:
    explicit ModalPhotographer(const std::string& prefix) : prefix_(prefix) {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible()) return;
            std::string name = dialog->windowTitle().toStdString();
            for (char& c : name)
                if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
            titles.push_back(dialog->windowTitle().toStdString());
            Shot(dialog, prefix_ + std::to_string(titles.size()) + "-" + name + ".png");
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                texts.push_back(box->text().toStdString());
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                    return;
                }
            }
            dialog->accept();
        });
        timer_.start();
    }
    std::vector<std::string> titles, texts;

private:
    std::string prefix_;
    QTimer timer_;
};

TEST(WindowWipes, DialogsAndProgressWindowsAsTheUserSeesThem) {
    ASSERT_TRUE(haveTool("ntfs-3g")) << "ntfs-3g is missing";
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "wipe-shots");
    PhotographingPort port;
    RegisterNtfsWindowDialogs(port);
    RegisterClusterRangeDialog(port);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    NtfsContext base{*rig.volume, *rig.model, port, rig.settings, {}};
    {
        ModalPhotographer shots("cluster-wipe-");
        port.shot_ = "cluster-wipe-progress.png";
        NtfsWriteContext ctx{base, rig.stream, {}, ops::Report::Null(), {}, {}, {}};
        const WriteOutcome out = NtfsClusterWipe(ctx, 1000);
        EXPECT_TRUE(out.ran);
        EXPECT_EQ(shots.titles,
                  (std::vector<std::string>{"Unused Cluster Wipe: Select Range", "Wipe Unused Clusters?", "Information"}));
    }
    Ntfs3gMount mount(image, scratch("wipe-shots-mnt"));
    ASSERT_TRUE(mount.ok());
    {
        ModalPhotographer shots("free-space-wipe-");
        port.shot_ = "free-space-wipe-progress.png";
        NtfsWriteContext ctx{base, rig.stream, mount.point(), ops::Report::Null(), {}, {}, {}};
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(out.ran);
        EXPECT_EQ(shots.titles, (std::vector<std::string>{"Wipe Free Drive Space?", "Information"}));
        EXPECT_TRUE(port.shot_.empty()) << "the progress window was not seen at work";
    }
    {
        ModalPhotographer shots("free-space-unmounted-");
        NtfsWriteContext ctx{base, rig.stream, {}, ops::Report::Null(), {}, {}, {}};
        // Without a mount point: the offer of the unused cluster wipe of the whole drive, taken;
        // the image is still mounted by ntfs-3g, so the lock is refused and nothing is written.
        const WriteOutcome out = NtfsWipeFreeSpace(ctx);
        EXPECT_TRUE(out.lockRefused);
        EXPECT_EQ(shots.titles, (std::vector<std::string>{"Confirm", "Unused Cluster Wipe: Select Range",
                                                          "Wipe Unused Clusters?", "Error"}));
        ASSERT_FALSE(shots.texts.empty());
        EXPECT_EQ(shots.texts.front().rfind("Drive C: is not mounted", 0), 0u) << shots.texts.front();
    }
    ASSERT_TRUE(mount.unmount());
    ExpectNtfsfixClean(image);
}

}  // namespace
}  // namespace tw::ntfs

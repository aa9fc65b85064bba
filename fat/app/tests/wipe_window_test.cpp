// The FAT window's purge and wipe entries, driven offscreen with scripted answers on copies of the
// fixtures: each menu item, tool button and pop-up entry runs its command with the window's
// selection; purged and wiped records show so at once; and the unused cluster wipe's dialog with
// its spin edits. Screenshots go to $TARNWICK_SCREENSHOT_DIR.
#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/tests/screenshots.h"
#include "fat/app/tests/wipe_test_support.h"
#include "fat/app/window/cluster_wipe_form.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/settings_store.h"
#include "shared/testing/type_into_field.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/wipe/wipe_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tw::fat {
namespace {

using namespace test;
using tw::testing::TypeIntoField;
using ui::MessageResult;

class WipeWindowTest : public ::testing::Test {
protected:
    // Builds the drive table from the given image alone, with block device scanning off, so drive
    // C: is that copy. Settings go to an ini file in the fixture's own temporary config directory.
    // When `load` is true, the drive bar's C action is triggered the way a click would trigger it.
    // With `load` false, no drive is loaded, and every command meets an empty selection of drives.
    void open(const std::string& image, bool load = true) {
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        window = std::make_unique<TForm1>(port, *store, in);
        window->resize(1280, 860);
        window->show();
        if (load) window->driveBar()->driveAction('C')->trigger();
    }
    // Looks a record up by its full path in the window's volume. A missing path adds a failure and
    // returns -1 instead of ending the test, so the later checks still run and report.
    std::int32_t rec(const std::string& full) {
        const TFileInfo* r = FindRecord(window->volume().Files(), full);
        EXPECT_NE(r, nullptr) << full;
        return r ? r->Index : -1;
    }
    // The text the tree model shows for one column of a record, read through the model's display
    // role. It checks what a user sees on screen, not the record's fields.
    QString cell(std::int32_t record, int column) {
        return window->treeModel()->data(window->treeModel()->indexOfRecord(record, column), Qt::DisplayRole).toString();
    }
    ui::ScriptedUiPort port;
    TempDir config;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
};

// Nothing is loaded here, so each of the twelve entries stays enabled but answers only with
// kNoDriveSelected. That gives port.texts() exactly one message per entry, in the order the
// entries were triggered.
TEST_F(WipeWindowTest, EveryEntryIsThereAndNeedsADrive) {
    TempDir dir;
    open(CopyImage(Fixture("fat12.img"), dir, "fat12.img"), false);
    const char* entries[] = {"FilePurge1",   "WipeFileData1",  "WipeFileSlack1", "WipeFreeSpace1",
                             "ClusterWipe1", "PurgeBtn",       "PopupPurge1",    "PopupWipe1",
                             "WipeBtnFileData1", "WipeBtnFileSlack1", "WipeBtnFreeSpace1", "WipeBtnClusters1"};
    for (const char* name : entries) {
        QAction* a = window->action(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    EXPECT_EQ(port.texts(), std::vector<std::string>(std::size(entries), kNoDriveSelected));
    EXPECT_EQ(window->action("PurgeBtn")->toolTip(), "Purge deleted files");
    auto* wipe = window->findChild<QToolButton*>("WipeBtn");
    ASSERT_NE(wipe, nullptr);
    EXPECT_TRUE(wipe->isEnabled());
    EXPECT_EQ(wipe->toolTip(), "Permanently erase data");
    EXPECT_EQ(window->action("WipeFileData1")->text(), "&File data...");
    EXPECT_EQ(window->action("ClusterWipe1")->text(), "&Wipe...");
}

// Two deleted entries are selected and purged from the pop-up menu. The count is confirmed with
// Ok, and the offered directory slack wipe is cancelled.
TEST_F(WipeWindowTest, PurgeFromThePopUpShowsThePurgedEntry) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    open(image);
    const std::int32_t a = rec("C:\\DOCS\\?ELME.TXT");
    const std::int32_t b = rec("C:\\DOCS\\Deleted long name document.txt");
    window->selectRecord(a);
    window->selectRecord(b, false);
    port.answer(MessageResult::Ok, "Erased items selected: 2");
    port.answer(MessageResult::Cancel, "Wipe the directory slack of those directories now?");
    window->action("PopupPurge1")->trigger();
    ASSERT_GE(port.texts().size(), 2u);
    // The purge result is second to last because the question about wiping directory slack is
    // shown after it.
    EXPECT_EQ(port.texts()[port.texts().size() - 2], "Erased items purged: 2");
    EXPECT_TRUE(port.allAnswered());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(window->tree()->selectionModel()->selectedRows().isEmpty()) << "purged nodes leave the selection";
    // The purged row is redrawn at once: its name and alias read "?", its date is zeroed and its
    // attributes are empty, all without reloading the drive.
    EXPECT_EQ(cell(b, kColName), "?");
    EXPECT_EQ(cell(b, kColDosAlias), "?");
    EXPECT_EQ(cell(b, kColModified), "0000-00-00  00:00:00");
    EXPECT_EQ(cell(b, kColAttr), "");
    Shot(window.get(), "fat-window-purged");
    EXPECT_TRUE(FsckProblems(image).empty());
}

// The directory slack wipe: offered after a purge for the directories that held the purged entries,
// and from the Wipe menu for every directory when no directory is selected; enabled on a loaded
// drive, it runs, and the volume passes fsck.fat with every live file as it was.
TEST_F(WipeWindowTest, DirectorySlackAfterAPurgeAndFromTheWipeMenu) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    const auto live = LiveFiles(image);
    open(image);
    QAction* entry = window->action("WipeDirSlack1");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->text(), "D&irectory slack...");
    // Registers one answer for the slack dialog: it copies the panel text out and picks DoD 3 with
    // a verify pass. It is registered again before each run, because each answer is taken once.
    auto answerSlack = [this](std::string* panel) {
        port.answerDialog(wipe::kSlackWipeDialog, [panel](ui::DialogData& d) {
            auto& s = static_cast<wipe::SlackWipeData&>(d);
            *panel = s.panel;
            s.method = wipe::kDod3;
            s.verify = true;
            return true;
        });
    };
    // The first shown text that starts with the summary prefix, or an empty string when the wipe
    // never ran.
    auto summary = [this] {
        for (const std::string& t : port.texts())
            if (t.rfind("Directory slack wiped in ", 0) == 0) return t;
        return std::string();
    };
    window->selectRecord(rec("C:\\DOCS\\Deleted long name document.txt"));
    std::string panel;
    port.answer(MessageResult::Ok, "Erased items selected: 1");
    port.answer(MessageResult::Ok, "Wipe the directory slack of those directories now?");
    answerSlack(&panel);
    window->action("FilePurge1")->trigger();
    EXPECT_TRUE(port.allAnswered());
    // The offered wipe names only C:\DOCS, the directory that held the purged entry.
    EXPECT_EQ(panel, "C:\\DOCS");
    EXPECT_NE(summary(), "") << "the offered wipe did not run";
    EXPECT_TRUE(window->isEnabled());

    // With no directory selected, the Wipe menu entry covers every directory of the drive, as the
    // panel text checked below shows.
    window->tree()->selectionModel()->clearSelection();
    answerSlack(&panel);
    entry->trigger();
    EXPECT_TRUE(port.allAnswered());
    EXPECT_EQ(panel, "Every directory of drive C:");
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(FsckProblems(image).empty());
    // The live files are compared with the listing taken before the window ever opened, so both
    // wipes together left every file's bytes unchanged.
    EXPECT_TRUE(LiveFiles(image) == live);
}

TEST_F(WipeWindowTest, FileDataWipeFromTheWipeButton) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat12.img"), dir, "fat12.img");
    open(image);
    const std::int32_t f = rec("C:\\FRAGMENTED.BIN");
    // The first cluster is read before the wipe, so that its FAT grid row can be checked as free
    // afterwards.
    const std::int64_t first = window->volume().Files()[static_cast<std::size_t>(f)].FirstCluster;
    window->selectRecord(f);
    std::string panel;
    AnswerFileWipe(port, wipe::kDod3, true, false, false, &panel);
    window->action("WipeBtnFileData1")->trigger();
    EXPECT_EQ(panel, "Wipe FRAGMENTED.BIN?");
    EXPECT_EQ(port.texts().back(), "Files wiped: 1");
    // The wiped record shows as deleted: "x" in the Del column, and its alias starts with "?".
    EXPECT_EQ(cell(f, kColDel), "x");
    EXPECT_EQ(cell(f, kColDosAlias), "?RAGME~1.BIN");
    // The FAT grid shows its clusters free.
    const QModelIndex row = window->fatModel()->index(static_cast<int>(first), 0);
    EXPECT_NE(window->fatModel()->data(row, Qt::DisplayRole).toString().indexOf("<unused>"), -1);
    // No copy of the file's text is left anywhere in the image, slack and free clusters included.
    EXPECT_EQ(Occurrences(image, "/FRAGMENTED.BIN line"), 0u);
    EXPECT_TRUE(FsckProblems(image).empty());
    const auto log = port.progressLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "begin File Wipe: "), log.end());
}

TEST_F(WipeWindowTest, SlackFreeSpaceAndClusterEntriesAskTheirQuestions) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat12.img"), dir, "fat12.img");
    open(image);
    window->selectRecord(rec("C:\\DOCS\\README.TXT"));
    // Answering false cancels the slack dialog. Only the fact that the question was asked is
    // checked, through allAnswered below.
    port.answerDialog(wipe::kSlackWipeDialog, [](ui::DialogData&) { return false; });
    window->action("WipeBtnFileSlack1")->trigger();
    // Not mounted: the free space wipe offers the unused cluster wipe of the whole drive; the tip
    // comes first, then the dialog with "Use entire drive" asked for.
    bool entire = false;
    // The answers are chained in the order the command asks: Ok to the not-mounted message, true
    // to the tip, then the cluster dialog, which records entireDrive and cancels.
    port.answer(MessageResult::Ok, "Drive C: is not mounted").answerTip(true).answerDialog(kClusterWipeDialog, [&](ui::DialogData& d) {
        entire = static_cast<ClusterWipeData&>(d).entireDrive;
        return false;
    });
    window->action("WipeFreeSpace1")->trigger();
    EXPECT_TRUE(entire);
    // The tip's answer is stored in the window's settings.
    EXPECT_TRUE(window->settings().DisableClusterWipeTip);
    port.answerDialog(kClusterWipeDialog, [](ui::DialogData&) { return false; });
    window->action("WipeBtnClusters1")->trigger();
    EXPECT_TRUE(port.allAnswered());
}

// Clicks Ok of the next modal dialog after `act` ran on it.
void OnModal(std::function<void(QDialog*)> act) {
    // Posted with a zero timer, so it runs once the caller has entered the dialog's modal loop. If
    // no modal dialog is active yet, it posts itself again and so polls each turn of the event
    // loop until one appears.
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            OnModal(act);
            return;
        }
        act(d);
    });
}

TEST_F(WipeWindowTest, ClusterWipeDialogKeepsItsRangeInStep) {
    TempDir dir;
    open(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    FatVolume& v = window->volume();
    // N is the cluster limit. The first and last spin boxes stop at N - 1, and the total runs from
    // 1 to N.
    const std::int64_t N = v.Geometry().ClusterLimit;
    // Counts the unused clusters in [f, l], walking each cluster's FAT entry through NextCluster.
    auto count = [&v](std::int64_t f, std::int64_t l) {
        return CountUnusedInRange([&v](std::int64_t c) { return v.NextCluster(c); }, f, l);
    };
    TClusterWipeForm form(port);
    EXPECT_EQ(form.windowTitle(), "Unused Cluster Wipe");
    form.FormShow(N, count, false);
    EXPECT_EQ(form.FirstCluster()->validMaximum(), N - 1);
    EXPECT_EQ(form.LastCluster()->validMaximum(), N - 1);
    EXPECT_EQ(form.TotalCount()->validMaximum(), N);
    EXPECT_EQ(form.TotalCount()->validMinimum(), 1);
    QTest::mouseClick(form.EntireDrive(), Qt::LeftButton);
    EXPECT_EQ(form.FirstCluster()->value(), 0);
    EXPECT_EQ(form.LastCluster()->value(), N - 1);
    EXPECT_EQ(form.TotalCount()->value(), N);
    EXPECT_EQ(form.WipePanel()->text().toStdString(), "Unused clusters in range to wipe: " + std::to_string(count(0, N - 1)) +
                                                          "\n(clusters 0 - " + std::to_string(N - 1) + ")");
    // The first manual change unchecks "Use entire drive"; a total that would pass the end moves First.
    form.FirstCluster()->setValue(static_cast<int>(N - 10));
    EXPECT_FALSE(form.EntireDrive()->isChecked());
    EXPECT_EQ(form.TotalCount()->value(), 10);
    // A total of 40 from N - 10 would pass the end, so last stays at N - 1 and first moves back to
    // N - 1 - 40 + 1 = N - 40.
    form.TotalCount()->setValue(40);
    EXPECT_EQ(form.LastCluster()->value(), N - 1);
    EXPECT_EQ(form.FirstCluster()->value(), N - 40);
    // A last cluster below first pulls first down to it: first becomes 5, with a total of 1.
    form.LastCluster()->setValue(5);
    EXPECT_EQ(form.FirstCluster()->value(), 5);
    EXPECT_EQ(form.TotalCount()->value(), 1);
    // A range of allocated clusters counts none.
    const std::int64_t used = v.Files()[static_cast<std::size_t>(rec("C:\\FRAGMENTED.BIN"))].FirstCluster;
    form.LastCluster()->setValue(static_cast<int>(used));
    form.FirstCluster()->setValue(static_cast<int>(used));
    EXPECT_EQ(form.WipePanel()->text().toStdString(),
              "Unused clusters in range to wipe: 0\n(clusters " + std::to_string(used) + " - " + std::to_string(used) + ")");

    ClusterWipeData data;
    data.clusterLimit = N;
    data.countUnused = count;
    // Runs inside form.run's modal loop. It checks that OK holds the focus, sets the range 2 to
    // 100, picks DoD 7 with verify, and clicks OK. run then returns true with those values copied
    // into data.
    OnModal([&](QDialog* d) {
        EXPECT_EQ(d, &form);
        EXPECT_EQ(form.focusWidget(), form.okButton());
        form.FirstCluster()->setValue(2);
        form.LastCluster()->setValue(100);
        form.methods()->button(wipe::kDod7)->setChecked(true);
        form.verify()->setChecked(true);
        Shot(&form, "cluster-wipe-dialog");
        form.okButton()->click();
    });
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.first, 2);
    EXPECT_EQ(data.last, 100);
    // The dialog fills `unused` through data.countUnused, the same lambda used here.
    EXPECT_EQ(data.unused, count(2, 100));
    EXPECT_EQ(data.method, wipe::kDod7);
    EXPECT_TRUE(data.verify);
}

// Typing a last cluster leaves the first one alone until the field is left; a number past the
// field's maximum stays as typed, and OK names the valid range and keeps the dialog open.
TEST_F(WipeWindowTest, ClusterWipeRangeLinksOnlyWhenAFieldIsLeft) {
    TempDir dir;
    open(CopyImage(Fixture("fat16.img"), dir, "fat16.img"));
    FatVolume& v = window->volume();
    const std::int64_t N = v.Geometry().ClusterLimit;
    // The typed clusters 1400 to 1410 must lie below the limit for the linking checks to hold.
    ASSERT_GT(N, 1500);
    auto count = [&v](std::int64_t f, std::int64_t l) {
        return CountUnusedInRange([&v](std::int64_t c) { return v.NextCluster(c); }, f, l);
    };
    TClusterWipeForm form(port);
    ClusterWipeData data;
    data.clusterLimit = N;
    data.countUnused = count;
    OnModal([&](QDialog*) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Typing 1400 into First pulls Last, which was lower, up to 1400, leaving a total of 1.
        TypeIntoField(form.FirstCluster(), "1400", {form.LastCluster(), form.TotalCount()});
        EXPECT_EQ(form.LastCluster()->value(), 1400);
        EXPECT_EQ(form.TotalCount()->value(), 1);
        // Last 1410 with First 1400 gives a total of 1410 - 1400 + 1 = 11, and First is left as it
        // was.
        TypeIntoField(form.LastCluster(), "1410", {form.FirstCluster(), form.TotalCount()});
        EXPECT_EQ(form.FirstCluster()->value(), 1400);
        EXPECT_EQ(form.TotalCount()->value(), 11);
        EXPECT_EQ(form.WipePanel()->text().toStdString(),
                  "Unused clusters in range to wipe: " + std::to_string(count(1400, 1410)) + "\n(clusters 1400 - 1410)");
        Shot(&form, "cluster-wipe-range-typed");
        // One past the last cluster: kept whole, linked to nothing, refused by OK.
        const QString past = QString::number(N);
        TypeIntoField(form.LastCluster(), past, {form.FirstCluster(), form.TotalCount()});
        EXPECT_EQ(form.LastCluster()->text(), past);
        Shot(&form, "cluster-wipe-range-too-big");
        // OK refuses the out-of-range value with a message naming 0 to N - 1, and the dialog stays
        // open.
        form.okButton()->click();
        EXPECT_EQ(port.texts().back(), "Last cluster must be between 0 and " + std::to_string(N - 1) + ".");
        EXPECT_TRUE(form.isVisible());
        // Enter takes a corrected number and links it; OK then closes.
        form.LastCluster()->selectAll();
        QTest::keyClicks(form.LastCluster(), "1405");
        QTest::keyClick(form.LastCluster(), Qt::Key_Return);
        // Return links the corrected Last: 1405 - 1400 + 1 = 6.
        EXPECT_EQ(form.TotalCount()->value(), 6);
        // OK is clicked only while the form is still shown.
        if (form.isVisible()) form.okButton()->click();
    });
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.first, 1400);
    EXPECT_EQ(data.last, 1405);
    EXPECT_EQ(data.unused, count(1400, 1405));
}

}  // namespace
}  // namespace tw::fat

namespace tw::fat {
namespace {

// The questions and refusals of the wipes as real message boxes, for a person to read.
TEST_F(WipeWindowTest, QuestionsAsMessageBoxes) {
    TempDir dir;
    open(CopyImage(Fixture("fat12.img"), dir, "fat12.img"));
    // The real Qt port, with the window as parent, so each confirm and error call blocks in an
    // actual modal message box.
    ui::QtUiPort qt(window.get());
    const std::pair<const char*, std::string> boxes[] = {
        {"question-purge", "Erased items selected: 4\r\rPurge the directory entries for these items?"},
        {"question-mounted-purge", MountedPurgeText(window->volume())},
        {"question-not-mounted", NotMountedText(window->volume())},
    };
    for (const auto& [name, text] : boxes) {
        // The binding is copied into an init-capture because a C++17 lambda cannot capture a
        // structured binding directly. OnModal is queued before confirm, since confirm does not
        // return until the box is accepted.
        OnModal([name = name](QDialog* d) {
            Shot(d, name);
            d->accept();
        });
        qt.confirm(text);
    }
    OnModal([](QDialog* d) {
        Shot(d, "error-lock-refused");
        d->accept();
    });
    // Same pattern as the boxes above: shoot the error box, accept it, and let error return.
    qt.error("Unable to lock volume. The drive is mounted or in use.");
}

}  // namespace
}  // namespace tw::fat

// The FAT main window driven headless (QT_QPA_PLATFORM=offscreen) with the scripted UI port on
// the fixture volumes: loading, the three modes, sorting, filtering, the lower panels and their
// linked selection, the jump box, preferences and undelete. Screenshots of the main states go to
// $TARNWICK_SCREENSHOT_DIR for a person to look at.
#include "fat/app/commands/fat_filter_record.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/app/tests/screenshots.h"
#include "fat/app/tests/test_support.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/fat_read_forms.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/desktop/help_window.h"
#include "shared/desktop/tests/fake_xdg_open.h"
#include "shared/desktop/tests/help_coverage.h"
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/search_forms.h"
#include "shared/ui/tests/small_dialog_checks.h"
#include "shared/ui/tests/tool_bar_checks.h"
#include "shared/ui/tests/tree_column_checks.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;
using ui::ScriptedUiPort;

// A window on one fixture image (drive C:) with a settings file of its own.
class WindowTest : public ::testing::Test {
protected:
    // Sets up the window for one test: exports the test's own config folder, opens the settings
    // file there, and builds the window with the given image as its only source and no
    // block-device scan. It then watches all four models with testers. With `load` false no drive
    // is loaded, so tests of the empty window or of failed loads start with drive C: unloaded.
    void open(const std::string& image, bool load = true) {
        // The variable is set before the store and the window are built, so the window's settings
        // stay in this test's own folder and never in the user's.
        qputenv("TARNWICK_CONFIG_DIR", QByteArray::fromStdString(config.path()));
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        // The window takes the fixture's port and store. Both are fixture members that outlive it,
        // because TearDown resets the window first.
        window = std::make_unique<TForm1>(port, *store, in);
        window->resize(1280, 860);
        window->show();
        // Focus moves only inside the active window (on a real X display too).
        window->activateWindow();
        // Waits until the window is really active, so later steps that move or leave keyboard
        // focus (the jump box, the FAT grid) behave as they would for a user.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Each tester checks the rows, parents and signals of one model for the rest of the test
        // and stops the test at the first broken rule. They are made before the drive is loaded,
        // so the load's model resets are checked too.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->treeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->chainModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->clusterModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->fatModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        // The first command-line source gets drive C:, and triggering its button loads it. An
        // ASSERT here ends only this helper, not the calling test.
        if (load) {
            window->driveBar()->driveAction('C')->trigger();
            ASSERT_EQ(window->volume().Geometry().DriveLetter, 'C');
        }
    }
    // The testers go first, while the models they watch still exist. Then the window goes, before
    // the store and the port it was built with.
    void TearDown() override {
        testers.clear();
        window.reset();
    }
    // Looks up a record by its full path, such as "C:\\HELLO.TXT", where deleted names begin with
    // '?'. If none matches it adds a failure and returns -1.
    std::int32_t rec(const std::string& full) {
        const TFileInfo* r = FindRecord(window->volume().Files(), full);
        EXPECT_NE(r, nullptr) << full;
        return r ? r->Index : -1;
    }
    // Indexes the records directly, so `i` must be a valid index. The -1 that `rec` returns on a
    // miss must not reach it.
    const TFileInfo& record(std::int32_t i) { return window->volume().Files()[static_cast<std::size_t>(i)]; }
    QString status(int i) { return window->treeStatus(i)->text(); }
    // Record indices of the top-level rows in their shown order. In list and filtered modes these
    // are all the rows; in tree mode only the root row.
    std::vector<std::int32_t> listed() {
        std::vector<std::int32_t> out;
        auto* m = window->treeModel();
        for (int row = 0; row < m->rowCount(); ++row) out.push_back(m->recordOf(m->index(row, 0)));
        return out;
    }
    // Clicks the middle of the column's header section with real mouse events, so the window's own
    // header handling (sort key, order, switch to list mode) runs as it does for a user.
    void clickHeader(int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QHeaderView* h = window->tree()->header();
        const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, p);
    }
    // Display text of a row of the cluster grid, which has one column.
    QString clusterRow(int row) {
        return window->clusterModel()->data(window->clusterModel()->index(row, 0), Qt::DisplayRole).toString();
    }

    ScriptedUiPort port;
    TempDir config;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(WindowTest, LayoutMenusAndDisabledCommandsWithoutDrive) {
    open(Fixture("fat12.img"), false);
    EXPECT_EQ(window->windowTitle(), "Tarnwick 5.03 - FAT Module");
    // With no drive loaded the window reports mode 2, the same value that Filtered List reports
    // after a filter.
    EXPECT_EQ(window->viewMode(), 2);
    EXPECT_EQ(window->fatPanelTop()->text(), "File Allocation Table");
    EXPECT_EQ(window->action("FileSelectall1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(window->action("HelpContents1")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(window->action("UndeleteBtn")->toolTip(), "Recover deleted files");
    // Every command is built: none is left disabled for want of a handler.
    EXPECT_TRUE(window->action("FilePurge1")->isEnabled());
    EXPECT_TRUE(window->action("DriveStats1")->isEnabled());
    // Every drive command stops at "No drive selected".
    const char* commands[] = {"Treemode1", "ListMode1", "FilteredMode1", "FileSelectall1", "FileUndelete1",
                              "FileSearch1", "FileView1", "FileExport1", "ClusterCopy1", "ClusterSearch1",
                              "ClusterPrint1", "ClusterViewDir1", "ClusterViewText1", "DriveStats1", "DriveSectors1"};
    // Each command, and then the jump box's Return, must give exactly one "No drive selected"
    // message. That makes one message more than there are commands.
    for (const char* name : commands) window->action(name)->trigger();
    window->fatJump()->setText("5");
    QTest::keyClick(window->fatJump(), Qt::Key_Return);
    EXPECT_EQ(port.texts(), std::vector<std::string>(std::size(commands) + 1, kNoDriveSelected));
    // The tool buttons show the images the NTFS window shows for the same commands.
    ui::test::ExpectSharedToolImages(window.get());
    Shot(window.get(), "fat-window-empty");
}

// After a load the window is in Tree Mode on the first FAT copy, with one FAT grid row per entry
// up to ClusterLimit and the Path column hidden.
TEST_F(WindowTest, TreeModeAfterLoadAndModeSwitches) {
    open(Fixture("fat12.img"));
    auto* m = window->treeModel();
    EXPECT_EQ(window->viewMode(), 0);
    EXPECT_EQ(status(0), "Tree Mode");
    EXPECT_EQ(window->fatPanelTop()->text(), "File Allocation Table 1");
    EXPECT_EQ(window->fatModel()->rowCount(), window->volume().Geometry().ClusterLimit);
    EXPECT_TRUE(window->tree()->isColumnHidden(kColPath));
    // The root, then its subfolders before its files, each group by name.
    const QModelIndex root = m->index(0, 0);
    EXPECT_EQ(m->record(root)->Index, 0);
    std::vector<std::string> names;
    for (int i = 0; i < m->rowCount(root); ++i) names.push_back(m->record(m->index(i, 0, root))->Name);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "DOCS");
    // With nothing selected the second status field counts the tree's nodes.
    EXPECT_EQ(status(1).toStdString(), " Files: " + std::to_string(m->nodeCount()));
    // A deleted record is drawn in the erased colour (Red by default), a live one is not.
    const QModelIndex del = m->indexOfRecord(rec("C:\\?HORTDEL.TXT"), kColName);
    EXPECT_EQ(m->data(del, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(m->data(m->indexOfRecord(rec("C:\\HELLO.TXT")), Qt::ForegroundRole).isValid());
    EXPECT_EQ(m->data(m->indexOfRecord(rec("C:\\DOCS"), kColSize), Qt::DisplayRole).toString(), "<dir>");
    EXPECT_FALSE(m->data(m->indexOfRecord(rec("C:\\DOCS"), kColName), Qt::DecorationRole).isNull());
    Shot(window.get(), "fat-tree-mode");

    // One selected record stays selected across a mode switch.
    const std::int32_t hello = rec("C:\\HELLO.TXT");
    // Selecting the record makes it the tree's current row and puts its full path in the status.
    window->selectRecord(hello);
    EXPECT_EQ(status(1), " C:\\HELLO.TXT");
    window->action("ListMode1")->trigger();
    EXPECT_EQ(window->viewMode(), 1);
    EXPECT_EQ(status(0), "List Mode");
    EXPECT_FALSE(window->tree()->isColumnHidden(kColPath));
    // List mode shows every record, including deleted ones, as one flat list.
    EXPECT_EQ(m->rowCount(), static_cast<int>(window->volume().Files().size()));
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Index, hello);
    EXPECT_EQ(m->recordOf(window->tree()->currentIndex()), hello);
    // A second List Mode request only answers with a message; the mode and the selection stay as
    // they are.
    window->action("ListMode1")->trigger();
    EXPECT_EQ(port.texts().back(), "Already in unfiltered List Mode");
    // The first trigger switches back to Tree Mode; the second only gives the "Already in Tree
    // Mode" message.
    window->action("Treemode1")->trigger();
    window->action("Treemode1")->trigger();
    EXPECT_EQ(port.texts().back(), "Already in Tree Mode");
    EXPECT_EQ(window->selectedRecords()[0]->Index, hello);

    // Deleted directory's entries: in the list, and in the tree under the deleted folder.
    const std::int32_t inner = rec("C:\\Old Project\\?ESTED\\inner file.txt");
    // The file sits under the deleted folder "?ESTED" and still has a tree node.
    EXPECT_TRUE(m->indexOfRecord(inner).isValid());
    // After Select All the status shows a count instead of a single path.
    window->FileSelectall1Click();
    EXPECT_TRUE(status(1).startsWith(" Selected: "));
}

TEST_F(WindowTest, HeaderClicksSortTheList) {
    open(Fixture("fat16.img"));
    // Shift-click on Name in tree mode: list mode sorted by extension.
    clickHeader(kColName, Qt::ShiftModifier);
    EXPECT_EQ(window->viewMode(), 1);
    EXPECT_EQ(window->treeModel()->headerData(kColName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name (Ext)");
    // The sort key: everything from the last dot on, case-folded. "readme.TXT" gives ".txt", and a
    // name without a dot gives the empty key, which sorts first.
    auto ext = [](const std::string& n) {
        const auto dot = n.rfind('.');
        std::string e = dot == std::string::npos ? std::string() : n.substr(dot);
        return FoldCase(e);
    };
    auto rows = listed();
    // Only the order of the keys is checked, so names with equal extensions may come in any order
    // among themselves.
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(ext(record(rows[i - 1]).Name), ext(record(rows[i]).Name)) << i;
    // A plain click on Name sorts by name and restores the caption.
    clickHeader(kColName);
    EXPECT_EQ(window->treeModel()->headerData(kColName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    rows = listed();
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(FoldCase(record(rows[i - 1]).Name), FoldCase(record(rows[i]).Name)) << i;
    // Size: directories first, then files by size; a second click reverses.
    clickHeader(kColSize);
    rows = listed();
    // Once a file has been seen no directory may follow it.
    bool seenFile = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TFileInfo& r = record(rows[i]);
        if (!r.IsDir()) seenFile = true;
        ASSERT_FALSE(seenFile && r.IsDir()) << "directory after a file at " << i;
        if (i > 0 && !record(rows[i - 1]).IsDir() && !r.IsDir()) {
            ASSERT_LE(record(rows[i - 1]).Size, r.Size) << i;
            // Equal keys: by full path.
            if (record(rows[i - 1]).Size == r.Size) {
                ASSERT_LE(FoldCase(record(rows[i - 1]).Path()), FoldCase(r.Path()));
            }
        }
    }
    // The second click on the same column reverses the order, so files come first, largest first,
    // and the directories end the list.
    clickHeader(kColSize);
    EXPECT_EQ(window->tree()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    rows = listed();
    EXPECT_FALSE(record(rows.front()).IsDir());
    EXPECT_TRUE(record(rows.back()).IsDir());
    // Del: deleted first when ascending.
    clickHeader(kColDel);
    rows = listed();
    EXPECT_TRUE(record(rows.front()).Deleted);
    EXPECT_FALSE(record(rows.back()).Deleted);
    Shot(window.get(), "fat-list-mode");
}

TEST_F(WindowTest, FilteredModeShowsExactlyThePassingRecords) {
    open(Fixture("fat16.img"));
    // All filter fields start empty; only the status and the name pattern are set.
    filter::FilterValues values{};
    values[filter::kStatus] = "Deleted";
    values[filter::kName] = "*.txt";
    // Stands in for the user: the handler fills the real filter form and presses OK. Its return
    // value, whether the form was accepted, is what the port reports as the dialog's result.
    port.answerDialog(kFilterDialog, [&](ui::DialogData& d) {
        auto* form = static_cast<FilterDialogData&>(d).form;
        form->setValues(values);
        form->OkBtnClick();
        return form->result() == QDialog::Accepted;
    });
    window->action("FilterBtn")->trigger();
    EXPECT_EQ(window->viewMode(), 2);
    EXPECT_EQ(status(0), "Filtered List");
    // The expected rows come from the same filter predicate applied to every record in index
    // order. The shown rows are sorted by index to match, so the display order plays no part.
    std::vector<std::int32_t> expect;
    for (const TFileInfo& r : window->volume().Files())
        if (FatRecordPassesFilter(window->filterForm()->activeFilter(), r)) expect.push_back(r.Index);
    auto rows = listed();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expect);
    // The fixture holds at least eight deleted .txt records, so the filter has something to pass.
    EXPECT_GE(expect.size(), 8u);
    for (std::int32_t i : expect) EXPECT_TRUE(record(i).Deleted);
    EXPECT_EQ(status(1).toStdString(), " Files: " + std::to_string(expect.size()));
    // Cancel keeps the list as it is.
    port.answerDialog(kFilterDialog, [](ui::DialogData&) { return false; });
    window->FilteredMode1Click();
    EXPECT_EQ(window->treeModel()->rowCount(), static_cast<int>(expect.size()));

    // The form is shown only for the screenshot and hidden again.
    window->filterForm()->resize(window->filterForm()->sizeHint());
    window->filterForm()->show();
    Shot(window->filterForm(), "fat-filter-dialog");
    window->filterForm()->hide();
}

TEST_F(WindowTest, LiveFileInThePanelsWithSlack) {
    open(Fixture("fat12.img"));
    // 300 bytes fit in one 512-byte cluster, so the chain has one entry and the status reads "1 of
    // 1".
    const std::int32_t hello = rec("C:\\HELLO.TXT");  // 300 bytes in 512-byte clusters
    window->selectRecord(hello);
    const TFileInfo& r = record(hello);
    EXPECT_EQ(window->subjectFullName(), "C:\\HELLO.TXT");
    EXPECT_EQ(window->chain().clusters, window->volume().WalkChain(r.FirstCluster));
    EXPECT_FALSE(window->chain().guessed);
    EXPECT_EQ(window->chainStatus()->text(), "1 of 1");
    // A cluster of one 512-byte sector spans a single sector, so the caption names the same sector
    // twice.
    const std::int64_t sector = window->volume().ClusterToSector(r.FirstCluster);
    EXPECT_EQ(window->clusterPanelTop()->text(),
              QStringLiteral("Cluster %1   (Sectors %2-%3)").arg(r.FirstCluster).arg(sector).arg(sector));
    // The FAT grid follows the subject: its current row is the file's first cluster.
    EXPECT_EQ(window->fatGrid()->currentIndex().row(), static_cast<int>(r.FirstCluster));
    // 512 bytes at 16 per row give 32 rows.
    EXPECT_EQ(window->clusterModel()->rowCount(), 32);
    EXPECT_EQ(window->clusterStatus()->text(), " Decimal offsets, File = 0  Cluster = 0");
    // Row 18 holds bytes 288..303: 12 of the file, 4 of slack.
    const std::string content = ReadFile(Fixture("fat12.img")).substr(static_cast<std::size_t>(sector) * 512, 512);
    // SegmentsRole splits a row into five parts. Row 18 starts at 18 * 16 = 288, which is 120 in
    // hexadecimal, and the file ends at 300. The file part therefore holds bytes 288..299 and the
    // last part the 4 bytes of slack.
    const QStringList parts =
        window->clusterModel()->data(window->clusterModel()->index(18, 0), ClusterGridModel::SegmentsRole).toStringList();
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0], "00000120  0120  ");
    EXPECT_EQ(parts[3].toStdString(), content.substr(288, 12));
    EXPECT_EQ(parts[4].size(), 4);
    EXPECT_TRUE(clusterRow(0).startsWith("00000000  0000  "));
    // A click in the data grid updates the status text.
    window->clusterGrid()->selectionModel()->setCurrentIndex(window->clusterModel()->index(5, 0),
                                                             QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(window->clusterStatus()->text(), " Decimal offsets, File = 80  Cluster = 80");
    window->clusterGrid()->scrollTo(window->clusterModel()->index(24, 0));
    Shot(window.get(), "fat-live-file-slack");
}

// A deleted file whose first cluster went to a later file shows the two message rows and
// highlights that cluster in the FAT grid; a click on the highlighted row itself focuses the
// live file that owns the cluster now.
TEST_F(WindowTest, ReclickInFatLocatesTheCurrentOwner) {
    open(Fixture("fat16.img"));
    const std::int32_t gone = rec("C:\\DOCS\\?ELME.TXT");
    const std::int64_t cluster = record(gone).FirstCluster;
    // The live record that now starts at the deleted file's first cluster; the loop keeps the last
    // one it finds.
    std::int32_t owner = -1;
    for (const TFileInfo& r : window->volume().Files())
        if (!r.Deleted && r.FirstCluster == cluster) owner = r.Index;
    ASSERT_GE(owner, 0) << "the fixture's reused cluster has no live owner";
    window->selectRecord(gone);
    // The window marks the chain as reused because a live file holds its first cluster.
    ASSERT_TRUE(window->chain().reused);
    EXPECT_EQ(window->clusterModel()->data(window->clusterModel()->index(1, 0), Qt::DisplayRole).toString(),
              "Reclick in FAT to locate current owner.");
    GridView* fat = window->fatGrid();
    ASSERT_EQ(fat->currentIndex().row(), static_cast<int>(cluster));
    Shot(window.get(), "fat-reused-before-reclick");

    // The cell of the highlighted row must be visible for the click to land on it. Clicking the
    // already current row again is what locates the owner.
    const QRect cell = fat->visualRect(window->fatModel()->index(static_cast<int>(cluster), 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(fat->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Index, owner);
    EXPECT_EQ(window->subjectFullName(), window->volume().Files()[static_cast<std::size_t>(owner)].Path() +
                                             window->volume().Files()[static_cast<std::size_t>(owner)].Name);
    // Once the live owner is the subject, its chain is its own and no longer marked reused.
    EXPECT_FALSE(window->chain().reused);
    Shot(window.get(), "fat-reused-after-reclick");
}

TEST_F(WindowTest, UnreadableClusterIsReportedOnce) {
    // The image ends where HELLO.TXT's data begins (the root folder lies before it).
    std::int64_t cutAt = 0;
    {
        LoadedImage full(Fixture("fat12.img"));
        ScriptedUiPort p;
        ASSERT_EQ(LoadDriveCommand(*full.volume, p, {}, "C:").outcome, LoadOutcome::Loaded);
        cutAt = full.volume->ClusterToSector(FindRecord(full.volume->Files(), "C:\\HELLO.TXT")->FirstCluster) * 512;
    }
    TempDir dir;
    const std::string cut = dir.path() + "/cut.img";
    std::string bytes = ReadFile(Fixture("fat12.img"));
    // Cutting at that offset keeps the boot area and the root folder, so the load still succeeds,
    // but the file's first cluster lies wholly past the end.
    bytes.resize(static_cast<std::size_t>(cutAt));
    std::ofstream(cut, std::ios::binary) << bytes;
    open(cut);
    const TFileInfo* beyond = &record(rec("C:\\HELLO.TXT"));
    window->selectRecord(beyond->Index);
    // Each repaint makes the cluster grid ask for data again. The error must still be shown once,
    // not once per read.
    for (int i = 0; i < 3; ++i) {
        window->clusterGrid()->viewport()->repaint();
        QApplication::processEvents();
    }
    const std::string text = "Error reading cluster " + std::to_string(beyond->FirstCluster);
    const auto texts = port.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1);
    // The unreadable cluster leaves the grid's rows without data.
    EXPECT_FALSE(window->clusterModel()->data(window->clusterModel()->index(0, 0), Qt::DisplayRole).isValid());
}

TEST_F(WindowTest, IncrementalSearchAndCollapse) {
    open(Fixture("fat12.img"));
    auto* m = window->treeModel();
    // The search starts from the root row, and "hel" matches HELLO.TXT first.
    window->tree()->setCurrentIndex(m->index(0, 0));
    window->tree()->keyboardSearch("hel");
    EXPECT_EQ(m->recordOf(window->tree()->currentIndex()), rec("C:\\HELLO.TXT"));
    // Collapsing a folder takes its children out of the selection and collapses the folders below.
    const QModelIndex docs = m->indexOfRecord(rec("C:\\DOCS"));
    const QModelIndex sub = m->indexOfRecord(rec("C:\\DOCS\\Sub Folder"));
    window->tree()->expand(docs);
    window->tree()->expand(sub);
    window->selectRecord(rec("C:\\DOCS\\README.TXT"));
    // With `false` the record is added to the selection instead of replacing it, so two records
    // are selected.
    window->selectRecord(rec("C:\\HELLO.TXT"), false);
    ASSERT_EQ(window->selectedRecords().size(), 2u);
    // Collapsing DOCS drops README.TXT, which it hid, from the selection, collapses Sub Folder
    // below it and leaves HELLO.TXT as the only subject.
    window->tree()->collapse(docs);
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Name, "HELLO.TXT");
    EXPECT_FALSE(window->tree()->isExpanded(sub));
    EXPECT_EQ(status(1), " C:\\HELLO.TXT");
}

TEST_F(WindowTest, DeletedFileGuessedChainAndFatClicks) {
    open(Fixture("fat16.img"));
    FatVolume& v = window->volume();
    const std::int32_t delme = rec("C:\\MANYDIR\\member file number 19.txt");
    const TFileInfo& r = record(delme);
    window->selectRecord(delme);
    // A deleted file has no chain in the FAT, so the window guesses one.
    ASSERT_TRUE(window->chain().guessed);
    // The first cluster and the free ones after it, enough for the size.
    std::vector<std::int64_t> expect;
    std::uint64_t total = 0;
    for (std::int64_t c = r.FirstCluster; total < r.Size || expect.empty(); ++c)
        if (v.NextCluster(c) == 0) {
            expect.push_back(c);
            total += v.Geometry().BytesPerCluster;
        }
    EXPECT_EQ(window->chain().clusters, expect);
    const QColor red(Qt::red);
    // The guessed chain and its data are drawn in the erased colour, red by default.
    EXPECT_EQ(window->chainModel()->data(window->chainModel()->index(0, 0), Qt::ForegroundRole).value<QColor>(), red);
    EXPECT_EQ(window->clusterModel()->data(window->clusterModel()->index(0, 0), ClusterGridModel::FileColorRole)
                  .value<QColor>(), red);
    window->tree()->scrollTo(window->tree()->currentIndex());
    Shot(window.get(), "fat-deleted-guessed-chain");

    // Clicking a FAT entry of a live file's chain focuses that file.
    const std::int32_t readme = rec("C:\\DOCS\\README.TXT");
    const auto chain = v.WalkChain(record(readme).FirstCluster);
    ASSERT_GE(chain.size(), 1u);
    // The FAT grid gets the focus first, as a user's click would give it, before its current row
    // changes to the last cluster of README.TXT's chain.
    window->fatGrid()->setFocus();
    window->fatGrid()->selectionModel()->setCurrentIndex(
        window->fatModel()->index(static_cast<int>(chain.back()), 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(window->subjectFullName(), "C:\\DOCS\\README.TXT");
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Index, readme);
    // The chain status names the position of that last cluster: n of n.
    EXPECT_EQ(window->chainStatus()->text().toStdString(), std::to_string(chain.size()) + " of " + std::to_string(chain.size()));

    // Jump box: 0 selects the reserved entry and clears the tree focus.
    window->fatJump()->setText("0");
    QTest::keyClick(window->fatJump(), Qt::Key_Return);
    EXPECT_EQ(window->fatGrid()->currentIndex().row(), 0);
    EXPECT_TRUE(window->selectedRecords().empty());
    EXPECT_EQ(window->subjectFullName(), "");
    // "e-" from entry 0 goes nowhere and gives the start-of-FAT message; "u" moves to the first
    // free entry.
    window->fatJump()->setText("e-");
    QTest::keyClick(window->fatJump(), Qt::Key_Return);
    EXPECT_EQ(port.texts().back(), "Start of FAT reached");
    window->fatJump()->setText("u");
    QTest::keyClick(window->fatJump(), Qt::Key_Return);
    // FAT entries 0 and 1 are reserved, so the search for the first free entry starts at 2.
    std::int64_t firstFree = 2;
    while (v.NextCluster(firstFree) != 0) ++firstFree;
    EXPECT_EQ(window->fatGrid()->currentIndex().row(), firstFree);
    // A free cluster: one cluster in the chain, drawn in the deleted colour, no subject.
    EXPECT_EQ(window->chain().clusters, std::vector<std::int64_t>{firstFree});
    EXPECT_EQ(window->clusterModel()->data(window->clusterModel()->index(0, 0), ClusterGridModel::FileColorRole)
                  .value<QColor>(), red);
    // Text the box does not take gives the jump error, which is built from the cluster limit.
    window->fatJump()->setText("what");
    QTest::keyClick(window->fatJump(), Qt::Key_Return);
    EXPECT_EQ(port.texts().back(), JumpErrorText(v.Geometry().ClusterLimit));
    // Leaving the box clears it.
    window->fatJump()->setText("12");
    window->fatJump()->setFocus();
    window->tree()->setFocus();
    EXPECT_TRUE(window->fatJump()->text().isEmpty());
}

TEST_F(WindowTest, UndeleteFromTheWindow) {
    open(Fixture("fat16.img"));
    TempDir out;
    const std::int32_t a = rec("C:\\?HORTDEL.TXT");
    const std::int32_t b = rec("C:\\Old Project\\?UDGET.XLS");
    // Single file: the tip, then the save dialog with the proposed name.
    window->selectRecord(a);
    // The scripted answers are used in order: the tip first, then the save dialog. The proposed
    // name puts 'x' where the deleted name has '?'.
    port.answerTip(false).answerSaveFile(out.path() + "/one.txt");
    window->action("UndeleteBtn")->trigger();
    EXPECT_EQ(port.lastFileChoice().fileName, "xHORTDEL.TXT");
    // The recovered bytes must equal the file as it was before it was deleted.
    EXPECT_EQ(ReadFile(out.path() + "/one.txt"), ReadFile(Original("fat16", "SHORTDEL.TXT")));
    EXPECT_EQ(port.texts().back(), "Files recovered: 1");
    EXPECT_TRUE(window->isEnabled());
    // Several files into a folder, in tree order.
    window->selectRecord(b);
    window->selectRecord(a, false);
    // With two files selected a folder is asked for instead of a file name, and each file is saved
    // under its 'x' name.
    port.answerTip(true).answerFolder(out.path());
    window->FileUndelete1Click();
    EXPECT_EQ(port.texts().back(), "Files recovered: 2");
    EXPECT_EQ(ReadFile(out.path() + "/xUDGET.XLS"), ReadFile(Original("fat16", "Old Project/BUDGET.XLS")));
    // The chosen folder is kept in the settings with a trailing slash.
    EXPECT_EQ(window->settings().UnDeleteDir, out.path() + "/");
    // A live file selected: the pre-check message.
    window->selectRecord(rec("C:\\HELLO.TXT"));
    window->FileUndelete1Click();
    // The pre-check names the live record and stops before any dialog, so no scripted answer is
    // used.
    EXPECT_EQ(port.texts().back(), "C:\\HELLO.TXT\r\rSelected item is not a deleted file.");
    EXPECT_TRUE(port.allAnswered());
}

TEST_F(WindowTest, StartClusterDialogMovesTheFatGrid) {
    TempDir dir, out;
    std::uint32_t recorded = 0;
    // A FAT32 copy of the fixture for the deleted record in "High Clusters", opened below as drive
    // C:.
    const std::string copy = NtPatchedFat32Copy(dir, "C:\\High Clusters\\?IGHDEL.TXT", &recorded);
    open(copy);
    const std::int32_t high = rec("C:\\High Clusters\\?IGHDEL.TXT");
    window->selectRecord(high);
    std::vector<int> fatRows;
    // The dialog handler calls showCluster for each candidate, as the real dialog does when its
    // list changes, and records where the FAT grid moves.
    port.answerTip(true).answerSaveFile(out.path() + "/high.txt").answerDialog(kClusterStartDialog, [&](ui::DialogData& d) {
        auto& data = static_cast<ClusterStartData&>(d);
        for (std::int64_t c : data.candidates) {
            data.showCluster(c);
            fatRows.push_back(window->fatGrid()->currentIndex().row());
        }
        // Index 1 picks the second candidate, whose contents are the original file's.
        data.chosen = 1;
        return true;
    });
    window->FileUndelete1Click();
    ASSERT_GE(fatRows.size(), 2u);
    // The first two candidates lie 65536 entries apart, as 300 and 65836 do in the dialog test
    // below.
    EXPECT_EQ(fatRows[1] - fatRows[0], 65536);
    EXPECT_EQ(ReadFile(out.path() + "/high.txt"), ReadFile(Original("fat32", "High Clusters/HIGHDEL.TXT")));
    // The run's selection is back after the dialog moved the focus.
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Index, high);
}

TEST_F(WindowTest, PreferencesFontAndColoursAndSettingsAtClose) {
    open(Fixture("fat12.img"));
    port.answerDialog(kPreferencesDialog, [](ui::DialogData& d) {
        auto* s = static_cast<PreferencesData&>(d).settings;
        s->FontSize = 11;
        s->ErasedColor = 12;  // Blue
        return true;
    });
    window->DrivePref1Click();
    // The larger font makes the tree rows at least 24 pixels high.
    EXPECT_GE(window->tree()->rowHeight(), 24);
    // FAT grid rows get the larger of 24 and the font height plus 2.
    EXPECT_EQ(window->fatGrid()->verticalHeader()->defaultSectionSize(), std::max(24, QFontMetrics(window->fatGrid()->font()).height() + 2));
    const QModelIndex del = window->treeModel()->indexOfRecord(rec("C:\\?HORTDEL.TXT"), kColName);
    EXPECT_EQ(window->treeModel()->data(del, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    window->resize(1000, 700);
    QApplication::processEvents();
    // Closing writes the settings. A fresh store reads them back from the file itself, not from
    // the window's store.
    window->close();
    shared::SettingsStore reread(config.path() + "/Tarnwick.ini");
    const shared::FatSettings s = shared::ReadFatSettings(reread);
    EXPECT_EQ(s.FontSize, 11);
    EXPECT_EQ(s.ErasedColor, 12);
    EXPECT_EQ(s.MainWidth, 1000);
    // One saved width per tree column.
    EXPECT_EQ(s.TreeColumns.size(), static_cast<std::size_t>(kColCount));
    // The window is reset at close.
    EXPECT_EQ(window->volume().Geometry().DriveLetter, '?');
}

// The lower panel starts at its saved height and takes a share of the height the window gains;
// the height it has at close is kept for the next start.
TEST_F(WindowTest, LowerPanelSharesExtraHeightAndKeepsItsHeight) {
    {
        // The settings are written and saved before the window exists, so it starts from them. The
        // scope closes this store before the fixture opens the same file.
        shared::SettingsStore s(config.path() + "/Tarnwick.ini");
        shared::FatSettings f;
        f.ClusterPanelHeight = 220;
        shared::WriteFatSettings(s, f, "tarnwick-fat");
        s.save();
    }
    open(Fixture("fat16.img"));
    // Lets the layout apply the saved height before it is measured.
    QApplication::processEvents();
    QWidget* lower = window->panels().panel();
    EXPECT_EQ(lower->height(), 220);
    Shot(window.get(), "fat-window-saved-lower-height");
    const int tree = window->tree()->height();
    // Adds 400 pixels of height; the tree and the lower panel must each gain more than 50 of them.
    window->resize(1280, 1260);
    QApplication::processEvents();
    EXPECT_GT(lower->height(), 220 + 50);
    EXPECT_GT(window->tree()->height(), tree + 50);
    Shot(window.get(), "fat-window-taller");
    // The height at close, not the height at start, is what the next start gets.
    const int kept = lower->height();
    window->close();
    shared::SettingsStore reread(config.path() + "/Tarnwick.ini");
    EXPECT_EQ(shared::ReadFatSettings(reread).ClusterPanelHeight, kept);
}

// After a larger font in Preferences no date or number column is cut; a double click on a
// heading's right edge fits the column; a name cut short shows its full path as its tool tip.
TEST_F(WindowTest, ColumnsFitTheFontAndCutNamesShowTheirPath) {
    open(Fixture("fat16.img"));
    // runCommand takes the command by the name of its action, like a trigger of that action.
    window->runCommand("ListMode1");
    port.answerDialog(kPreferencesDialog, [](ui::DialogData& d) {
        static_cast<PreferencesData&>(d).settings->FontSize = 12;
        return true;
    });
    window->DrivePref1Click();
    QApplication::processEvents();
    FileTreeView* tree = window->tree();
    // None of the date or number columns may cut its content at font size 12.
    ui::test::ExpectColumnsFit(tree, {kColSize, kColModified, kColAccessed, kColCreated, kColFRec, kColNRec, kColAttr,
                                      kColFirstCluster});
    Shot(window.get(), "fat-window-font-12");

    // After Name is narrowed to 40 pixels, a double click on its right edge widens it to exactly
    // its content width. The mode must stay List Mode.
    tree->setColumnWidth(kColName, 40);
    ui::test::DoubleClickHeadingEdge(tree, kColName);
    EXPECT_EQ(tree->columnWidth(kColName), tw::ui::test::ContentWidth(tree, kColName));
    EXPECT_EQ(window->viewMode(), 1) << "the double click is no header click";

    // At 90 pixels the long name is cut, so its tip shows the full path; "DOCS" fits and has no
    // tip.
    tree->setColumnWidth(kColName, 90);
    const QModelIndex longName = window->treeModel()->indexOfRecord(rec("C:\\Long file name with spaces.txt"), kColName);
    EXPECT_EQ(ui::test::ToolTipOf(tree, longName), "C:\\Long file name with spaces.txt");
    const QModelIndex shortName = window->treeModel()->indexOfRecord(rec("C:\\DOCS"), kColName);
    EXPECT_EQ(ui::test::ToolTipOf(tree, shortName), "") << "a name that fits has no tip";
}

// Saved sizes count whenever they are above 0: the window's and the lower panel's.
TEST_F(WindowTest, SavedSizesAboveZeroAreTaken) {
    {
        // A window of 200 by 200 and a lower panel of 60: both are above 0, so both are taken.
        shared::SettingsStore s(config.path() + "/Tarnwick.ini");
        shared::FatSettings f;
        f.MainWidth = 200;
        f.MainHeight = 200;
        f.ClusterPanelHeight = 60;
        shared::WriteFatSettings(s, f, "tarnwick-fat");
        s.save();
    }
    // The fixture has not called open, so this store is the first one on the file and reads the
    // values just saved.
    store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
    platform::DriveTableInput in;
    in.scanBlockDevices = false;
    // This window is built without open(): it has no image, no model testers and no drive. It
    // lives on the stack and goes at the end of the test, while the fixture's window stays null.
    TForm1 small(port, *store, in);
    small.show();
    QApplication::processEvents();
    // As small as asked, or as the window's parts let it be.
    EXPECT_EQ(small.size(), QSize(200, 200).expandedTo(small.minimumSizeHint()));
    // The lower panels keep a few rows of their grids even so.
    EXPECT_EQ(small.panels().panel()->height(), std::max(60, small.panels().panel()->minimumHeight()));
    // Even at its smallest the chain grid shows at least three rows.
    EXPECT_GE(small.chainGrid()->viewport()->height(), 3 * small.chainGrid()->verticalHeader()->defaultSectionSize());
}

TEST_F(WindowTest, UnloadAndRefresh) {
    open(Fixture("fat12.img"));
    // Pressing the loaded drive's button again unloads it.
    window->driveBar()->driveAction('C')->trigger();
    EXPECT_EQ(window->volume().Geometry().DriveLetter, '?');
    EXPECT_EQ(window->treeModel()->rowCount(), 0);
    // With no drive the FAT model keeps a single row.
    EXPECT_EQ(window->fatModel()->rowCount(), 1);
    window->driveBar()->driveAction('C')->trigger();
    EXPECT_EQ(window->volume().Geometry().DriveLetter, 'C');
    // Refresh unloads the loaded drive but keeps its button, now raised.
    window->DriveRefresh1Click();
    EXPECT_EQ(window->volume().Geometry().DriveLetter, '?');
    ASSERT_NE(window->driveBar()->driveAction('C'), nullptr);
    EXPECT_FALSE(window->driveBar()->driveAction('C')->isChecked());
}

// A drive whose image has gone: the drive check's message and, after it, the cause naming the
// path; no drive stays loaded and its button goes up.
TEST_F(WindowTest, FailedLoadNamesTheMissingImage) {
    TempDir dir;
    const std::string gone = dir.path() + "/gone.img";
    // The image does not exist, so it is opened without a load, and the first load happens through
    // the button below.
    open(gone, false);
    window->driveBar()->driveAction('C')->trigger();
    // A single message: the drive check's text, a blank line, then the missing path.
    EXPECT_EQ(port.texts(), std::vector<std::string>{"Drive not ready: error accessing volume information.\r\r\"" + gone +
                                                     "\" does not exist."});
    EXPECT_EQ(window->volume().Geometry().DriveLetter, '?');
    EXPECT_FALSE(window->driveBar()->driveAction('C')->isChecked());
}

TEST_F(WindowTest, HelpOpensThePageBesideTheProgram) {
    open(Fixture("fat12.img"), false);
    QString opened;
    // Replaces how the page is opened, so the test only records the path; returning true means it
    // opened.
    window->openHelp = [&](const QString& path) { opened = path; return true; };
    window->HelpContents1Click();
    EXPECT_EQ(opened, TForm1::HelpFilePath());
    EXPECT_EQ(TForm1::HelpFilePath(), QCoreApplication::applicationDirPath() + "/tarnwick.html");
    // When opening fails the window names the page it could not open.
    window->openHelp = [](const QString&) { return false; };
    window->HelpContents1Click();
    ASSERT_FALSE(port.texts().empty());
    EXPECT_EQ(port.texts().back(), "Unable to open the help file " + TForm1::HelpFilePath().toStdString());
}

// Help that no browser opens is shown in the program's own help window: on a desktop without a
// browser xdg-open starts but ends with status 3; without xdg-open nothing else can open it.
TEST_F(WindowTest, HelpThatNoBrowserOpensIsShownInTheProgram) {
    open(Fixture("fat12.img"), false);
    // With no hook set the window uses xdg-open itself, here replaced by the fake.
    window->openHelp = nullptr;
    const QString page = TForm1::HelpFilePath();
    // An empty page is made if none is present beside the program, and removed at the end.
    const bool made = !QFileInfo::exists(page);
    if (made) QFile(page).open(QIODevice::WriteOnly);
    // Both an xdg-open that ends with status 3 and no xdg-open at all must lead to the built-in
    // help window.
    for (const std::optional<int> code : {std::optional<int>(3), std::optional<int>()}) {
        desktop::test::FakeXdgOpen fake(code);
        const std::size_t before = port.texts().size();
        window->HelpContents1Click();
        desktop::HelpWindow* help = nullptr;
        // Waits up to 5 seconds for the help window to appear, since it follows the outcome of the
        // xdg-open run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (help = window->findChild<desktop::HelpWindow*>()) && help->isVisible(); }, 5000));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->browser()->source(), QUrl::fromLocalFile(page));
        EXPECT_EQ(port.texts().size(), before) << "no message: the page is shown";
        help->close();
    }
    // The second pass showed the same help window again rather than making another.
    EXPECT_EQ(window->findChildren<desktop::HelpWindow*>().size(), 1) << "one help window is shown again";
    {
        // An xdg-open that ends with 0 gets the page path as its only argument, and no help window
        // or message follows.
        desktop::test::FakeXdgOpen browser(0);
        const std::size_t before = port.texts().size();
        window->HelpContents1Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.args().isEmpty(); }, 5000));
        EXPECT_EQ(browser.args(), page + "\n");
        // Leaves time for a message that should not come.
        QTest::qWait(200);
        EXPECT_EQ(port.texts().size(), before) << "an opened page gives no message";
    }
    if (made) QFile::remove(page);
}

// The help page speaks of every option of --help and every command of the menus.
TEST_F(WindowTest, TheHelpPageCoversEveryOptionAndCommand) {
    open(Fixture("fat12.img"), false);
    const QString program = QStringLiteral(TW_FAT_CLI);
    const QString page = QFileInfo(program).absolutePath() + "/tarnwick.html";
    // Lists every --help option and menu command that the page does not speak of; the list must be
    // empty.
    EXPECT_EQ(desktop::test::MissingFromHelp(program, page, *window), QStringList());
    desktop::HelpWindow* help = desktop::ShowHelpWindow(page, window.get());
    EXPECT_TRUE(help->browser()->toPlainText().contains("Open Image"));
    Shot(help, "fat-help-window");
    help->close();
}

// The module's small dialogs: a close button only, a fixed size, their whole caption.
TEST(FatDialogs, SmallDialogsHaveACloseButtonOnlyAndTheirWholeCaption) {
    // Each small dialog is built on just enough data. showCluster is a no-op here because the
    // start-cluster form may call it as it is built.
    ScriptedUiPort port;
    FatPickData pick;
    pick.count = 2;
    ClusterStartData start;
    start.fileName = "?IGHDEL.TXT";
    start.candidates = {300, 65836};
    start.showCluster = [](std::int64_t) {};
    SectorSaveData sectors;
    ClusterSaveData clusters;
    FileOverwriteData overwrite;
    overwrite.fileName = "/tmp/a file that exists.bin";
    search::SearchDialogData fileSearch;
    fileSearch.caption = "Search Files";
    search::ClusterSearchDialogData clusterSearch;
    clusterSearch.caption = "Search Clusters";
    TFATPickForm pickForm(pick);
    TClusterStartForm startForm(start);
    TAboutForm about;
    TSectorSaveForm sectorSave(sectors);
    TClusterSaveForm clusterSave(clusters, port);
    TFileOverwriteForm overwriteForm(overwrite);
    ui::TFileSearchForm fileSearchForm(fileSearch, port);
    ui::TClusterSearchForm clusterSearchForm(clusterSearch, port);
    for (QDialog* d : std::initializer_list<QDialog*>{&pickForm, &startForm, &about, &sectorSave, &clusterSave,
                                                      &overwriteForm, &fileSearchForm, &clusterSearchForm})
        ui::test::ExpectSmallDialog(d);
}

TEST(FatDialogs, PickStartClusterAndAboutThroughTheQtPort) {
    QWidget parent;
    ui::QtUiPort port(&parent);
    RegisterFatWindowDialogs(port);
    // "File Allocation Table": one line per copy; the second chosen.
    QStringList lines;
    // runDialog blocks in the modal dialog's loop, so this zero timer runs inside it. It finds the
    // form as the active modal widget and answers it as a user would.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TFATPickForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "File Allocation Table");
        for (int i = 0; i < form->list()->count(); ++i) lines << form->list()->itemText(i);
        form->list()->setCurrentIndex(1);
        form->accept();
    });
    FatPickData pick;
    pick.count = 2;
    EXPECT_TRUE(port.runDialog(kFatPickDialog, pick));
    EXPECT_EQ(lines, QStringList({"FAT #1", "FAT #2"}));
    // The list is 0-based and the copy number 1-based: index 1 is FAT #2.
    EXPECT_EQ(pick.chosen, 2);

    // "Select Starting Cluster": the FAT grid follows the list from the moment it opens.
    ClusterStartData start;
    start.fileName = "?IGHDEL.TXT";
    start.candidates = {300, 65836, 131372, 196908};
    std::vector<std::int64_t> shown;
    start.showCluster = [&](std::int64_t c) { shown.push_back(c); };
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TClusterStartForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Select Starting Cluster");
        form->StartCB()->setCurrentIndex(2);
        form->adjustSize();
        Shot(form, "fat-start-cluster-dialog");
        form->reject();
    });
    // Rejecting the form makes runDialog return false.
    EXPECT_FALSE(port.runDialog(kClusterStartDialog, start));
    // The first candidate is shown when the dialog opens and the chosen index 2 after it; the two
    // candidates skipped are never shown.
    EXPECT_EQ(shown, (std::vector<std::int64_t>{300, 131372}));

    QStringList about;
    QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_NE(form, nullptr);
        about << form->windowTitle();
        for (QLabel* l : form->findChildren<QLabel*>()) about << l->text();
        static_cast<QDialog*>(form)->accept();
    });
    ui::DialogData none;
    EXPECT_TRUE(port.runDialog(kAboutDialog, none));
    // The About text is checked by its window title and its labels.
    EXPECT_TRUE(about.contains("About") && about.contains("Version 5.03") && about.contains("FAT Module")) << about.join("|").toStdString();
}

// A record whose parent has no node stays out of the tree but is listed.
TEST(FileTreeModel, OrphansStayOutOfTheTreeButAreListed) {
    FileList files;
    const PathNode* rootPath = files.internPath("C:\\");
    const PathNode* lost = files.internPath("C:\\LOST\\");
    // Builds a record at the end of the list, whose index is its position. The attribute is 0x10
    // for a folder and 0x20 for a file.
    auto add = [&](const char* name, const PathNode* path, int depth, int parent, bool dir) {
        TFileInfo r;
        r.Name = name;
        r.path_ = path;
        r.Depth = static_cast<std::uint8_t>(depth);
        r.ParentIndex = parent;
        r.attributes = dir ? 0x10 : 0x20;
        r.Index = static_cast<std::int32_t>(files.size());
        r.isRoot = depth == 0;
        files.append(r);
    };
    // The root record: depth 0, no path, and its own parent.
    add("C:", files.emptyPath(), 0, 0, true);
    add("zeta.txt", rootPath, 1, 0, false);
    add("Alpha.txt", rootPath, 1, 0, false);
    add("beta", rootPath, 1, 0, true);
    add("in lost.txt", lost, 2, 99, false);   // its folder's record is beyond the list
    add("deeper.txt", lost, 3, 4, false);     // under a record without a node
    FileTreeModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setFiles(&files);
    m.showTree();
    // The root and its three children have nodes; the two orphans do not.
    EXPECT_EQ(m.nodeCount(), 4u);
    const QModelIndex root = m.index(0, 0);
    ASSERT_EQ(m.rowCount(root), 3);
    // Folders first, then files, each by name without regard to case.
    EXPECT_EQ(m.record(m.index(0, 0, root))->Name, "beta");
    EXPECT_EQ(m.record(m.index(1, 0, root))->Name, "Alpha.txt");
    EXPECT_EQ(m.record(m.index(2, 0, root))->Name, "zeta.txt");
    EXPECT_FALSE(m.indexOfRecord(4).isValid());
    EXPECT_FALSE(m.indexOfRecord(5).isValid());
    // Display order walks the tree: the root, the folder beta, then Alpha.txt and zeta.txt.
    EXPECT_EQ(m.recordsInDisplayOrder(), (std::vector<std::int32_t>{0, 3, 2, 1}));
    // The list holds all six records, orphans included; sorted by name descending it starts with
    // zeta.txt.
    m.showList(nullptr);
    m.sortList(kColName, Qt::DescendingOrder, false);
    EXPECT_EQ(m.rowCount(), 6);
    EXPECT_EQ(m.record(m.index(0, 0))->Name, "zeta.txt");
    EXPECT_TRUE(m.indexOfRecord(5).isValid());
}

// Switching modes over a million records builds no per-record objects: the model serves them.
TEST(FileTreeModel, MillionRecordsListAndTree) {
    FileList files;
    TFileInfo root;
    root.isRoot = true;
    root.attributes = 0x10;
    root.Name = "C:";
    files.append(root);
    const PathNode* path = files.internPath("C:\\BIG\\");
    TFileInfo dir;
    dir.path_ = files.internPath("C:\\");
    dir.Name = "BIG";
    dir.attributes = 0x10;
    dir.Depth = 1;
    dir.Index = 1;
    files.append(dir);
    constexpr int kCount = 1000000;
    files.reserve(kCount + 2);
    for (int i = 0; i < kCount; ++i) {
        TFileInfo f;
        f.path_ = path;
        // 7919 shares no factor with 1000000, so i * 7919 mod 1000000 gives each number once, in
        // scrambled order. For example, i = 127 gives 1005713, so "file5713.dat". The product is
        // taken in 64 bits because it reaches about 7.9e9, beyond the range of int.
        f.Name = "file" + std::to_string((static_cast<std::int64_t>(i) * 7919) % kCount) + ".dat";
        f.Depth = 2;
        f.ParentIndex = 1;
        f.Index = i + 2;
        f.Size = static_cast<std::uint32_t>(i);
        // Every third record is deleted, so both colours are present.
        f.Deleted = i % 3 == 0;
        files.append(f);
    }
    FileTreeModel m;
    m.setFiles(&files);
    m.showList(nullptr);
    m.sortList(kColName, Qt::AscendingOrder, false);
    EXPECT_EQ(m.rowCount(), kCount + 2);
    m.showTree();
    // The root has the one folder BIG, which holds all the million files, and every record has a
    // node.
    ASSERT_EQ(m.rowCount(m.index(0, 0)), 1);
    EXPECT_EQ(m.rowCount(m.index(0, 0, m.index(0, 0))), kCount);
    EXPECT_EQ(m.nodeCount(), static_cast<std::size_t>(kCount + 2));
}

}  // namespace
}  // namespace tw::fat

int main(int argc, char** argv) {
    // Also when ctest lists the tests, which it does without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before QApplication is built, and QApplication must exist
    // before any widget. Google Test then takes its own options from what is left of the
    // arguments.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

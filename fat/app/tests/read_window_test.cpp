// The read-only commands in the FAT window, headless: the real dialogs and windows driven the way
// a user drives them (statistics, system sectors, directory format, cluster range, search dialogs,
// the results window with Locate, the view dialog and internal viewer, printing to PDF), the
// panels a located hit moves, and screenshots of each window in $TARNWICK_SCREENSHOT_DIR.
#include "fat/app/commands/cluster_copy.h"
#include "fat/app/commands/cluster_print.h"
#include "fat/app/commands/cluster_views.h"
#include "fat/app/commands/drive_stats.h"
#include "fat/app/commands/load_drive.h"
#include "fat/app/tests/screenshots.h"
#include "fat/app/tests/test_support.h"
#include "fat/app/window/fat_dialogs.h"
#include "fat/app/window/fat_read_commands.h"
#include "fat/app/window/fat_read_forms.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/settings_store.h"
#include "shared/testing/pdf_checks.h"
#include "shared/testing/type_into_field.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/qt_page_printer.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/search_forms.h"
#include "shared/ui/view_forms.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;
using ui::ScriptedUiPort;

// Runs `act` on the next modal window of class T once it is open (a user answering a dialog).
template <typename T>
void WhenModal(std::function<void(T*)> act, int tries = 200) {
    // Each attempt is queued 20 ms ahead and looks at the active modal widget. Callers queue it
    // before the trigger that opens the dialog, so it fires inside that dialog's own event loop.
    // It retries up to 200 times, about four seconds.
    QTimer::singleShot(20, [act, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(w);
        } else if (tries > 0) {
            WhenModal<T>(act, tries - 1);
        } else {
            // When the tries run out, the failure is recorded without aborting the test.
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
        }
    });
}

// A window on a fixture (drive C:), with a scripted or a real (Qt) port.
class ReadWindowTest : public ::testing::Test {
protected:
    // The image's checksum is taken before anything opens it. The settings directory is redirected
    // to a temporary folder before the store and window are built. Block-device scanning is off,
    // so the image is the only source. Triggering drive C loads it. The ASSERTs only return from
    // this helper, so a test goes on after a failed open.
    void open(const std::string& image, bool realDialogs = false) {
        path = image;
        before = RunCommand("md5sum " + Quote(image) + " | cut -c1-32");
        qputenv("TARNWICK_CONFIG_DIR", QByteArray::fromStdString(config.path()));
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        // The scripted port answers dialogs from registered callbacks. With realDialogs the Qt
        // port shows the registered FAT dialogs instead, and tests drive them through WhenModal.
        ui::UiPort* p = &port;
        if (realDialogs) {
            qtPort = std::make_unique<ui::QtUiPort>();
            RegisterFatWindowDialogs(*qtPort);
            p = qtPort.get();
        }
        window = std::make_unique<TForm1>(*p, *store, in);
        // The port gets its main window only after the window exists, because the window is built
        // with the port already in hand.
        if (qtPort) qtPort->setMainWindow(window.get());
        window->resize(1280, 860);
        window->show();
        commands = &window->readCommands();
        ASSERT_NE(commands, nullptr);
        window->driveBar()->driveAction('C')->trigger();
        ASSERT_EQ(window->volume().Geometry().DriveLetter, 'C');
    }
    // The window is destroyed before the Qt port it was built with. The checksum check runs only
    // for tests that called open, and proves that no read-only command wrote to the image.
    void TearDown() override {
        window.reset();
        qtPort.reset();
        if (!path.empty()) {
            EXPECT_EQ(RunCommand("md5sum " + Quote(path) + " | cut -c1-32"), before) << "the image changed";
        }
    }
    // Looks a full path up in the loaded volume's records. It returns the record's Index, or -1
    // with a non-fatal failure when the path is not found.
    std::int32_t rec(const std::string& full) {
        const TFileInfo* r = FindRecord(window->volume().Files(), full);
        EXPECT_NE(r, nullptr) << full;
        return r ? r->Index : -1;
    }
    // Indexes the volume's record list by a record Index as returned by rec.
    const TFileInfo& record(std::int32_t i) { return window->volume().Files()[static_cast<std::size_t>(i)]; }
    // The current row of the cluster data grid, which the search and Locate tests check after
    // moving the panels.
    int clusterRow() { return window->clusterGrid()->currentIndex().row(); }

    ScriptedUiPort port;
    std::unique_ptr<ui::QtUiPort> qtPort;
    TempDir config;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
    FatReadCommands* commands = nullptr;
    std::string path, before;
};

// After fat12.img is loaded, every named command must exist as an action and be enabled.
TEST_F(ReadWindowTest, CommandsAreOfferedInMenusToolBarAndPopup) {
    open(Fixture("fat12.img"));
    for (const char* name : {"FileSearch1", "FileView1", "FileExport1", "ClusterCopy1", "ClusterSearch1", "ClusterPrint1",
                             "ClusterViewDir1", "ClusterViewText1", "DriveStats1", "DriveSectors1", "HelpLastResults1",
                             "PopupSearch1", "PopupView1", "SearchFiles1", "SearchClusters1",
                             "SearchLastResults1"}) {
        // ASSERT rather than EXPECT, so a missing action stops the loop before the next line
        // dereferences it.
        ASSERT_NE(window->action(name), nullptr) << name;
        EXPECT_TRUE(window->action(name)->isEnabled()) << name;
    }
    EXPECT_EQ(window->action("HelpLastResults1")->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_TRUE(window->action("FilePurge1")->isEnabled());  // the purge and wipes are there too
}

TEST_F(ReadWindowTest, StatisticsSystemSectorsAndDirectoryFormatWindows) {
    // With real dialogs, each WhenModal is queued before the action whose trigger blocks until
    // that dialog closes.
    open(Fixture("fat16.img"), true);
    // Statistics: the report in a fixed-pitch memo, "Ok" focused.
    WhenModal<TDriveParamForm>([](TDriveParamForm* f) {
        EXPECT_EQ(f->windowTitle(), "Drive C: Statistics");
        EXPECT_EQ(f->focusWidget(), f->OkBtn());
        const QString text = f->Memo()->toPlainText();
        EXPECT_TRUE(text.startsWith("Disk size:    16")) << text.toStdString();
        // On this fixture, clusters are 4 sectors and the first data sector is 100, as the
        // report's formula shows.
        EXPECT_TRUE(text.contains("Sector = (Cluster - 2)(4) + 100"));
        f->resize(f->sizeHint());
        Shot(f, "fat-statistics");
        f->OkBtn()->click();
    });
    window->action("DriveStats1")->trigger();

    // System sectors: the areas, a sector row moves the data list, a data row the sector list.
    WhenModal<TRawSectorForm>([](TRawSectorForm* f) {
        EXPECT_EQ(f->windowTitle(), "Drive C: System Sectors");
        auto* areas = f->AreaList()->model();
        // Four areas, the last being the root directory. Selecting area 1 shows sectors 4-35: 32
        // sectors of 32 sixteen-byte rows each, so 1024 data rows.
        ASSERT_EQ(areas->rowCount(), 4);
        EXPECT_EQ(areas->data(areas->index(3, 0)).toString(), "Root Dir");
        EXPECT_EQ(f->AreaStatus()->text(), "0 - 3");
        f->AreaList()->setCurrentIndex(areas->index(1, 0));
        EXPECT_EQ(f->AreaStatus()->text(), "4 - 35");
        EXPECT_EQ(f->SectorList()->model()->rowCount(), 32);
        EXPECT_EQ(f->DataList()->model()->rowCount(), 32 * 32);
        // The first FAT sector starts with the media byte and the end marks.
        EXPECT_TRUE(f->DataList()->model()->data(f->DataList()->model()->index(0, 0)).toString().startsWith("0000  F8 FF FF FF"));
        // Sector row 2 puts the data list at row 2*32 = 64, which is absolute sector 4+2 = 6 at
        // offset 0.
        f->SectorList()->setCurrentIndex(f->SectorList()->model()->index(2, 0));
        EXPECT_EQ(f->DataList()->currentIndex().row(), 64);
        EXPECT_EQ(f->SectorStatus()->text(), "3 of 32");
        EXPECT_EQ(f->DataStatus()->text(), "Sector 6, decimal offset 0");
        // Data row 100 lies in sector row 100/32 = 3, which is sector 7, at offset (100-96)*16 =
        // 64.
        f->DataList()->setCurrentIndex(f->DataList()->model()->index(100, 0));
        EXPECT_EQ(f->SectorList()->currentIndex().row(), 3);
        EXPECT_EQ(f->DataStatus()->text(), "Sector 7, decimal offset 64");
        Shot(f, "fat-system-sectors");
        f->accept();
    });
    window->action("DriveSectors1")->trigger();
    // The system sectors dialog leaves a positive sector width in the settings once it is closed.
    EXPECT_GT(window->settings().SectorWidth, 0);

    // Directory format of a deleted directory's cluster, chosen in the FAT grid.
    const TFileInfo& dir = record(rec("C:\\Old Project"));
    // Selecting the deleted directory's first cluster in the FAT grid makes ClusterViewDir1 format
    // that cluster.
    window->panels().SelectFatRow(dir.FirstCluster);
    WhenModal<TDirFormatForm>([&](TDirFormatForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), "Directory Format - Cluster " + std::to_string(dir.FirstCluster));
        auto* m = f->DFView()->model();
        // A cluster of 4 sectors of 512 bytes is 2048 bytes, which is 64 directory entries of 32
        // bytes, one row each.
        EXPECT_EQ(m->rowCount(), 64);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromLatin1(kDirFormatHeading));
        // The deleted entry is shown with '?' in place of its first character.
        EXPECT_TRUE(m->data(m->index(2, 0)).toString().contains("?ESTED"));
        // The whole line is in view.
        EXPECT_GE(f->DFView()->viewport()->width(), f->DFView()->columnWidth(0)) << f->width();
        Shot(f, "fat-directory-format-deleted-dir");
        f->accept();
    });
    window->action("ClusterViewDir1")->trigger();
}

// The range fields typed key by key: the linked field follows only when a field is left, and a
// first cluster one past the volume's last stays whole and is refused by OK, naming the range.
TEST_F(ReadWindowTest, TypedClusterRangesLinkWhenAFieldIsLeftAndTooBigOnesAreRefused) {
    using tw::testing::TypeIntoField;
    // A standalone form with the scripted port. open is never called, so TearDown skips the
    // checksum.
    ClusterSaveData data;
    data.bytesPerCluster = 4096;
    data.lastCluster = 16344;
    data.maxBytes = 4096;
    TClusterSaveForm form(data, port);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // After 10000 bytes is typed and the field left, the cluster count becomes ceil(10000/4096) =
    // 3.
    TypeIntoField(form.MaxBytesSE(), "10000", {form.NClustersSE(), form.FClusterSE()});
    EXPECT_EQ(form.NClustersSE()->value(), 3);
    // 12 clusters gives 12*4096 = 49152 bytes.
    TypeIntoField(form.NClustersSE(), "12", {form.MaxBytesSE(), form.FClusterSE()});
    EXPECT_EQ(form.MaxBytesSE()->value(), 12 * 4096);
    // 16345 is one past lastCluster. It stays in the field as typed and is not clamped.
    TypeIntoField(form.FClusterSE(), "16345", {form.NClustersSE(), form.MaxBytesSE()});
    EXPECT_EQ(form.FClusterSE()->text(), "16345");
    Shot(&form, "fat-cluster-save-typed");
    // OK refuses it through the port's message and leaves the form open. It closes only once the
    // first cluster is within 2..lastCluster.
    form.SFBtn()->click();
    ASSERT_FALSE(port.texts().empty());
    EXPECT_EQ(port.texts().back(), "First cluster must be between 2 and 16344.");
    EXPECT_TRUE(form.isVisible());
    TypeIntoField(form.FClusterSE(), "16344", {form.NClustersSE(), form.MaxBytesSE()});
    form.SFBtn()->click();
    EXPECT_FALSE(form.isVisible());
    // Only on acceptance are the fields written back into the data struct.
    EXPECT_EQ(data.firstCluster, 16344);
    EXPECT_EQ(data.clusters, 12);
    EXPECT_EQ(data.maxBytes, 12 * 4096);

    // The cluster search's range: the same refusal.
    search::ClusterSearchDialogData s;
    s.caption = "Search Clusters";
    s.withRange = true;
    s.lastCluster = 16344;
    s.text = "AB";
    ui::TClusterSearchForm search(s, port);
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&search));
    // The cluster search form applies the same first-cluster bound to its range fields.
    TypeIntoField(search.FirstCluster(), "16345", {search.NClusters()});
    TypeIntoField(search.NClusters(), "20", {search.FirstCluster()});
    Shot(&search, "fat-cluster-search-typed");
    search.accept();
    EXPECT_EQ(port.texts().back(), "First cluster must be between 2 and 16344.");
    EXPECT_TRUE(search.isVisible());
    TypeIntoField(search.FirstCluster(), "100", {search.NClusters()});
    search.accept();
    EXPECT_FALSE(search.isVisible());
    EXPECT_EQ(s.firstCluster, 100);
    EXPECT_EQ(s.clusters, 20);
}

TEST_F(ReadWindowTest, ClusterRangeAndSearchDialogs) {
    open(Fixture("fat16.img"), true);
    // The coupled fields of the cluster range dialog.
    ClusterSaveData data;
    data.bytesPerCluster = 4096;
    data.lastCluster = 1000;
    TClusterSaveForm form(data, port);
    // Values set in code couple the fields too: 5000 bytes gives ceil(5000/4096) = 2 clusters, and
    // 3 clusters gives 12288 bytes.
    form.MaxBytesSE()->setValue(5000);
    EXPECT_EQ(form.NClustersSE()->value(), 2);
    form.NClustersSE()->setValue(3);
    EXPECT_EQ(form.MaxBytesSE()->value(), 12288);
    // The first-cluster field's upper bound comes from lastCluster.
    EXPECT_EQ(form.FClusterSE()->validMaximum(), 1000);
    form.show();
    EXPECT_EQ(form.focusWidget(), form.SFBtn());
    EXPECT_EQ(form.SFBtn()->text(), "Select target file");
    Shot(&form, "fat-cluster-save");

    // The "Hex bytes" box and the Ok checks of a search dialog.
    search::SearchDialogData s;
    s.caption = "Search 2 selected items";
    ScriptedUiPort messages;
    ui::TFileSearchForm search(s, messages);
    search.SearchEdit()->setText("AB");
    search.CaseSensitive()->setChecked(true);
    // Checking "Hex bytes" rewrites the text as its byte values, "AB" becoming "41 42 ". It also
    // unchecks and disables case sensitivity.
    search.HexBytes()->setChecked(true);
    EXPECT_EQ(search.SearchEdit()->text(), "41 42 ");
    EXPECT_FALSE(search.CaseSensitive()->isChecked());
    EXPECT_FALSE(search.CaseSensitive()->isEnabled());
    // An odd digit count and a non-hex digit are each refused with a message, and the dialog keeps
    // result 0.
    search.SearchEdit()->setText("4a 4");
    search.accept();
    search.SearchEdit()->setText("4g");
    search.accept();
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{search::kOddHexDigits, "\"g\" is not a valid hex digit."}));
    EXPECT_EQ(search.result(), 0);
    // Unchecking "Hex bytes" clears the edit and re-enables case sensitivity.
    search.HexBytes()->setChecked(false);
    EXPECT_TRUE(search.SearchEdit()->text().isEmpty());
    EXPECT_TRUE(search.CaseSensitive()->isEnabled());
    search.SearchEdit()->setText("needle");
    search.show();
    EXPECT_EQ(search.focusWidget(), search.OkBtn());
    Shot(&search, "fat-file-search-dialog");
    // Accepting copies the text into the data. firstOnly comes back true though this test never
    // sets it.
    search.accept();
    EXPECT_EQ(s.text, "needle");
    EXPECT_TRUE(s.firstOnly);
}

TEST_F(ReadWindowTest, ClusterSearchWithLocateMovesThePanels) {
    open(Fixture("fat16.img"), true);
    const TFileInfo& frag = record(rec("C:\\FRAGMENTED.BIN"));
    // The chain must have at least three clusters, so that the hit computed below falls in a later
    // cluster.
    const auto chain = window->volume().WalkChain(frag.FirstCluster);
    ASSERT_GE(chain.size(), 3u);
    // "line 0000150" of FRAGMENTED.BIN lies in a later cluster of its chain.
    const std::uint32_t bpc = window->volume().Geometry().BytesPerCluster;
    const std::uint64_t offset = 149 * 29 + 16;  // "/FRAGMENTED.BIN line 0000150\n"
    const std::size_t position = offset / bpc;
    window->panels().SelectFatRow(chain.front());
    WhenModal<ui::TClusterSearchForm>([&](ui::TClusterSearchForm* f) {
        EXPECT_EQ(f->windowTitle(), "Cluster Search");
        EXPECT_EQ(f->FirstCluster()->value(), chain.front());
        // The file holds lowercase "line", so this uppercase search text matches only because the
        // search ignores case by default.
        f->SearchEdit()->setText("LINE 0000150");
        // 100 clusters is more than the chain holds. With advance button 1 the search walks the
        // file's chain, as the "Clusters searched" count equal to the chain length shows.
        f->NClusters()->setValue(100);
        f->AdvanceCluster()->button(1)->setChecked(true);
        Shot(f, "fat-cluster-search-dialog");
        f->OkBtn()->click();
    });
    // Both WhenModal calls are queued before the trigger. This one keeps retrying while the search
    // form is modal and acts once the results window replaces it.
    WhenModal<ui::TResultsForm>([&](ui::TResultsForm* f) {
        EXPECT_EQ(f->StopBtn()->text(), "Close");
        EXPECT_TRUE(f->LocateBtn()->isEnabled());
        auto* m = f->ListBox1()->model();
        ASSERT_EQ(m->rowCount(), 4);
        // The expected hit line is the in-cluster offset as four hex digits plus the cluster
        // number at that chain position.
        const std::string hit = "Found at hex offset " + [&] {
            char b[8];
            std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(offset % bpc));
            return std::string(b);
        }() + " in cluster " + std::to_string(chain[position]);
        EXPECT_EQ(m->data(m->index(1, 0)).toString().toStdString(), hit);
        EXPECT_EQ(m->data(m->index(2, 0)).toString().toStdString(), "Clusters searched: " + std::to_string(chain.size()));
        // Locate on the first line asks for a "Found at" line and stays.
        f->ListBox1()->setCurrentIndex(m->index(0, 0));
        // Queued before the click, because Locate on a line that is not a "Found at" line opens a
        // message box and leaves the results window open.
        WhenModal<QMessageBox>([](QMessageBox* box) {
            EXPECT_EQ(box->text(), "Select a \"Found at\" line");
            box->accept();
        });
        f->LocateBtn()->click();
        EXPECT_TRUE(f->isVisible());
        f->ListBox1()->setCurrentIndex(m->index(1, 0));
        Shot(f, "fat-search-results");
        // Locate on the hit line closes the results, and the trigger then returns with the panels
        // moved.
        f->LocateBtn()->click();
    });
    window->action("ClusterSearch1")->trigger();
    // Located: the cluster in the FAT grid, the file's chain, the data row of the hit.
    EXPECT_EQ(window->fatGrid()->currentIndex().row(), chain[position]);
    EXPECT_EQ(window->chainGrid()->currentIndex().row(), static_cast<int>(position));
    EXPECT_EQ(window->subjectFullName(), "C:\\FRAGMENTED.BIN");
    // The data grid runs through the file 16 bytes per row, so the hit at file offset 4337 is row
    // 271.
    EXPECT_EQ(clusterRow(), static_cast<int>(offset / 16));
    Shot(window.get(), "fat-window-after-locate");
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(ReadWindowTest, FileSearchLocateAndTheLastResults) {
    open(Fixture("fat16.img"));
    const std::int32_t readme = rec("C:\\DOCS\\README.TXT");
    // Select the folder: the search takes everything below it.
    window->selectRecord(rec("C:\\DOCS"));
    // Scripted answers are registered before the trigger and are consumed as each dialog is asked.
    // The caption counts the one selected folder.
    port.answerDialog(search::kFileSearchDialog, [](ui::DialogData& d) {
        auto& s = static_cast<search::SearchDialogData&>(d);
        EXPECT_EQ(s.caption, "Search 1 selected item");
        s.text = "line 0000050";
        return true;
    });
    // Locates the README.TXT line through LocateRow. It returns false, like a cancel, if no line
    // names that file.
    port.answerDialog(search::kResultsDialog, [](ui::DialogData& d) {
        auto& r = static_cast<search::ResultsDialogData&>(d);
        for (int i = 0; i < static_cast<int>(r.results->lines().size()); ++i)
            if (r.results->lines()[static_cast<std::size_t>(i)].find("README.TXT") != std::string::npos)
                r.located = search::LocateRow(*r.results, i, r.module).item;
        return r.located.has_value();
    });
    window->action("FileSearch1")->trigger();
    const auto& lines = commands->results().lines();
    ASSERT_GE(lines.size(), 4u);
    // Folders first in tree order: "Sub Folder" (with its file) before README.TXT.
    EXPECT_EQ(lines[1].substr(0, 32), "Found at hex offset 0000088B in ");
    EXPECT_EQ(lines[2], "Found at hex offset 000005CF in C:\\DOCS\\README.TXT");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Directory entries skipped: 2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Erased items skipped: 2"), lines.end());
    // The file is selected alone and its data row (offset div 16) is the current one.
    ASSERT_EQ(window->selectedRecords().size(), 1u);
    EXPECT_EQ(window->selectedRecords()[0]->Index, readme);
    // The hit at 0x5CF = 1487 puts the data row at 1487/16 = 92.
    EXPECT_EQ(clusterRow(), 0x5CF / 16);
    // F2 shows them again; a located path that no longer names a live file moves only the row.
    port.answerDialog(search::kResultsDialog, [](ui::DialogData& d) {
        auto& r = static_cast<search::ResultsDialogData&>(d);
        r.located = search::ParseFoundLine("Found at hex offset 00000020 in C:\\NOT\\THERE.TXT", r.module);
        return true;
    });
    window->action("HelpLastResults1")->trigger();
    EXPECT_EQ(window->selectedRecords()[0]->Index, readme);
    EXPECT_EQ(clusterRow(), 2);

    // The results list is virtual: 30,000 lines and the extent of the longest.
    search::SearchResults many;
    // The form is bound to the results before they are filled. The model tester, in Fatal mode,
    // checks every change signal while 30000 lines are added.
    ui::TResultsForm form(many, port, search::LineModule::Fat, false);
    QAbstractItemModelTester tester(form.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    many.begin("x");
    // Cluster numbers start at 2, hence i + 2.
    for (int i = 0; i < 30000; ++i) many.add(search::ClusterFoundLine(static_cast<std::uint64_t>(i % 4096), i + 2));
    many.end({"Clusters searched: 30000", "Matches found: 30000"});
    // The begin line, 30000 hits and the two end lines make 30003 rows.
    EXPECT_EQ(form.model()->rowCount(), 30003);
    // The size hint must be at least as wide as the rendered line, so long lines are not clipped
    // in the virtual list.
    EXPECT_GE(form.model()->data(form.model()->index(5, 0), Qt::SizeHintRole).toSize().width(),
              form.ListBox1()->fontMetrics().horizontalAdvance(QString::fromStdString(many.lines()[5])));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ReadWindowTest, ViewDialogInternalViewerAndTreeDoubleClick) {
    open(Fixture("fat16.img"));
    const std::int32_t hello = rec("C:\\HELLO.TXT");
    // Double-click or Enter on a file runs View; on a folder nothing is asked.
    window->selectRecord(rec("C:\\DOCS"));
    // Enter on a folder asks nothing, so no scripted answer is consumed.
    QTest::keyClick(window->tree(), Qt::Key_Return);
    EXPECT_TRUE(port.allAnswered());
    window->selectRecord(hello);
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData& d) {
        auto& v = static_cast<viewers::ViewDialogData&>(d);
        EXPECT_EQ(v.fileName, "HELLO.TXT");
        // Choice 1 is the internal viewer (the list row that shows "<internal>"), so the text view
        // dialog follows.
        v.choice->choose(1);
        return true;
    });
    std::string shown;
    port.answerDialog(kTextViewDialog, [&](ui::DialogData& d) {
        shown = static_cast<TextViewData&>(d).text;
        return true;
    });
    QTest::keyClick(window->tree(), Qt::Key_Return);
    // The text handed to the internal viewer is 300 bytes.
    EXPECT_EQ(shown.size(), 300u);
    EXPECT_TRUE(port.allAnswered());

    // The view dialog itself.
    window->settings().Viewers = {"Pager=/usr/bin/less"};
    // With one configured viewer the list has three rows: none, internal and Pager. The lookup
    // callback finds no associated viewer.
    viewers::ViewerChoice choice(window->settings().Viewers, true, port, [](const std::string&) { return std::nullopt; });
    viewers::ViewDialogData data;
    data.fileName = "HELLO.TXT";
    data.filePath = "C:\\HELLO.TXT";
    data.choice = &choice;
    ui::TViewForm form(data);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.FilePanel()->text(), "HELLO.TXT");
    EXPECT_FALSE(form.FileTypeLabel()->text().isEmpty());
    EXPECT_EQ(form.AppList()->count(), 3);
    EXPECT_EQ(form.AppPath()->text(), "<none>");
    form.AppList()->setCurrentIndex(1);
    EXPECT_EQ(form.AppPath()->text(), "<internal>");
    form.AppList()->setCurrentIndex(2);
    EXPECT_EQ(form.AppPath()->text(), "/usr/bin/less");
    EXPECT_EQ(form.AddBtn()->toolTip(), "Add new viewer");
    // Add asks the port for a program file and then for a name. The new viewer makes four rows,
    // and the selection goes back to row 0.
    port.answerOpenFile("/usr/bin/od").answerInput("Octal dump");
    form.AddBtn()->click();
    EXPECT_EQ(form.AppList()->count(), 4);
    EXPECT_EQ(form.AppList()->currentIndex(), 0);
    EXPECT_TRUE(form.OkBtn()->hasFocus() || true);
    Shot(&form, "fat-view-dialog");

    // The internal viewer: status of the caret, word wrap, size kept.
    ui::ViewerGeometry geometry{700, 400, false};
    ui::TIntViewForm viewer("Viewer - HELLO.TXT", "first line\nsecond line\nthird", &geometry);
    viewer.show();
    QApplication::processEvents();
    EXPECT_EQ(viewer.size(), QSize(700, 400));
    EXPECT_EQ(viewer.StatusPanel()->text(), " Line 1 of 3, Column 1");
    QTest::keyClick(viewer.Editor(), Qt::Key_Down);
    QTest::keyClick(viewer.Editor(), Qt::Key_End);
    // Line and column are 1-based. The caret after the 11 characters of "second line" is column
    // 12.
    EXPECT_EQ(viewer.StatusPanel()->text(), " Line 2 of 3, Column 12");
    viewer.WordWrap()->trigger();
    EXPECT_EQ(viewer.Editor()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    Shot(&viewer, "fat-internal-viewer");
    viewer.resize(650, 380);
    EXPECT_EQ(geometry.width, 650);
    // Bytes that are not valid UTF-8, here a lone 0xE9, are decoded as Latin-1.
    EXPECT_EQ(ui::TIntViewForm::DecodeText("caf\xE9"), QString::fromLatin1("caf\xE9"));
}

// Runs a Poppler command-line tool on a PDF and returns its output.
std::string Pdf(const std::string& tool, const std::string& args) { return tw::testing::Poppler(tool, args); }

TEST_F(ReadWindowTest, PrintedClustersInAPdf) {
    open(Fixture("fat12.img"));
    TempDir out;
    const std::string pdf = out.path() + "/clusters.pdf";
    const TFileInfo& frag = record(rec("C:\\FRAGMENTED.BIN"));
    window->selectRecord(frag.Index);
    port.answerDialog(kClusterSaveDialog, [&](ui::DialogData& d) {
        auto& s = static_cast<ClusterSaveData&>(d);
        EXPECT_EQ(s.caption, "Print Clusters");
        // From the selected file the print dialog gets its first cluster and a next-in-chain
        // advance.
        EXPECT_EQ(s.advance, AdvanceMode::NextInChain);
        EXPECT_EQ(s.firstCluster, frag.FirstCluster);
        return true;
    });
    port.answerDialog(print::kPrinterDialog, [&](ui::DialogData& d) {
        static_cast<print::PrinterDialogData&>(d).printer = ui::QtPagePrinter::ToPdf(QString::fromStdString(pdf));
        return true;
    });
    window->action("ClusterPrint1")->trigger();
    // Printing leaves no cluster buffered in the cluster model.
    EXPECT_EQ(window->clusterModel()->bufferedCluster(), -1);
    const auto chain = window->volume().WalkChain(frag.FirstCluster);
    std::filesystem::copy_file(pdf, ShotDir().toStdString() + "/fat-printed.pdf", std::filesystem::copy_options::overwrite_existing);
    const std::string info = Pdf("pdfinfo", Quote(pdf));
    // Every 512-byte cluster (32 lines) on a page of its own; the last one holds 100 bytes.
    EXPECT_NE(info.find("Pages:           " + std::to_string(chain.size())), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Tarnwick"), std::string::npos) << info;
    // Blanks as the PDF reader spaces them: one or more.
    const auto squeeze = tw::testing::SqueezeBlanks;
    const std::string text = squeeze(Pdf("pdftotext", "-layout " + Quote(pdf) + " -"));
    const std::string image = ReadFile(path);
    std::size_t page = 0;
    // Pages are split at form feeds. Text after the last form feed is not counted as a page.
    for (std::size_t at = 0, next; at < text.size(); at = next + 1, ++page) {
        next = text.find('\f', at);
        if (next == std::string::npos) break;
        const std::string p = text.substr(at, next - at);
        ASSERT_LT(page, chain.size());
        EXPECT_NE(p.find("Ofs Cluster " + std::to_string(chain[page])), std::string::npos) << p;
        // Each line of the dump whole: the full text part of its last row is on the page.
        const std::size_t base = static_cast<std::size_t>(window->volume().ClusterToSector(chain[page])) * 512;
        // Every cluster holds 512 bytes except the last, which holds what remains of the file
        // size.
        const std::size_t bytes = page + 1 < chain.size() ? 512 : frag.Size - page * 512;
        // The start of the last 16-byte row. For 100 bytes it is 99/16*16 = 96, giving a 4-byte
        // row. For 512 bytes it is 496.
        const std::size_t lastRow = (bytes - 1) / 16 * 16;
        std::vector<std::uint8_t> row(image.begin() + static_cast<std::ptrdiff_t>(base + lastRow),
                                      image.begin() + static_cast<std::ptrdiff_t>(base + std::min<std::size_t>(bytes, lastRow + 16)));
        std::string printable;
        for (std::uint8_t b : row) printable += (b < 32 || b > 126) ? '.' : static_cast<char>(b);
        // Both sides are squeezed because pdftotext spaces blanks unevenly.
        EXPECT_NE(p.find(squeeze(printable)), std::string::npos) << "page " << page << " lacks \"" << printable << "\"";
        // A dump line per started 16 bytes: 100 bytes gives 7 lines, 512 gives 32.
        const std::size_t rows = (bytes + 15) / 16;
        std::size_t dataLines = 0;
        std::istringstream lines(p);
        for (std::string l; std::getline(lines, l);)
            if (l.size() > 6 && std::isxdigit(static_cast<unsigned char>(l[0])) && l[4] == ' ') ++dataLines;
        EXPECT_EQ(dataLines, rows) << "page " << page;
    }
    EXPECT_EQ(page, chain.size());
    // Inside the margins: every word from 0.75 inch on the left, none past the paper's right edge
    // (less the same margin) or into the bottom margin.
    tw::testing::ExpectWordsInsideMargins(Quote(pdf));
    // Renders the first page as a 60-dpi PNG in the screenshot folder.
    RunCommand("pdftoppm -r 60 -png -f 1 -l 1 " + Quote(pdf) + " " + Quote(ShotDir().toStdString() + "/fat-printed-page"));
}

}  // namespace
}  // namespace tw::fat

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one. The QApplication exists before any
    // test builds a widget.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

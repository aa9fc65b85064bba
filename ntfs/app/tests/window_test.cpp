// The real main window, headless, with scripted answers: loading, the three views with their
// sorting and filter, the linked lower panels, the jump box, undelete and attribute copy from the
// window, the reports, and screenshots of what a user sees.
#include "app_test_support.h"

#include "ntfs/app/commands/ntfs_write.h"
#include "shared/wipe/wipe_dialogs.h"

#include "ntfs/app/commands/ntfs_write.h"
#include "ntfs/app/commands/panel_logic.h"
#include "ntfs/app/window/ntfs_dialogs.h"
#include "ntfs/app/window/ntfs_form.h"
#include "ntfs/app/window/ntfs_lower_panels.h"
#include "ntfs/app/window/ntfs_range_form.h"
#include "ntfs/app/window/ntfs_search_commands.h"
#include "ntfs/app/commands/reports.h"
#include "ntfs/app/commands/undelete.h"
#include "shared/ui/search_forms.h"
#include "shared/ui/view_forms.h"
#include "shared/viewers/viewer_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include "shared/desktop/single_instance.h"
#include "shared/testing/shared_data.h"
#include "shared/testing/type_into_field.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/desktop/help_window.h"
#include "shared/desktop/tests/fake_xdg_open.h"
#include "shared/ui/tests/small_dialog_checks.h"
#include "shared/ui/tests/tool_bar_checks.h"
#include "shared/ui/tests/tree_column_checks.h"
#include "shared/wipe/wipe_dialogs.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QTreeView>

#include <gtest/gtest.h>

#include <optional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::testing::TypeIntoField;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

// Collects what QAbstractItemModelTester reports, so that a test fails on any of it.
std::vector<std::string>* gTesterFailures = nullptr;
void CollectTesterFailures(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (gTesterFailures && type >= QtWarningMsg && ctx.category && QByteArray(ctx.category).startsWith("qt.modeltest"))
        gTesterFailures->push_back(msg.toStdString());
}

void Screenshot(QWidget* w, const char* name) {
    std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
    w->grab().save(QString(NTFS_SCREENSHOT_DIR) + "/" + name);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = scratch("window");
        zeroImage_ = dir + "/zeros.img";
        writeText(zeroImage_, std::string(1 << 20, '\0'));
        store_ = std::make_unique<tw::shared::SettingsStore>(dir + "/settings.ini");
        NtfsFormOptions o;
        o.port = &port_;
        o.store = store_.get();
        o.programPath = dir + "/tarnwick-ntfs";
        o.openHelp = [this](const std::string& path) {
            helpOpened_ = path;
            return true;
        };
        // Without the shared sample volume a stand-in keeps drive E (and so F and G) where it is.
        std::string jpeg = jpegSearchImage();
        if (!tw::testing::SharedDataPresent()) {
            jpeg = dir + "/stand-in-for-the-shared-volume.img";
            writeText(jpeg, std::string(1 << 20, '\0'));
        }
        const std::vector<std::string> sources = {fixture("ntfs-main.img"), fixture("ntfs-small.img"), jpeg,
                                                  zeroImage_, fixture("ntfs-huge.img")};
        o.buildDriveTable = [sources] {
            platform::DriveTableInput in;
            in.commandLineSources = sources;
            in.scanBlockDevices = false;
            return platform::DriveTable::build(in);
        };
        form_ = std::make_unique<TNTFSForm>(o);
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }
    void TearDown() override {
        form_.reset();
    }
    void load(char letter) {
        form_->LoadDrive(letter);
        ASSERT_NE(form_->volume().DriveLetter(), '?');
    }
    std::int32_t entry(const std::string& path) const {
        const MftModel& m = form_->mftModel();
        const auto& infos = m.FileInfoList();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (m.Path(infos[i]) + std::string(m.Name(infos[i])) == "C:\\" + path) return std::int32_t(i);
        return -1;
    }
    // The texts of the tree's visible top-level rows (list mode) for a column.
    std::vector<std::string> listColumn(int column, int rows) const {
        std::vector<std::string> out;
        for (int r = 0; r < rows && r < form_->treeModel()->rowCount(); ++r)
            out.push_back(form_->treeModel()->index(r, column).data().toString().toStdString());
        return out;
    }
    const tmftrec& recordOfRow(int row) const {
        const std::int32_t e = form_->treeModel()->entryOf(form_->treeModel()->index(row, 0));
        return form_->layout().recordOf(e);
    }

    ScriptedUiPort port_;
    std::unique_ptr<tw::shared::SettingsStore> store_;
    std::unique_ptr<TNTFSForm> form_;
    std::string zeroImage_, helpOpened_;
};

TEST_F(WindowTest, LayoutMenusAndNoDriveState) {
    EXPECT_EQ(form_->windowTitle(), "Tarnwick 5.03 - NTFS Module");
    // 501 pixels high; as wide as the lower panels' whole rows need, 782 at the least.
    EXPECT_EQ(form_->height(), 501);
    EXPECT_GE(form_->width(), 782);
    QStringList menus;
    for (QAction* a : form_->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Attribute", "&Cluster", "&Drive", "&Help"}));
    // The Drive menu: three commands, a separator, "&DOS file names", a separator, then C: to F:.
    QStringList drive;
    for (QAction* a : form_->menu("&Drive")->actions()) drive << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(drive, QStringList({"&Statistics...", "&Preferences...", "&Refresh drive list", "-", "&DOS file names", "-",
                                  "C:", "D:", "E:", "F:", "G:"}));
    QStringList headers;
    for (int c = 0; c < kColCount; ++c) headers << form_->treeModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, QStringList({"Path", "Name", "Del", "Size", "Modified", "Accessed", "Created", "Record", "Parent",
                                    "Flags", "Ns", "Attr"}));
    EXPECT_EQ(form_->ViewMode(), 2);
    EXPECT_EQ(form_->dataHeading(), "Cluster Data");
    EXPECT_EQ(form_->mapGrid()->rowText(-1), "Cluster   MFT Rec");
    EXPECT_EQ(form_->dataGrid()->rowText(-1), QString(kDataHeading));
    // Every volume command of the window answers "No drive selected" without a volume.
    form_->TreeModeClick();
    form_->ListModeClick();
    form_->FilteredListClick();
    form_->StatisticsClick();
    form_->FileUndeleteClick();
    form_->AttrCopyClick();
    form_->jumpEdit()->setText("5");
    form_->JumpEnter();
    EXPECT_EQ(port_.texts(), std::vector<std::string>(7, kNoDriveSelected));
    form_->HelpContentsClick();
    EXPECT_NE(helpOpened_.find("tarnwick-ntfs-help.html"), std::string::npos);
    port_.answerDialog(kAboutDialog, [](tw::ui::DialogData&) { return true; });
    form_->AboutClick();
    EXPECT_TRUE(port_.allAnswered());
    // The tool buttons show the images the FAT window shows for the same commands.
    tw::ui::test::ExpectSharedToolImages(form_.get());
}

// Commands of later versions are shown as in the FAT window: disabled, with the same tip, and
// nothing runs when they are chosen anyway; double-click and Enter on a file (View) do nothing.
TEST_F(WindowTest, EveryCommandIsEnabledAndViewRunsOnEnterAndDoubleClick) {
    EXPECT_TRUE(form_->action("PurgeBtn")->isEnabled());
    EXPECT_EQ(form_->action("PurgeBtn")->toolTip(), "Purge deleted files");
    for (const char* name : {"SearchBtn", "WipeBtn"}) {
        auto* b = form_->findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->isEnabled()) << name;
    }
    for (const char* name : {"FileUndelete1", "UndeleteBtn", "AttrCopy1", "DriveStats1", "Treemode1", "FilterBtn",
                             "FileSelectall1", "AttributeTable1", "About1", "FileSearch1", "AttrSearch1", "ClusterSearch1",
                             "HelpLastResults1", "PopupSearch1", "SearchFiles1", "SearchAttribute1", "SearchClusters1",
                             "SearchLastResults1", "ClusterCopy1", "AttrTextView1", "FileExport1", "AttrPrint1", "ClusterPrint1",
                             "FilePurge1", "PopupPurge1", "AttrWipe1", "WipeBtnAttribute1", "WipeFreeSpace1",
                             "WipeBtnFreeSpace1", "ClusterWipe1", "WipeBtnClusters1",
                             "WipeFileData1", "WipeFileSlack1",
                             "PopupWipe1", "WipeBtnFileData1", "WipeBtnFileSlack1", "FileView1", "PopupView1"})
        EXPECT_TRUE(form_->action(name)->isEnabled()) << name;
    form_->action("FileView1")->trigger();
    EXPECT_EQ(port_.texts().back(), kNoDriveSelected);
    load('C');
    // Enter and a double-click on a file run View (here refused: the file is deleted).
    form_->selectEntries({entry("gone-large.bin")});
    QTest::keyClick(form_->tree(), Qt::Key_Return);
    EXPECT_EQ(port_.texts().back(), "Cannot load deleted files into external viewer");
    const QModelIndex file = form_->treeModel()->indexOfEntry(entry("gone-large.bin"), kColName);
    emit form_->tree()->doubleClicked(file);
    EXPECT_EQ(port_.texts().size(), 3u);
    EXPECT_EQ(port_.texts().back(), "Cannot load deleted files into external viewer");
}

// The purge and the deleted attribute wipe from the window, on a copy of the main fixture: the
// purged file leaves the tree at once; the attribute wipe asks its method with the file's name
// and the attribute's type.
// A window whose one drive C: is `image`, with its settings and program path in `dir`.
NtfsFormOptions OneDriveOptions(const std::string& dir, const std::string& image, ScriptedUiPort& port,
                                tw::shared::SettingsStore& store) {
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.programPath = dir + "/tarnwick-ntfs";
    o.buildDriveTable = [image] {
        platform::DriveTableInput in;
        in.commandLineSources = {image};
        in.scanBlockDevices = false;
        return platform::DriveTable::build(in);
    };
    return o;
}

// A record marked BAAD: the load warns once, the list shows the record red-grey with a flag and
// says why in its tip, and the statistics end with what was skipped.
TEST(WindowDamage, ADamagedRecordIsShownFlaggedAndTheLoadSaysSo) {
    const std::string dir = scratch("window-damage");
    const std::string image = dir + "/damaged.img";
    ASSERT_EQ(std::system(("rm -f " + image + " && truncate -s 8M " + image + " && mkntfs -F -q -Q " + image +
                           " >/dev/null 2>&1").c_str()),
              0);
    std::string bytes = readText(image);
    bytes.replace(16384 + 18 * 1024, 4, "BAAD");  // record 18 of $MFT at cluster 4
    writeText(image, bytes);
    ScriptedUiPort port;
    tw::shared::SettingsStore store(dir + "/settings.ini");
    TNTFSForm form(OneDriveOptions(dir, image, port, store));
    form.show();
    form.LoadDrive('C');
    ASSERT_EQ(form.volume().DriveLetter(), 'C');
    EXPECT_EQ(port.texts(), std::vector<std::string>{"1 damaged and 0 unreadable MFT record(s), 0 unreadable cluster(s): "
                                                     "they are listed or flagged, not read (see the drive statistics)."});
    EXPECT_EQ(port.shown().at(0).icon, tw::ui::MessageIcon::Warning);
    form.ListModeClick();
    const MftModel& m = form.mftModel();
    const std::int32_t e = m.FileInfoIndex(m.Names(18).front());
    FileTreeModel* tree = form.treeModel();
    EXPECT_EQ(tree->indexOfEntry(e, kColDel).data().toString(), "!");
    EXPECT_EQ(tree->indexOfEntry(e, kColName).data(Qt::ForegroundRole).value<QColor>(), QColor(160, 104, 104));
    EXPECT_EQ(tree->indexOfEntry(e, kColDel).data(Qt::ToolTipRole).toString(), "Damaged record: marked BAAD");
    const std::int32_t sound = m.FileInfoIndex(m.Names(17).front());
    EXPECT_FALSE(tree->indexOfEntry(sound, kColName).data(Qt::ForegroundRole).value<QColor>() == QColor(160, 104, 104));

    ReportData captured;
    port.answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        captured = dynamic_cast<ReportData&>(d);
        return true;
    });
    form.StatisticsClick();
    EXPECT_NE(captured.text.find("Damaged records:            1\r\n  record 18: marked BAAD\r\n"), std::string::npos)
        << captured.text;
}

TEST(WindowWrites, PurgeFromThePopUpAndDeletedAttributeWipe) {
    const std::string dir = scratch("window-writes");
    const std::string image = dir + "/ntfs-main.img";
    std::filesystem::copy_file(fixture("ntfs-main.img"), image);
    ScriptedUiPort port;
    tw::shared::SettingsStore store(dir + "/settings.ini");
    TNTFSForm form(OneDriveOptions(dir, image, port, store));
    form.settings().NTFSAttrWipeTip = false;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.LoadDrive('C');
    ASSERT_EQ(form.volume().DriveLetter(), 'C');
    auto entry = [&form](const std::string& path) {
        const MftModel& m = form.mftModel();
        for (std::size_t i = 0; i < m.FileInfoList().size(); ++i)
            if (FullName(m, m.FileInfoList()[i]) == "C:\\" + path) return std::int32_t(i);
        return std::int32_t(-1);
    };
    const std::int32_t small = entry("gone-small.txt");
    ASSERT_GE(small, 0);
    form.selectEntries({small});
    port.answer(MessageResult::Ok, "Purge the \"gone-small.txt\" record from the Master File Table?");
    // Then the offer to wipe the purged name out of its folder's index, declined here.
    port.answer(MessageResult::Cancel, "Wipe the index slack of those folders now?");
    form.action("PopupPurge1")->trigger();
    ASSERT_GE(port.texts().size(), 2u);
    EXPECT_EQ(port.texts()[port.texts().size() - 2], "Items purged: 1");
    EXPECT_FALSE(form.treeModel()->indexOfEntry(small, 0).isValid()) << "the purged file is still in the tree";
    EXPECT_EQ(form.mftModel().Name(form.mftModel().FileInfoList()[std::size_t(small)]), "<none>");

    const std::int32_t large = entry("gone-large.bin");
    form.selectEntries({large});
    std::string panel, caption;
    port.answerDialog(tw::wipe::kWipeMethodDialog, [&](tw::ui::DialogData& d) {
        auto& m = static_cast<tw::wipe::WipeMethodData&>(d);
        caption = m.caption;
        panel = m.panel;
        return true;
    });
    form.action("AttrWipe1")->trigger();
    EXPECT_EQ(caption, "Wipe Selected File Attribute?");
    EXPECT_EQ(panel, "gone-large.bin : 0080");
    EXPECT_EQ(port.texts().back().rfind("Unallocated clusters wiped: ", 0), 0u) << port.texts().back();
    Screenshot(&form, "ntfs-window-after-purge.png");
    form.close();
    int status = -1;
    const std::string fix = run("ntfsfix -n '" + image + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << fix;
}

TEST_F(WindowTest, LoadShowsTheTreeWithTheDriveAsRoot) {
    std::vector<std::string> failures;
    gTesterFailures = &failures;
    const QtMessageHandler previous = qInstallMessageHandler(CollectTesterFailures);
    QAbstractItemModelTester tester(form_->treeModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    load('C');
    EXPECT_EQ(form_->ViewMode(), 0);
    EXPECT_EQ(form_->statusText(0), "Tree Mode");
    EXPECT_EQ(form_->statusText(1), QString(" Files: %1").arg(form_->layout().nodeCount()));
    FileTreeModel* m = form_->treeModel();
    const QModelIndex root = m->index(0, kColName);
    EXPECT_EQ(root.data().toString(), "C:\\");
    EXPECT_TRUE(form_->tree()->isExpanded(m->index(0, 0)));
    EXPECT_TRUE(form_->tree()->isColumnHidden(kColPath));
    // Directories first, each group by name without regard to case.
    std::vector<std::pair<bool, std::string>> children;
    for (int r = 0; r < m->rowCount(m->index(0, 0)); ++r) {
        const QModelIndex i = m->index(r, 0, m->index(0, 0));
        children.emplace_back(!form_->layout().recordOf(m->entryOf(i)).Directory,
                              m->index(r, kColName, m->index(0, 0)).data().toString().toLower().toStdString());
    }
    EXPECT_TRUE(std::is_sorted(children.begin(), children.end())) << "tree order";
    EXPECT_GT(children.size(), 10u);
    // Deleted entries (olddir) are drawn in the deleted colour and a directory has its icon.
    const QModelIndex olddir = m->indexOfEntry(entry("olddir"), kColName);
    ASSERT_TRUE(olddir.isValid());
    EXPECT_EQ(olddir.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(m->index(olddir.row(), kColDel, olddir.parent()).data().toString(), "x");
    EXPECT_EQ(m->index(olddir.row(), kColSize, olddir.parent()).data().toString(), "<dir>");
    EXPECT_FALSE(olddir.data(Qt::DecorationRole).value<QIcon>().isNull());
    form_->tree()->expand(olddir.siblingAtColumn(0));
    Screenshot(form_.get(), "tree.png");
    // The models of the lower grids pass the model tester too.
    QAbstractItemModelTester t1(form_->attrGrid()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester t2(form_->chainGrid()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester t3(form_->mapGrid()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester t4(form_->dataGrid()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    form_->selectEntries({entry("gone-large.bin")});
    form_->ListModeClick();
    form_->HeaderClick(kColName, true);
    form_->jumpEdit()->setText("u");
    form_->JumpEnter();
    form_->TreeModeClick();
    qInstallMessageHandler(previous);
    gTesterFailures = nullptr;
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(WindowTest, ModeSwitchesAndTheirMessages) {
    load('C');
    form_->TreeModeClick();
    EXPECT_EQ(port_.texts(), std::vector<std::string>{"Already in Tree Mode"});
    form_->ListModeClick();
    EXPECT_EQ(form_->ViewMode(), 1);
    EXPECT_EQ(form_->statusText(0), "List Mode");
    EXPECT_FALSE(form_->tree()->isColumnHidden(kColPath));
    // The list holds every entry, orphans and "<none>" entries included, sorted by "Path".
    EXPECT_EQ(form_->treeModel()->rowCount(), int(form_->mftModel().FileInfoList().size()));
    EXPECT_EQ(form_->statusText(1), QString(" Files: %1").arg(form_->mftModel().FileInfoList().size()));
    form_->ListModeClick();
    EXPECT_EQ(port_.texts().back(), "Already in unfiltered List Mode");
    // The single selected entry stays selected across a rebuild.
    const std::int32_t e = entry("docs\\reports\\2024\\summary.dat");
    form_->selectEntries({e});
    form_->TreeModeClick();
    EXPECT_EQ(form_->SelectedEntries(), std::vector<std::int32_t>{e});
    EXPECT_EQ(form_->statusText(1), QString(" Files: %1").arg(form_->layout().nodeCount()));
}

// "&Select all" selects every node, the nodes under collapsed folders too, in both views.
TEST_F(WindowTest, SelectAllTakesEveryNode) {
    load('C');
    const std::size_t nodes = form_->layout().entriesInDisplayOrder().size();
    ASSERT_GT(nodes, 20u);
    const QModelIndex docs = form_->treeModel()->indexOfEntry(entry("docs"));
    ASSERT_TRUE(docs.isValid());
    EXPECT_FALSE(form_->tree()->isExpanded(docs));
    form_->SelectAllClick();
    EXPECT_EQ(form_->SelectedEntries(), form_->layout().entriesInDisplayOrder());
    EXPECT_EQ(form_->statusText(1), QString(" Selected: %1 of %1").arg(form_->layout().nodeCount()));
    EXPECT_FALSE(form_->tree()->isExpanded(docs));
    form_->ListModeClick();
    form_->SelectAllClick();
    EXPECT_EQ(form_->SelectedEntries().size(), form_->mftModel().FileInfoList().size());
}

TEST_F(WindowTest, HeaderClicksSortTheList) {
    load('C');
    // "Size" in tree mode: list mode sorted by size, directories first.
    form_->HeaderClick(kColSize, false);
    EXPECT_EQ(form_->ViewMode(), 1);
    const int rows = form_->treeModel()->rowCount();
    int firstFile = 0;
    while (firstFile < rows && recordOfRow(firstFile).Directory) ++firstFile;
    EXPECT_GT(firstFile, 0);
    for (int r = firstFile; r < rows; ++r) ASSERT_FALSE(recordOfRow(r).Directory) << r;
    for (int r = firstFile + 1; r < rows; ++r) ASSERT_LE(recordOfRow(r - 1).Size, recordOfRow(r).Size) << r;
    // Again: the order reverses.
    form_->HeaderClick(kColSize, false);
    EXPECT_FALSE(form_->sortAscending());
    for (int r = 1; r < rows - firstFile; ++r) ASSERT_GE(recordOfRow(r - 1).Size, recordOfRow(r).Size) << r;
    EXPECT_TRUE(recordOfRow(rows - 1).Directory);
    // Shift+"Name": by extension under the heading "Name (Ext)"; "Name" again: by name, ascending.
    form_->HeaderClick(kColName, true);
    EXPECT_TRUE(form_->NameExtSort());
    EXPECT_EQ(form_->treeModel()->headerData(kColName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name (Ext)");
    auto ext = [](const std::string& n) {
        const auto d = n.rfind('.');
        std::string x = d == std::string::npos ? "" : n.substr(d);
        for (char& c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
        return x;
    };
    // Records without a name ("<none>") come after every named entry.
    const auto names = listColumn(kColName, rows);
    const auto nameless = std::find(names.begin(), names.end(), "<none>");
    EXPECT_NE(nameless, names.end());
    EXPECT_EQ(std::size_t(std::count(nameless, names.end(), "<none>")), std::size_t(names.end() - nameless));
    for (auto n = names.begin() + 1; n < nameless; ++n) ASSERT_LE(ext(n[-1]), ext(*n)) << *n;
    form_->HeaderClick(kColName, false);
    EXPECT_FALSE(form_->NameExtSort());
    EXPECT_TRUE(form_->sortAscending());
    EXPECT_EQ(form_->treeModel()->headerData(kColName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    // Record column: numeric order through the zero-padded keys.
    form_->HeaderClick(kColRecord, false);
    const auto recs = listColumn(kColRecord, rows);
    for (std::size_t r = 1; r < recs.size(); ++r) ASSERT_LE(std::stoll(recs[r - 1]), std::stoll(recs[r]));
}

TEST_F(WindowTest, FilteredListKeepsOnlyWhatPasses) {
    load('C');
    auto filterTo = [this](std::string status, std::string name) {
        port_.answerDialog(kFilterDialog, [status, name](tw::ui::DialogData& d) {
            auto* form = dynamic_cast<FilterDialogData&>(d).form;
            tw::filter::FilterValues v{};
            v[tw::filter::kStatus] = status;
            v[tw::filter::kName] = name;
            form->setValues(v);
            form->OkBtnClick();
            return true;
        });
        form_->FilteredListClick();
    };
    filterTo("Deleted", "");
    EXPECT_EQ(form_->ViewMode(), 2);
    EXPECT_EQ(form_->statusText(0), "Filtered List");
    std::size_t deleted = 0;
    for (const tfileinfo& e : form_->mftModel().FileInfoList()) deleted += form_->mftModel().MftRecList()[std::size_t(e.Record)].Deleted;
    EXPECT_EQ(std::size_t(form_->treeModel()->rowCount()), deleted);
    for (int r = 0; r < form_->treeModel()->rowCount(); ++r) ASSERT_TRUE(recordOfRow(r).Deleted);
    // A filter that nothing passes: an empty list with a count of 0.
    filterTo("", "*.nothing-has-this");
    EXPECT_EQ(form_->treeModel()->rowCount(), 0);
    EXPECT_EQ(form_->statusText(1), " Files: 0");
}

TEST_F(WindowTest, DeletedFileThroughAttributesChainMapAndBytes) {
    load('C');
    const std::int32_t e = entry("gone-large.bin");
    form_->selectEntries({e});
    ASSERT_TRUE(form_->tree()->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
                                           << " active " << (QApplication::activeWindow() == form_.get());
    EXPECT_EQ(form_->statusText(1), " C:\\gone-large.bin");
    const tfileinfo& info = form_->mftModel().FileInfoList()[std::size_t(e)];
    const tmftrec& r = form_->mftModel().MftRecList()[std::size_t(info.Record)];
    EXPECT_EQ(form_->panels().SelectedRecord, info.Record);
    EXPECT_EQ(form_->statusText(1), " C:\\gone-large.bin");
    // The attribute grid shows the titles with the unnamed data selected.
    EXPECT_EQ(form_->attrGrid()->rowCount(), int(r.attrCount));
    EXPECT_EQ(form_->attrGrid()->currentRow(), r.DataAttrIndex);
    EXPECT_EQ(form_->attrGrid()->rowText(r.DataAttrIndex), "0080  <none>");
    EXPECT_EQ(form_->attrGrid()->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(form_->attrStatus(), "Bytes: 120000");
    EXPECT_EQ(form_->chainStatus(), "Clusters: 30");
    const tclusterruns runs = form_->mftModel().DataRunsOf(info.Record);
    const std::int64_t first = runs.front().Lcn;
    EXPECT_EQ(form_->chainGrid()->rowText(0), QString::number(first));
    EXPECT_EQ(form_->mapGrid()->currentRow(), first);
    EXPECT_TRUE(form_->mapGrid()->highlightCurrent());
    EXPECT_EQ(form_->dataHeading().toStdString(), ClusterHeading(first, 8));
    EXPECT_EQ(form_->dataGrid()->rowCount(), 30 * 256);
    // The bytes are those of the original; the tail beyond 120000 is slack.
    const std::string original = readText(fixture("originals/ntfs-main-gone-large.bin"));
    const std::vector<std::uint8_t> head(original.begin(), original.begin() + 16);
    EXPECT_EQ(form_->dataGrid()->rowText(0).toStdString(), FormatDataLine(0, 4096, false, head, 120000).text);
    EXPECT_EQ(form_->dataStatus(), " Decimal offsets, File = 0  Cluster = 0");
    const QVariantList slack = form_->dataGrid()->model()->index(7500, 0).data(kSegmentsRole).toList();
    ASSERT_FALSE(slack.isEmpty());
    EXPECT_EQ(slack[0].toList()[0].toInt(), 18);                                    // offsets only
    EXPECT_EQ(slack[1].toList()[1].value<QColor>(), QColor(192, 192, 192));        // then slack
    Screenshot(form_.get(), "deleted-file.png");

    // A click on chain row 5 moves the map and the data to that cluster.
    form_->chainGrid()->setFocus();
    form_->chainGrid()->setCurrentRow(5);
    EXPECT_EQ(form_->chainStatus(), "6 of 30");
    EXPECT_EQ(form_->mapGrid()->currentRow(), VcnToLcn(5, runs));
    EXPECT_EQ(form_->dataGrid()->currentRow(), 5 * 256);
    EXPECT_EQ(form_->dataStatus(), " Decimal offsets, File = 20480  Cluster = 0");
    // A click in the data moves the chain and the map.
    form_->dataGrid()->setFocus();
    form_->dataGrid()->setCurrentRow(2 * 256 + 3);
    EXPECT_EQ(form_->chainGrid()->currentRow(), 2);
    EXPECT_EQ(form_->mapGrid()->currentRow(), VcnToLcn(2, runs));
    // Home and End in a grid go to the first and last row.
    QTest::keyClick(form_->dataGrid(), Qt::Key_End);
    EXPECT_EQ(form_->dataGrid()->currentRow(), 30 * 256 - 1);
    QTest::keyClick(form_->dataGrid(), Qt::Key_Home);
    EXPECT_EQ(form_->dataGrid()->currentRow(), 0);

    // Three selected entries: the count in the status; no single record for the panels.
    form_->selectEntries({e, entry("small.txt"), entry("large.bin")});
    EXPECT_EQ(form_->statusText(1), QString(" Selected: 3 of %1").arg(form_->layout().nodeCount()));
    EXPECT_EQ(form_->panels().SelectedRecord, -1);
    EXPECT_EQ(form_->attrGrid()->rowText(0), "");
}

TEST_F(WindowTest, ResidentFileShowsItsValue) {
    load('C');
    form_->selectEntries({entry("small.txt")});
    EXPECT_EQ(form_->chainGrid()->rowCount(), 1);
    EXPECT_EQ(form_->chainGrid()->rowText(0), "<resident>");
    EXPECT_EQ(form_->chainStatus(), "");
    EXPECT_FALSE(form_->mapGrid()->highlightCurrent());
    EXPECT_EQ(form_->dataHeading(), "Cluster Data");
    EXPECT_EQ(form_->dataGrid()->rowCount(), 2);  // "hello, resident world\n": 22 bytes
    EXPECT_EQ(form_->dataGrid()->rowText(1).left(18 + 18), "0000000010        77 6F 72 6C 64 0A ");
}

TEST_F(WindowTest, SparseRunsShowAsSparseRowsOfZeros) {
    load('C');
    form_->selectEntries({entry("sparse.bin")});
    const int rows = form_->chainGrid()->rowCount();
    EXPECT_EQ(rows, (3 * 1024 * 1024 + 4096) / 4096);
    int sparseRow = -1;
    for (int r = 0; r < rows && sparseRow < 0; ++r)
        if (form_->chainGrid()->rowText(r) == "<sparse>") sparseRow = r;
    ASSERT_GT(sparseRow, 0);
    EXPECT_EQ(form_->chainGrid()->model()->index(sparseRow, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    const QString zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    EXPECT_EQ(form_->dataGrid()->rowText(sparseRow * 256 + 5).mid(18, 48), zeros);
    EXPECT_NE(form_->dataGrid()->rowText(0).mid(18, 48), zeros);
}

TEST_F(WindowTest, ClusterMapAroundTheMftAndTheJumpBox) {
    load('C');
    const NtfsGeometry& g = form_->volume().geometry();
    EXPECT_EQ(form_->mapGrid()->rowCount(), g.TotalClusters);
    form_->jumpEdit()->setText(QString::number(g.MftLcn()));
    form_->JumpEnter();
    EXPECT_EQ(form_->mapGrid()->currentRow(), g.MftLcn());
    EXPECT_EQ(form_->panels().SelectedRecord, 0);  // $MFT owns its first cluster
    EXPECT_EQ(form_->statusText(1), " C:\\$MFT");
    EXPECT_EQ(form_->chainGrid()->currentRow(), 0);
    EXPECT_EQ(form_->mapGrid()->rowText(int(g.MftLcn())).toStdString(), MapCellText(g.MftLcn(), 0));
    EXPECT_EQ(form_->dataGrid()->rowText(0).mid(18, 12), "46 49 4C 45 ");  // "FILE"
    EXPECT_TRUE(form_->jumpEdit()->hasFocus());
    Screenshot(form_.get(), "cluster-map-mft.png");

    // "u": the next free cluster; its record selection is cleared, its bytes in the deleted colour.
    form_->jumpEdit()->setText("u");
    form_->JumpEnter();
    const std::int64_t free = form_->mapGrid()->currentRow();
    EXPECT_FALSE(form_->mftModel().FindClusterOwner(free).found);
    EXPECT_EQ(form_->panels().SelectedRecord, -1);
    EXPECT_EQ(form_->dataGrid()->rowCount(), 4096 / 16);
    EXPECT_EQ(form_->dataGrid()->model()->index(1, 0).data(kSegmentsRole).toList()[0].toList()[1].value<QColor>(),
              QColor(255, 0, 0));
    EXPECT_EQ(form_->dataHeading().toStdString(), ClusterHeading(free, 8));
    // Messages.
    struct Case { const char* text; const char* message; } cases[] = {
        {"-0", kJumpInstructions}, {"what", kJumpInstructions}, {"999999999", "End of drive reached"},
    };
    for (const auto& c : cases) {
        form_->jumpEdit()->setText(c.text);
        form_->JumpEnter();
        EXPECT_EQ(port_.texts().back(), c.message) << c.text;
    }
    form_->jumpEdit()->setText("0");
    form_->JumpEnter();
    form_->jumpEdit()->setText("a-");
    form_->JumpEnter();
    EXPECT_EQ(port_.texts().back(), "Start of drive reached");
}

TEST_F(WindowTest, UndeleteAndAttributeCopyFromTheWindow) {
    load('C');
    form_->settings().NTFSUndeleteTip = false;
    const std::string out = scratch("window-undelete");
    form_->selectEntries({entry("gone-large.bin")});
    port_.answerSaveFile(out + "/large.bin");
    form_->FileUndeleteClick();
    EXPECT_EQ(port_.texts().back(), "gone-large.bin recovered to " + out + "/large.bin");
    EXPECT_EQ(readText(out + "/large.bin"), readText(fixture("originals/ntfs-main-gone-large.bin")));

    form_->selectEntries({entry("gone-small.txt"), entry("olddir\\sub\\photo.jpg")});
    std::string report;
    port_.answerFolder(out).answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        report = dynamic_cast<ReportData&>(d).text;
        return true;
    });
    form_->FileUndeleteClick();
    EXPECT_NE(report.find("Files recovered: 2 of 2"), std::string::npos) << report;
    EXPECT_EQ(readText(out + "/photo.jpg"), readText(fixture("originals/ntfs-main-olddir_sub_photo.jpg")));

    // The named stream: pick its attribute row, then copy it with append.
    form_->selectEntries({entry("docs\\streamed.txt")});
    int row = -1;
    for (int i = 0; i < form_->attrGrid()->rowCount(); ++i)
        if (form_->attrGrid()->rowText(i) == "0080  extra") row = i;
    ASSERT_GE(row, 0);
    form_->attrGrid()->setFocus();
    form_->attrGrid()->setCurrentRow(row);
    EXPECT_EQ(form_->attrStatus(), "Bytes: 5000");
    writeText(out + "/stream.bin", "HEAD");
    port_.answerDialog(kTargetDialog, [&](tw::ui::DialogData& d) {
        auto& t = dynamic_cast<TargetData&>(d);
        EXPECT_EQ(t.path, "");
        t.path = out + "/stream.bin";
        t.append = true;
        return true;
    });
    form_->AttrCopyClick();
    EXPECT_EQ(port_.texts().back(), "5000 bytes appended to " + out + "/stream.bin");
    EXPECT_EQ(readText(out + "/stream.bin").size(), 5004u);
    EXPECT_EQ(form_->settings().NTFSTargetFile, out + "/stream.bin");
    EXPECT_TRUE(port_.allAnswered());
}

TEST_F(WindowTest, ReportsInTheReportWindow) {
    load('C');
    ReportData captured;
    port_.answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        captured = dynamic_cast<ReportData&>(d);
        return true;
    });
    form_->StatisticsClick();
    EXPECT_EQ(captured.caption, "Drive C: Statistics");
    EXPECT_NE(captured.text.find("Bytes per cluster:          4,096"), std::string::npos);
    TReportForm report(form_.get());
    report.setReport(QString::fromStdString(captured.caption), QString::fromStdString(captured.text));
    report.show();
    EXPECT_EQ(report.size(), QSize(618, 457));
    EXPECT_TRUE(report.memo()->toPlainText().startsWith("Disk size:                  67,104,768\n"));
    Screenshot(&report, "statistics.png");
    QTest::keyClick(&report, Qt::Key_Escape);
    EXPECT_FALSE(report.isVisible());
    port_.answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
        captured = dynamic_cast<ReportData&>(d);
        return true;
    });
    form_->AttributeTableClick();
    EXPECT_EQ(captured.caption, "NTFS Attributes");
}

// The statistics' formatted numbers use the user's locale: its group separator and grouping.
TEST_F(WindowTest, StatisticsGroupDigitsAsTheLocaleDoes) {
    load('C');
    struct Case { QLocale locale; const char* diskSize; const char* perCluster; };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "67.104.768", "4.096"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "67,104,768", "4,096"},
        {QLocale(QLocale::English, QLocale::India), "6,71,04,768", "4,096"},
        {QLocale(QLocale::French, QLocale::France), "67\u202F104\u202F768", "4\u202F096"},
    };
    const QLocale before;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        ReportData captured;
        port_.answerDialog(kReportDialog, [&](tw::ui::DialogData& d) {
            captured = dynamic_cast<ReportData&>(d);
            return true;
        });
        form_->StatisticsClick();
        const std::string want = "Disk size:                  " + QString(c.diskSize).toStdString();
        EXPECT_NE(captured.text.find(want), std::string::npos) << c.locale.name().toStdString() << "\n" << captured.text;
        EXPECT_NE(captured.text.find("Bytes per cluster:          " + QString(c.perCluster).toStdString() + "\r\n"),
                  std::string::npos) << c.locale.name().toStdString();
        // Boot sector values stay plain decimal.
        EXPECT_NE(captured.text.find("Bytes per sector:           512\r\n"), std::string::npos);
    }
    QLocale::setDefault(before);
}

TEST_F(WindowTest, FailedCancelledAndRepeatedLoads) {
    form_->LoadDrive('F');
    ASSERT_EQ(port_.texts().size(), 1u);
    // The load message, then what the drive's image holds.
    EXPECT_EQ(port_.texts()[0], NtfsVolume::LoadVolumeMessage(kNotNtfs, 'F') + "\r\rThe first sector of \"" +
                                    zeroImage_ + "\" is not the boot sector of an NTFS volume.");
    EXPECT_EQ(form_->volume().DriveLetter(), '?');
    // Cancel during the load leaves no drive.
    port_.cancelAfter(1);
    form_->LoadDrive('D');
    EXPECT_EQ(form_->volume().DriveLetter(), '?');
    EXPECT_EQ(form_->treeModel()->rowCount(), 0);
    EXPECT_TRUE(port_.mainWindowEnabled());
    form_->TreeModeClick();
    EXPECT_EQ(port_.texts().back(), kNoDriveSelected);
    port_.cancelAfter(-1);
    // "&DOS file names" without a drive only checks the item; with one it reloads in DOS names.
    QAction* dos = nullptr;
    for (QAction* a : form_->menu("&Drive")->actions())
        if (a->text() == "&DOS file names") dos = a;
    ASSERT_TRUE(dos);
    dos->trigger();
    EXPECT_TRUE(form_->DosFileNames());
}

// Drive E, the Windows-made volume, has the DOS names.
TEST_F(WindowTest, DosNamesOfTheRealWindowsVolumeAndRefreshingTheDriveList) {
    TW_REQUIRE_SHARED_DATA();
    QAction* dos = nullptr;
    for (QAction* a : form_->menu("&Drive")->actions())
        if (a->text() == "&DOS file names") dos = a;
    ASSERT_TRUE(dos);
    dos->trigger();
    load('E');
    bool shortName = false;
    for (const tfileinfo& e : form_->mftModel().FileInfoList()) shortName |= form_->mftModel().Name(e).find('~') != std::string_view::npos;
    EXPECT_TRUE(shortName);
    dos->trigger();
    EXPECT_FALSE(form_->DosFileNames());
    EXPECT_EQ(form_->volume().DriveLetter(), 'E');
    for (const tfileinfo& e : form_->mftModel().FileInfoList())
        ASSERT_EQ(form_->mftModel().Name(e).find('~'), std::string_view::npos);
    // "&Refresh drive list" drops the volume.
    form_->RefreshDriveListClick();
    EXPECT_EQ(form_->volume().DriveLetter(), '?');
    EXPECT_EQ(form_->statusText(0), "");
}

// The window as first opened: the attribute panel holds a common stream name and the data grid
// its text column; when the window grows, the lower panels take their share of the height.
TEST_F(WindowTest, DefaultLayoutShowsWholeRowsAndPanelsShareExtraHeight) {
    load('C');
    form_->selectEntries({entry("docs\\streamed.txt")});
    QApplication::processEvents();
    const QFontMetrics fm(form_->dataGrid()->font());
    EXPECT_GE(form_->dataGrid()->viewport()->width(), form_->dataGrid()->columnWidth())
        << "the data grid's text column is cut";
    EXPECT_GE(form_->attrGrid()->viewport()->width(), fm.horizontalAdvance("0080  Zone.Identifier"))
        << "a common stream name is cut";
    Screenshot(form_.get(), "default-layout.png");
    const int tree = form_->tree()->height(), lower = form_->dataGrid()->height();
    form_->resize(form_->width(), form_->height() + 400);
    QApplication::processEvents();
    EXPECT_GT(form_->dataGrid()->height(), lower + 50);
    EXPECT_GT(form_->tree()->height(), tree + 50);
    Screenshot(form_.get(), "taller-window.png");
}

// After a larger font in Preferences no date or number column is cut; a double click on a
// heading's right edge fits the column; a name cut short shows its full path as its tool tip.
TEST_F(WindowTest, ColumnsFitTheFontAndCutNamesShowTheirPath) {
    load('C');
    form_->ListModeClick();
    port_.answerDialog(kPrefDialog, [](tw::ui::DialogData& d) {
        dynamic_cast<PrefDialogData&>(d).settings->NTFSFontSize = 12;
        return true;
    });
    form_->PreferencesClick();
    QApplication::processEvents();
    QTreeView* tree = form_->tree();
    tw::ui::test::ExpectColumnsFit(tree, {kColSize, kColModified, kColAccessed, kColCreated, kColRecord, kColParent,
                                          kColFlags, kColNs, kColAttr});
    Screenshot(form_.get(), "font-12.png");

    tree->setColumnWidth(kColName, 40);
    tw::ui::test::DoubleClickHeadingEdge(tree, kColName);
    EXPECT_EQ(tree->columnWidth(kColName), tw::ui::test::ContentWidth(tree, kColName));
    EXPECT_EQ(form_->ViewMode(), 1) << "the double click is no header click";

    tree->setColumnWidth(kColName, 60);
    const QModelIndex cut = form_->treeModel()->indexOfEntry(entry("docs\\streamed.txt"), kColName);
    EXPECT_EQ(tw::ui::test::ToolTipOf(tree, cut), "C:\\docs\\streamed.txt");
    tree->setColumnWidth(kColName, 300);
    EXPECT_EQ(tw::ui::test::ToolTipOf(tree, cut), "") << "a name that fits has no tip";
}

// Help that no browser opens is shown in the program: on a desktop without a browser xdg-open
// starts but ends with status 3; without xdg-open nothing else can open the page. A missing page
// says so; an opened page says nothing. (A window of its own: the fixture's replaces the opening.)
TEST_F(WindowTest, HelpThatNoBrowserOpensIsShownInTheProgram) {
    const std::string dir = scratch("help");
    const std::string page = dir + "/tarnwick-ntfs-help.html";
    writeText(page, "<html></html>");
    NtfsFormOptions o;
    o.port = &port_;
    o.store = store_.get();
    o.programPath = dir + "/tarnwick-ntfs";
    o.buildDriveTable = [] {
        platform::DriveTableInput in;
        in.scanBlockDevices = false;
        return platform::DriveTable::build(in);
    };
    TNTFSForm form(o);
    // Without a browser (xdg-open ends with 3) or without xdg-open the page is shown inside.
    for (const std::optional<int> code : {std::optional<int>(3), std::optional<int>()}) {
        tw::desktop::test::FakeXdgOpen fake(code);
        const std::size_t before = port_.texts().size();
        form.HelpContentsClick();
        tw::desktop::HelpWindow* help = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (help = form.findChild<tw::desktop::HelpWindow*>()) && help->isVisible(); }, 5000));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->browser()->source(), QUrl::fromLocalFile(QString::fromStdString(page)));
        EXPECT_EQ(port_.texts().size(), before) << "no message: the page is shown";
        help->close();
    }
    // A page that is not there still says so.
    std::filesystem::remove(page);
    {
        tw::desktop::test::FakeXdgOpen fake(3);
        const std::size_t before = port_.texts().size();
        form.HelpContentsClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return port_.texts().size() > before; }, 5000));
        EXPECT_EQ(port_.texts().back().rfind("Unable to open the help file " + page + "\r\r", 0), 0u) << port_.texts().back();
    }
    writeText(page, "<html></html>");
    tw::desktop::test::FakeXdgOpen browser(0);
    const std::size_t before = port_.texts().size();
    form.HelpContentsClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.args().isEmpty(); }, 5000));
    EXPECT_EQ(browser.args().toStdString(), page + "\n");
    QTest::qWait(200);
    EXPECT_EQ(port_.texts().size(), before) << "an opened page gives no message";
}

TEST_F(WindowTest, SettingsAreWrittenAtCloseOfTheRealWindowsVolume) {
    TW_REQUIRE_SHARED_DATA();
    load('E');
    form_->close();
    tw::shared::SettingsStore again(store_->path());
    const tw::shared::NtfsSettings s = tw::shared::ReadNtfsSettings(again, kColCount);
    // Without saved sizes the window opened 501 pixels high and wide enough for its panels' rows.
    EXPECT_EQ(s.NTFSWidth, form_->width());
    EXPECT_GE(s.NTFSWidth, 782);
    EXPECT_EQ(s.NTFSHeight, 501);
    EXPECT_EQ(s.NTFSTreeColumns.size(), std::size_t(kColCount));
    // The name column starts at 200 and takes the width the window gives beyond its columns.
    EXPECT_GE(s.NTFSTreeColumns[kColName], 200);
    EXPECT_EQ(form_->volume().DriveLetter(), '?');
}

// Saved sizes above 0 are taken: the window's, the lower part's and the panels' widths.
TEST_F(WindowTest, SavedSizesAboveZeroAreTaken) {
    const std::string dir = scratch("window-sizes");
    tw::shared::SettingsStore store(dir + "/settings.ini");
    tw::shared::NtfsSettings s;
    s.NTFSWidth = 900;
    s.NTFSHeight = 640;
    s.NTFSClusterHeight = 160;
    s.NTFSAttrChainWidth = 300;
    s.NTFSClusterMapWidth = 150;
    tw::shared::WriteNtfsSettings(store, s, "tarnwick-ntfs");
    NtfsFormOptions o;
    o.port = &port_;
    o.store = &store;
    TNTFSForm form(o);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(900, 640));
    EXPECT_EQ(form.lowerPanels().panel()->height(), std::max(160, form.lowerPanels().panel()->minimumHeight()));
    EXPECT_EQ(form.lowerPanels().attrChainWidth(), 300);
    EXPECT_EQ(form.lowerPanels().mapWidth(), 150);
}

// A 3 TiB volume: the map has a row for each of its 805 million clusters and jumps across them at once.
TEST_F(WindowTest, ClusterMapOfAHugeVolume) {
    load('G');
    const std::int64_t total = form_->volume().geometry().TotalClusters;
    ASSERT_GT(total, std::int64_t(1) << 29);
    EXPECT_EQ(form_->mapGrid()->rowCount(), total);
    const std::int64_t lastOwned = ClusterOwnership(form_->mftModel().ClusterMapList()).prevOwned(total - 1);
    form_->jumpEdit()->setText(QString::number(total - 1));
    form_->JumpEnter();
    EXPECT_EQ(form_->mapGrid()->currentRow(), total - 1);
    EXPECT_EQ(form_->mapGrid()->topRow() + form_->mapGrid()->visibleRows(), total);
    form_->jumpEdit()->setText("a-");
    form_->JumpEnter();
    EXPECT_EQ(form_->mapGrid()->currentRow(), lastOwned);
    EXPECT_GE(form_->panels().SelectedRecord, 0);
    EXPECT_EQ(form_->mapGrid()->rowText(int(lastOwned)).toStdString(), MapCellText(lastOwned, form_->panels().SelectedRecord));
    form_->jumpEdit()->setText("a");
    form_->JumpEnter();
    EXPECT_EQ(port_.texts().back(), "End of drive reached");
    form_->jumpEdit()->setText("u-");
    form_->JumpEnter();
    EXPECT_LT(form_->mapGrid()->currentRow(), lastOwned);
    EXPECT_FALSE(form_->mftModel().FindClusterOwner(form_->mapGrid()->currentRow()).found);
    Screenshot(form_.get(), "huge-volume-map.png");
}

// The real progress window of the Qt port: captioned with the drive, the main window disabled
// meanwhile, and its Cancel button stops the load with no drive left loaded.
TEST(WindowProgress, CancelButtonStopsTheLoad) {
    const std::string dir = scratch("progress");
    tw::shared::SettingsStore store(dir + "/settings.ini");
    tw::ui::QtUiPort port;
    NtfsFormOptions o;
    o.port = &port;
    o.store = &store;
    o.buildDriveTable = [] {
        platform::DriveTableInput in;
        in.commandLineSources = {fixture("ntfs-small.img")};
        in.scanBlockDevices = false;
        return platform::DriveTable::build(in);
    };
    TNTFSForm form(o);
    form.show();
    QString caption;
    bool mainEnabled = true;
    // The first events run while the progress window opens; the next ones from inside the load.
    QTimer::singleShot(0, [&] {
        caption = port.processForm()->windowTitle();
        QTimer::singleShot(0, [&] {
            mainEnabled = form.isEnabled();
            port.processForm()->cancelButton()->click();
        });
    });
    form.LoadDrive('C');
    EXPECT_EQ(caption, "Drive C:");
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(port.processForm()->isVisible());
    EXPECT_EQ(form.volume().DriveLetter(), '?');
    EXPECT_EQ(form.treeModel()->rowCount(), 0);
    // Without a cancel the same load completes.
    form.LoadDrive('C');
    EXPECT_EQ(form.volume().DriveLetter(), 'C');
    EXPECT_EQ(form.statusText(0), "Tree Mode");
}

// The module's small dialogs: a close button only, a fixed size, their whole caption.
TEST(NtfsDialogs, SmallDialogsHaveACloseButtonOnlyAndTheirWholeCaption) {
    TTargetForm target;
    TAboutBox about;
    for (QDialog* d : std::initializer_list<QDialog*>{&target, &about}) tw::ui::test::ExpectSmallDialog(d);
}

TEST(TargetForm, OkNeedsATargetAndReturnsTheChoice) {
    TTargetForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Select Target File");
    EXPECT_TRUE(form.overwriteButton()->isChecked());
    // An empty (blank) target: the error box, and the form stays open.
    form.targetFileEdit()->setText("   ");
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                EXPECT_EQ(box->text(), "No target file specified");
                box->accept();
            }
    });
    for (QPushButton* b : form.findChildren<QPushButton*>())
        if (b->text() == "Ok") b->click();
    EXPECT_TRUE(form.isVisible());
    form.targetFileEdit()->setText("/tmp/x.bin");
    form.appendButton()->setChecked(true);
    for (QPushButton* b : form.findChildren<QPushButton*>())
        if (b->text() == "Ok") b->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(SingleInstance, ASecondStartFindsTheFirstAndRaisesItsWindow) {
    const QString module = QString("tarnwick-ntfs-test-%1").arg(::getpid());
    tw::desktop::SingleInstance first(module);
    ASSERT_FALSE(first.anotherIsRunning());
    QWidget window;
    first.setWindow(&window);
    tw::desktop::SingleInstance second(module);
    EXPECT_TRUE(second.anotherIsRunning());
    for (int i = 0; i < 200 && !window.isVisible(); ++i) QTest::qWait(10);
    EXPECT_TRUE(window.isVisible());
}

// A file search over the selection with "Locate Item" on a hit in a named stream: the tree, the
// attribute grid and the byte grid move to it; then a cluster search over a range and Locate of a
// cluster hit; the results window and the range dialog as a user sees them.
TEST_F(WindowTest, SearchesAndLocateMoveTheTreeAndTheLowerPanels) {
    load('C');
    const std::int32_t docs = entry("docs");
    ASSERT_GE(docs, 0);
    form_->selectEntries({docs});
    NtfsSearchCommands& searches = form_->searchCommands();
    std::size_t selected = 0;
    const std::vector<std::int32_t> walk = searches.searchWalk(&selected);
    EXPECT_EQ(selected, 1u);
    EXPECT_NE(std::find(walk.begin(), walk.end(), entry("docs\\reports\\2024\\summary.dat")), walk.end());
    port_.answerDialog(search::kFileSearchDialog, [](tw::ui::DialogData& d) {
        auto& s = static_cast<search::SearchDialogData&>(d);
        EXPECT_EQ(s.caption, "Search 1 selected item");
        s.text = "00";
        s.hexBytes = true;
        return true;
    });
    search::LocatedItem streamHit;
    port_.answerDialog(search::kResultsDialog, [&](tw::ui::DialogData& d) {
        auto& r = static_cast<search::ResultsDialogData&>(d);
        for (const std::string& line : r.results->lines())
            if (line.find("streamed.txt:") != std::string::npos) r.located = search::ParseFoundLine(line, search::LineModule::Ntfs);
        if (r.located) streamHit = *r.located;
        return r.located.has_value();
    });
    form_->runCommand("FileSearch1");
    ASSERT_TRUE(port_.allAnswered());
    ASSERT_FALSE(streamHit.path.empty());
    EXPECT_EQ(form_->statusText(1).toStdString(), " C:\\docs\\streamed.txt");
    EXPECT_EQ(form_->panels().SelectedRecord, form_->mftModel().FileInfoList()[std::size_t(entry("docs\\streamed.txt"))].Record);
    EXPECT_EQ(form_->attrGrid()->currentRow(), streamHit.attributeIndex) << form_->attrGrid()->rowCount() << " " << streamHit.path;
    EXPECT_EQ(form_->attrGrid()->rowText(streamHit.attributeIndex), "0080  extra");
    // The located attribute is in sight, also when it is below the grid's first rows.
    EXPECT_GE(streamHit.attributeIndex, form_->attrGrid()->topRow());
    EXPECT_LT(streamHit.attributeIndex, form_->attrGrid()->topRow() + form_->attrGrid()->visibleRows());
    EXPECT_EQ(form_->dataGrid()->currentRow(), int(streamHit.offset / 16));
    Screenshot(form_.get(), "search-locate-file.png");

    // The cluster search: a range of large.bin's first run, Locate of its first hit.
    const std::int32_t large = entry("large.bin");
    const tclusterruns runs = form_->mftModel().DataRunsOf(form_->mftModel().FileInfoList()[std::size_t(large)].Record);
    const std::string bytes = readText(fixture("ntfs-main.img")).substr(std::size_t(runs.front().Lcn) * 4096 + 4096 + 300, 8);
    port_.answerDialog(kClusterRangeDialog, [&](tw::ui::DialogData& d) {
        auto& r = static_cast<ClusterRangeData&>(d);
        EXPECT_EQ(r.caption, "Search: Select Cluster Range");
        r.setFirst(runs.front().Lcn);
        r.setCount(3);
        return true;
    });
    port_.answerDialog(search::kClusterSearchDialog, [&](tw::ui::DialogData& d) {
        auto& s = static_cast<search::ClusterSearchDialogData&>(d);
        EXPECT_FALSE(s.withRange);
        std::string hex;
        for (unsigned char c : bytes) hex += QString::asprintf("%02X ", c).toStdString();
        s.text = hex;
        s.hexBytes = true;
        return true;
    });
    port_.answerDialog(search::kResultsDialog, [&](tw::ui::DialogData& d) {
        auto& r = static_cast<search::ResultsDialogData&>(d);
        EXPECT_EQ(r.results->lines()[1], "Found at hex offset 012C in cluster " + std::to_string(runs.front().Lcn + 1));
        r.located = search::ParseFoundLine(r.results->lines()[1], search::LineModule::Ntfs);
        return true;
    });
    form_->runCommand("ClusterSearch1");
    ASSERT_TRUE(port_.allAnswered());
    EXPECT_EQ(form_->mapGrid()->currentRow(), runs.front().Lcn + 1);
    // The map has moved to the located cluster.
    ASSERT_GT(runs.front().Lcn + 1, form_->mapGrid()->visibleRows()) << "the hit is in sight without moving the map";
    EXPECT_GE(form_->mapGrid()->currentRow(), form_->mapGrid()->topRow());
    EXPECT_LT(form_->mapGrid()->currentRow(), form_->mapGrid()->topRow() + form_->mapGrid()->visibleRows());
    EXPECT_EQ(form_->statusText(1).toStdString(), " C:\\large.bin");
    EXPECT_EQ(form_->dataGrid()->currentRow(), 256 + 300 / 16);
    Screenshot(form_.get(), "search-locate-cluster.png");

    // What the user sees of the results and of the range dialog.
    searches.resultsForm()->show();
    QApplication::processEvents();
    Screenshot(searches.resultsForm(), "search-results.png");
    searches.resultsForm()->hide();
    NtfsContext ctx = form_->context();
    ClusterRangeData range = NewClusterRange(ctx, "Search: Select Cluster Range", 100);
    TClusterRangeForm dialog(range, port_);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    TypeIntoField(dialog.MaxBytes(), "10000", {dialog.NClusters(), dialog.LastCluster(), dialog.FirstCluster()});
    EXPECT_EQ(dialog.NClusters()->value(), 3);
    EXPECT_EQ(dialog.LastCluster()->value(), 102);
    TypeIntoField(dialog.LastCluster(), "90", {dialog.FirstCluster(), dialog.NClusters(), dialog.MaxBytes()});
    EXPECT_EQ(dialog.FirstCluster()->value(), 90);
    QApplication::processEvents();
    Screenshot(&dialog, "cluster-range-dialog.png");
    dialog.EntireDrive()->setChecked(true);
    EXPECT_FALSE(dialog.FirstCluster()->isEnabled());
    EXPECT_EQ(dialog.MaxBytes()->text().toStdString(), std::to_string(form_->volume().geometry().TotalClusters * 4096));
}

// Typed key by key, a last cluster leaves the first one alone until the field is left; a range
// past the volume's end is refused by OK, which names the last cluster, and the dialog stays open.
TEST_F(WindowTest, TypedClusterRangeLinksOnlyWhenAFieldIsLeft) {
    load('C');
    NtfsContext ctx = form_->context();
    const std::int64_t total = form_->volume().geometry().TotalClusters;
    ASSERT_GT(total, 1500);
    ClusterRangeData range = NewClusterRange(ctx, "Unused Cluster Wipe: Select Range", 300);
    TClusterRangeForm dialog(range, port_);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    TypeIntoField(dialog.FirstCluster(), "1400", {dialog.LastCluster(), dialog.NClusters(), dialog.MaxBytes()});
    EXPECT_EQ(dialog.LastCluster()->value(), 1400);
    TypeIntoField(dialog.LastCluster(), "1410", {dialog.FirstCluster(), dialog.NClusters(), dialog.MaxBytes()});
    EXPECT_EQ(dialog.FirstCluster()->value(), 1400);
    EXPECT_EQ(dialog.NClusters()->value(), 11);
    EXPECT_EQ(dialog.MaxBytes()->text().toStdString(), std::to_string(11 * 4096));
    Screenshot(&dialog, "cluster-range-typed.png");
    TypeIntoField(dialog.NClusters(), QString::number(total), {dialog.FirstCluster(), dialog.LastCluster()});
    EXPECT_EQ(dialog.LastCluster()->value(), 1400 + total - 1);
    dialog.OkBtn()->click();
    EXPECT_EQ(port_.texts().back(), "Selected cluster range exceeds drive capacity. Last cluster available is " +
                                        std::to_string(total - 1));
    EXPECT_TRUE(dialog.isVisible());
    // Typed and not yet left, the count still counts when OK is clicked.
    dialog.NClusters()->setFocus();
    dialog.NClusters()->selectAll();
    QTest::keyClicks(dialog.NClusters(), "5");
    dialog.OkBtn()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(range.firstCluster, 1400);
    EXPECT_EQ(range.lastCluster, 1404);
    EXPECT_EQ(range.clusters, 5);
}

// "View" from the window: its three refusals, then the view dialog with the NTFS viewer list
// (no internal viewer), as the user sees it.
TEST_F(WindowTest, ViewRefusesThenShowsTheViewDialog) {
    load('C');
    ASSERT_TRUE(form_->action("FileView1")->isEnabled());
    const std::pair<std::vector<std::int32_t>, const char*> refusals[] = {
        {{entry("small.txt"), entry("large.bin")}, "More than one file selected"},
        {{entry("docs")}, "Cannot loaded directories into external viewer"},
        {{entry("gone-small.txt")}, "Cannot load deleted files into external viewer"},
    };
    for (const auto& [selection, message] : refusals) {
        form_->selectEntries(selection);
        form_->runCommand("FileView1");
        EXPECT_EQ(port_.texts().back(), message);
    }
    form_->selectEntries({entry("docs\\streamed.txt")});
    bool shown = false;
    port_.answerDialog(viewers::kViewDialog, [&](tw::ui::DialogData& d) {
        auto& data = static_cast<viewers::ViewDialogData&>(d);
        EXPECT_EQ(data.filePath, "C:\\docs\\streamed.txt");
        tw::ui::TViewForm dialog(data, form_.get());
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.AppList()->count(), 1) << "the NTFS list has no internal viewer";
        Screenshot(&dialog, "view-dialog.png");
        shown = true;
        return false;
    });
    form_->runCommand("FileView1");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(port_.allAnswered());
}

// The export's header line holds the captions as the tree shows them: "Name (Ext)" while the
// list is sorted by extension.
TEST_F(WindowTest, ExportHeaderHasTheCaptionsAsShown) {
    load('C');
    const std::string dir = scratch("export-captions");
    for (const bool byExtension : {true, false}) {
        form_->HeaderClick(kColName, byExtension);
        ASSERT_EQ(form_->treeModel()->headerData(kColName, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  byExtension ? "Name (Ext)" : "Name");
        form_->selectEntries({entry("small.txt")});
        const std::string path = dir + (byExtension ? "/ext.csv" : "/name.csv");
        port_.answerSaveFile(path);
        form_->runCommand("FileExport1");
        const std::string text = readText(path);
        EXPECT_EQ(text.substr(0, text.find("\r\n")),
                  std::string("\"Path\",\"") + (byExtension ? "Name (Ext)" : "Name") +
                      "\",\"Del\",\"Size\",\"Modified\",\"Accessed\",\"Created\",\"Record\",\"Parent\",\"Flags\",\"Ns\",\"Attr\"");
    }
}

// The search results window keeps its size and maximised state in the settings.
TEST_F(WindowTest, SearchResultsWindowKeepsItsSizeInTheSettings) {
    tw::ui::TResultsForm* results = form_->searchCommands().resultsForm();
    results->show();
    results->resize(700, 480);
    QApplication::processEvents();
    results->hide();
    form_->close();
    tw::shared::SettingsStore again(store_->path());
    const tw::shared::NtfsSettings s = tw::shared::ReadNtfsSettings(again, kColCount);
    EXPECT_EQ(s.NTFSSearchWidth, 700);
    EXPECT_EQ(s.NTFSSearchHeight, 480);
    EXPECT_FALSE(s.NTFSSearchMaximized);
    // What is kept is what the next results window opens with.
    search::SearchResults none;
    tw::ui::TResultsForm next(none, port_, search::LineModule::Ntfs, true);
    next.applyKeptSize(640, 420, true);
    EXPECT_EQ(next.size(), QSize(640, 420));
    next.show();
    QApplication::processEvents();
    EXPECT_TRUE(next.isMaximized());
    EXPECT_TRUE(next.keptMaximized());
    EXPECT_EQ(next.normalSize(), QSize(640, 420));
}

TEST_F(WindowTest, PreferencesApplyColoursAndFontSize) {
    load('C');
    form_->selectEntries({entry("gone-large.bin")});
    const int before = form_->dataGrid()->rowHeight();
    port_.answerDialog(kPrefDialog, [](tw::ui::DialogData& d) {
        auto* s = dynamic_cast<PrefDialogData&>(d).settings;
        s->NTFSFontSize = 12;
        s->NTFSDeletedColor = 0x800000;  // navy, red in the low byte
        return true;
    });
    form_->PreferencesClick();
    EXPECT_EQ(form_->dataGrid()->rowHeight(), std::max(26, before));
    EXPECT_EQ(form_->dataGrid()->font().pointSize(), 12);
    EXPECT_EQ(form_->tree()->font().pointSize(), 12);
    EXPECT_EQ(form_->attrGrid()->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));
    EXPECT_EQ(form_->treeModel()->indexOfEntry(entry("gone-small.txt"), kColName).data(Qt::ForegroundRole).value<QColor>(),
              QColor(0, 0, 128));
    // Cancel changes nothing.
    port_.answerDialog(kPrefDialog, [](tw::ui::DialogData&) { return false; });
    form_->PreferencesClick();
    EXPECT_EQ(form_->settings().NTFSFontSize, 12);
}

TEST_F(WindowTest, TypingInTheTreeFindsANameFromItsStart) {
    load('C');
    form_->HeaderClick(kColSize, false);  // list mode, current cell somewhere else than "Name"
    form_->selectEntries({entry("large.bin")});
    form_->tree()->selectionModel()->setCurrentIndex(form_->treeModel()->indexOfEntry(entry("large.bin"), kColSize),
                                                     QItemSelectionModel::NoUpdate);
    form_->tree()->keyboardSearch("RESID");
    EXPECT_EQ(form_->tree()->currentIndex().siblingAtColumn(kColName).data().toString(), "resident.bin");
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    form_->tree()->keyboardSearch("summ");
    EXPECT_EQ(form_->tree()->currentIndex().siblingAtColumn(kColName).data().toString(), "summary.dat");
}

}  // namespace
}  // namespace tw::ntfs

int main(int argc, char** argv) {
    // Test discovery runs the program without the tests' environment: no display is needed either way.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The off-screen platform's screen is 800 pixels wide; the window is laid out for a desktop's.
    QTemporaryDir screenDir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screenDir.isValid()) {
        const QString config = screenDir.filePath("screen.json");
        QFile f(config);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1600, "height": 1000,)"
                    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            f.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
        }
    }
    QApplication app(argc, argv);
    // Numbers follow the user's locale; the tests' texts are an English locale's whatever the
    // machine's (the locale test sets its own).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

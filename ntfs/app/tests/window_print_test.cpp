// Printing from the window through Qt's printer into a PDF (the attribute print and the cluster
// print), read back with poppler's pdfinfo and pdftotext: the pages and lines are those of the
// dump layout, each line whole and inside the margins; and the attribute text view, the real
// dialog, as a user sees it.
#include "app_test_support.h"

#include "ntfs/app/commands/cluster_range.h"
#include "ntfs/app/commands/text_view.h"
#include "ntfs/app/window/ntfs_form.h"
#include "shared/print/page_printer.h"
#include "shared/testing/pdf_checks.h"
#include "shared/testing/recording_printer.h"
#include "shared/ui/qt_page_printer.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/view_forms.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sstream>

namespace tw::ntfs {
namespace {

using namespace apptest;

std::string ShotDir() {
    std::filesystem::create_directories(NTFS_SCREENSHOT_DIR);
    return NTFS_SCREENSHOT_DIR;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

using testing::Poppler;

// A window over ntfs-main.img as drive C, its questions answered by a script.
struct PrintWindow {
    ui::ScriptedUiPort port;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TNTFSForm> form;

    explicit PrintWindow(ui::UiPort* portOverride = nullptr) {
        const std::string dir = scratch("print-window");
        store = std::make_unique<shared::SettingsStore>(dir + "/settings.ini");
        NtfsFormOptions o;
        o.port = portOverride ? portOverride : &port;
        o.store = store.get();
        o.buildDriveTable = [] {
            platform::DriveTableInput in;
            in.commandLineSources = {fixture("ntfs-main.img")};
            in.scanBlockDevices = false;
            return platform::DriveTable::build(in);
        };
        form = std::make_unique<TNTFSForm>(o);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->LoadDrive('C');
        // The tree takes the selection to the lower panels while it has the focus.
        EXPECT_TRUE(QTest::qWaitFor([this] { return form->isEnabled(); }));
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    std::int32_t entry(const std::string& path) const {
        const MftModel& m = form->mftModel();
        const auto& infos = m.FileInfoList();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (m.Path(infos[i]) + std::string(m.Name(infos[i])) == "C:\\" + path) return std::int32_t(i);
        return -1;
    }
};

// Runs a print command twice: into a recording printer with the PDF printer's page metrics (the
// pages the layout gives) and into the PDF through the Qt printer. The PDF must hold those pages.
void ExpectPdfHoldsThePages(PrintWindow& w, const char* command, const std::function<void()>& answerRange,
                            const std::string& pdf, const std::string& closing) {
    const print::PageMetrics metrics = ui::QtPagePrinter::ToPdf(QString::fromStdString(pdf + ".probe"))->metrics();
    testing::PrintedJob job;
    answerRange();
    w.port.answerDialog(print::kPrinterDialog, [&](ui::DialogData& d) {
        static_cast<print::PrinterDialogData&>(d).printer = std::make_unique<testing::RecordingPrinter>(metrics, job);
        return true;
    });
    w.form->runCommand(command);
    answerRange();
    w.port.answerDialog(print::kPrinterDialog, [&](ui::DialogData& d) {
        static_cast<print::PrinterDialogData&>(d).printer = ui::QtPagePrinter::ToPdf(QString::fromStdString(pdf));
        return true;
    });
    w.form->runCommand(command);
    ASSERT_TRUE(w.port.allAnswered()) << ::testing::PrintToString(w.port.texts());
    EXPECT_EQ(w.port.texts().back(), closing);
    EXPECT_TRUE(w.form->isEnabled());
    ASSERT_TRUE(std::filesystem::exists(pdf));
    ASSERT_GT(job.pages.size(), 1u);

    const std::string info = Poppler("pdfinfo", Quote(pdf));
    EXPECT_NE(info.find("Pages:           " + std::to_string(job.pages.size()) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Tarnwick\n"), std::string::npos) << info;

    // Page by page, every printed line whole (its last characters too) and in its order.
    const std::string text = Poppler("pdftotext", "-layout " + Quote(pdf) + " -");
    std::size_t page = 0;
    for (std::size_t at = 0, next; (next = text.find('\f', at)) != std::string::npos; at = next + 1, ++page) {
        ASSERT_LT(page, job.pages.size());
        std::istringstream in(text.substr(at, next - at));
        std::vector<std::string> got;
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && l.back() == ' ') l.pop_back();
            if (!l.empty()) got.push_back(testing::SqueezeBlanks(l));
        }
        std::vector<std::string> want;
        for (std::string l : job.pages[page]) {
            while (!l.empty() && l.back() == ' ') l.pop_back();
            want.push_back(testing::SqueezeBlanks(l));
        }
        EXPECT_EQ(got, want) << "page " << page + 1;
    }
    EXPECT_EQ(page, job.pages.size());

    // Inside the paper: no word past the right margin or into the bottom margin.
    testing::ExpectWordsInsideMargins(Quote(pdf));
}

TEST(NtfsPrintToPdf, AttributeAndClusterPrintThroughTheQtPrinter) {
    PrintWindow w;
    ASSERT_EQ(w.form->volume().DriveLetter(), 'C');
    const std::string out = scratch("print-pdf");

    // summary.dat: 20000 bytes in five clusters, each cluster a block on pages of its own.
    const std::int32_t e = w.entry("docs\\reports\\2024\\summary.dat");
    ASSERT_GE(e, 0);
    w.form->selectEntries({e});
    ExpectPdfHoldsThePages(w, "AttrPrint1", [] {}, out + "/attribute.pdf", "20000 bytes printed.");
    const std::string first = testing::SqueezeBlanks(Poppler("pdftotext", "-layout -f 1 -l 1 " + Quote(out + "/attribute.pdf") + " -"));
    const tclusterruns runs = w.form->mftModel().DataRunsOf(w.form->mftModel().FileInfoList()[std::size_t(e)].Record);
    EXPECT_EQ(first.rfind("Ofs Cluster " + std::to_string(runs.front().Lcn) + "\n", 0), 0u) << first;
    std::filesystem::copy_file(out + "/attribute.pdf", ShotDir() + "/attribute-print.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    run("pdftoppm -r 60 -png -f 1 -l 1 " + Quote(out + "/attribute.pdf") + " " + Quote(ShotDir() + "/attribute-print-page"));

    // Three clusters of large.bin with a limit of 10000 bytes: 4096, 4096 and 1808 bytes.
    const std::int32_t large = w.entry("large.bin");
    const tclusterruns largeRuns = w.form->mftModel().DataRunsOf(w.form->mftModel().FileInfoList()[std::size_t(large)].Record);
    auto range = [&w, &largeRuns] {
        w.port.answerDialog(kClusterRangeDialog, [&largeRuns](ui::DialogData& d) {
            auto& r = static_cast<ClusterRangeData&>(d);
            EXPECT_EQ(r.caption, "Print: Select Cluster Range");
            r.setFirst(largeRuns.front().Lcn);
            r.setMaxBytes("10000");
            return true;
        });
    };
    ExpectPdfHoldsThePages(w, "ClusterPrint1", range, out + "/clusters.pdf", "10000 bytes printed.");
    // The last page: the third cluster's heading, and its last line that of bytes 0x700-0x70F.
    std::string last = testing::SqueezeBlanks(Poppler("pdftotext", "-layout " + Quote(out + "/clusters.pdf") + " -"));
    last = last.substr(0, last.find_last_not_of("\n\f") + 1);
    last = last.substr(last.rfind('\f') + 1);
    EXPECT_NE(last.find("Ofs Cluster " + std::to_string(largeRuns.front().Lcn + 2) + "\n"), std::string::npos) << last;
    EXPECT_EQ(last.substr(last.rfind('\n') + 1, 5), "0700 ") << last;
    run("pdftoppm -r 60 -png -f 1 -l 1 " + Quote(out + "/clusters.pdf") + " " + Quote(ShotDir() + "/cluster-print-page"));
}

// The attribute text view through the real dialog: caption, text with zero bytes as blanks, the
// status of the caret; a screenshot.
TEST(NtfsTextView, TheViewerShowsTheAttributeAsText) {
    ui::QtUiPort qt;
    PrintWindow w(&qt);
    ASSERT_EQ(w.form->volume().DriveLetter(), 'C');
    const std::int32_t e = w.entry("docs\\reports\\2024\\summary.dat");
    ASSERT_GE(e, 0);
    w.form->tree()->setFocus();
    QApplication::processEvents();
    w.form->selectEntries({e});
    ASSERT_TRUE(w.form->tree()->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    ASSERT_EQ(w.form->panels().SelectedRecord, w.form->mftModel().FileInfoList()[std::size_t(e)].Record);
    QString caption, status;
    int lines = 0;
    bool shown = false;
    std::function<void()> look = [&] {
        QWidget* viewer = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "TTextViewForm" && top->isVisible()) viewer = top;
        if (!viewer) {
            // Anything else that opens instead (a message) fails the test and is closed.
            if (QWidget* other = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unexpected window " << other->windowTitle().toStdString() << ": "
                              << (qobject_cast<QMessageBox*>(other) ? qobject_cast<QMessageBox*>(other)->text().toStdString() : "");
                other->close();
                return;
            }
            QTimer::singleShot(20, look);
            return;
        }
        shown = true;
        auto* form = static_cast<ui::TIntViewForm*>(viewer);
        caption = form->windowTitle();
        lines = form->Editor()->blockCount();
        QTest::keyClick(form->Editor(), Qt::Key_Down);
        QTest::keyClick(form->Editor(), Qt::Key_End);
        status = form->StatusPanel()->text();
        viewer->grab().save(QString::fromStdString(ShotDir() + "/attribute-text-view.png"));
        form->Editor()->setPlainText("");
        form->reject();
    };
    QTimer::singleShot(0, look);
    w.form->runCommand("AttrTextView1");
    ASSERT_TRUE(shown);
    EXPECT_EQ(caption, "Attribute Viewer");
    // The data as text: its line breaks (CR, LF or CR LF) make the lines.
    const std::string data = icat(fixture("ntfs-main.img"),
                                  std::to_string(w.form->mftModel().FileInfoList()[std::size_t(e)].Record));
    ASSERT_EQ(data.size(), 20000u);
    int breaks = 1;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n'))) ++breaks;
    EXPECT_EQ(lines, breaks);
    EXPECT_TRUE(status.startsWith(QString(" Line 2 of %1, Column ").arg(breaks))) << status.toStdString();
}

}  // namespace
}  // namespace tw::ntfs

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

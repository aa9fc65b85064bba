// The window's writing commands keep their erasure record: after the summary the window offers to
// save the record and its certificate, through the same code as the command line; a command the
// user cancelled before anything happened offers nothing.
#include "fat/app/tests/wipe_test_support.h"
#include "fat/app/window/fat_main_window.h"
#include "shared/settings_store.h"
#include "shared/testing/erasure_checks.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/erasure_certificate_qt.h"

#include <QAction>

#include <gtest/gtest.h>

namespace tw::fat {
namespace {

using namespace test;
using ui::MessageResult;

// Drives the main window through a ScriptedUiPort, whose queued answers reply in order to each
// confirmation, offer and save dialog the window shows. open() installs the certificate printer
// and keeps settings in a private config folder. It also gives the window the image as its only
// source, with block-device scanning off, and loads drive C. The first test scripts a whole purge,
// then checks the saved record's fields and the one-page certificate. The second cancels at the
// first question and checks that no offer appears and that the image bytes are unchanged.
class ErasureWindowTest : public ::testing::Test {
protected:
    void open(const std::string& image) {
        ui::InstallCertificatePrinter();
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;
        in.commandLineSources.push_back(image);
        in.scanBlockDevices = false;
        window = std::make_unique<TForm1>(port, *store, in);
        window->show();
        // Loading drive C lists the volume's files, which selectRecord and FindRecord need.
        window->driveBar()->driveAction('C')->trigger();
    }
    ui::ScriptedUiPort port;
    TempDir config;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
};

TEST_F(ErasureWindowTest, APurgeOffersItsRecordAndCertificateAfterTheSummary) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    open(image);
    window->selectRecord(FindRecord(window->volume().Files(), "C:\\DOCS\\?ELME.TXT")->Index);
    const std::string record = dir.path() + "/purge.json", pdf = dir.path() + "/purge.pdf";
    // The offer after the summary is answered three times: choice 0 leads to the record's save
    // dialog, choice 1 leads to the certificate's, and no choice ends it.
    port.answer(MessageResult::Ok, "Erased items selected: 1")
        .answer(MessageResult::Cancel, "Wipe the directory slack of those directories now?")
        .answerOffer(0, "Purge on C: (" + image + "): completed (1 written)")
        .answerSaveFile(record, "Save Erasure Report")
        .answerOffer(1)
        .answerSaveFile(pdf, "Save Certificate of Erasure")
        .answerOffer(std::nullopt);
    window->action("PopupPurge1")->trigger();
    EXPECT_TRUE(port.allAnswered());
    // The last file dialog, the certificate's, defaults to the pdf extension.
    EXPECT_EQ(port.lastFileChoice().defaultExt, "pdf");

    const testing::ReadRecord rec = testing::ReadErasureRecord(record);
    EXPECT_EQ(rec.field("command"), "Purge");
    EXPECT_EQ(rec.field("method"), "purge of deleted entries");
    EXPECT_EQ(rec.field("volume.path"), image);
    EXPECT_EQ(rec.field("exit_status"), "0");
    EXPECT_EQ(rec.field("result"), "completed");
    EXPECT_NE(rec.field("bytes_written"), "0");
    ASSERT_EQ(rec.items.size(), 1u);
    // The only item pairs the outcome "written" with the purged entry's name.
    EXPECT_EQ(rec.items[0], std::make_pair(std::string("written"), std::string("purged: C:\\DOCS\\?ELME.TXT")));
    EXPECT_EQ(rec.summary, std::vector<std::string>{"Erased items purged: 1"});
    testing::ExpectOnePageCertificate(pdf, {"Certificate of Erasure", "Purge", "purge of deleted entries",
                                            "C:\\DOCS\\?ELME.TXT", "Result: completed (exit status 0)", "Signature:"});
}

TEST_F(ErasureWindowTest, ACommandCancelledBeforeAnythingHappenedOffersNothing) {
    TempDir dir;
    const std::string image = CopyImage(Fixture("fat16.img"), dir, "fat16.img");
    open(image);
    const std::string before = ReadFile(image);
    window->selectRecord(FindRecord(window->volume().Files(), "C:\\DOCS\\?ELME.TXT")->Index);
    // Only the first confirmation is scripted, and it is cancelled.
    port.answer(MessageResult::Cancel, "Erased items selected: 1");
    window->action("PopupPurge1")->trigger();
    EXPECT_TRUE(port.allAnswered());
    // Every message shown must be something other than an offer.
    for (const auto& shown : port.shown()) EXPECT_NE(shown.kind, ui::ScriptedUiPort::Kind::Offer) << shown.text;
    // The cancelled purge left every byte of the image as it was.
    EXPECT_TRUE(ReadFile(image) == before);
}

}  // namespace
}  // namespace tw::fat

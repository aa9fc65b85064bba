/*
 * Runs a small command through the UI ports: it checks for an empty selection, asks a question,
 * works under progress and shows a summary. The scripted port is checked for the texts it records
 * in order, for answering from answers scripted in advance, and for throwing UnexpectedQuestion
 * when a question does not fit the script. The console port is checked for answering with a fixed
 * default without reading stdin. Both ports are run through the shared typed-questions contract.
 * Further tests cover the tip helpers' flags, including a settings-store round trip, and the
 * decimal/hex text conversions.
 */
#include "shared/settings_store.h"
#include "shared/ui/hex_convert.h"
#include "shared/ui/user_interface_port.h"
#include "shared/ui/user_tips.h"
#include "shared/ui/tests/typed_questions_contract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace tw::ui;
using tw::shared::FatSettings;
using tw::shared::NtfsSettings;

namespace {

// A command in the shape the modules' commands take: guard, question, work under progress, summary.
int PurgeLikeCommand(UiPort& port, int items) {
    // An empty selection returns before any question is asked, so a port with nothing scripted can
    // still run it, as the last case of FailsLoudlyOnUnexpectedQuestions relies on.
    if (items == 0) {
        port.message("Error", "No file selected", MessageIcon::Error);
        return 0;
    }
    // Declining returns 0 before the main window is disabled or progress begins, so nothing needs
    // undoing on that path.
    if (!port.confirm("Purge " + std::to_string(items) + " items?")) return 0;
    port.setMainWindowEnabled(false);
    port.beginProgress("Purge", "");
    int done = 0;
    // cancelled() is checked before each item, and the CancelStopsTheWorkAfterTheGivenUpdates test
    // expects cancelAfter(2) to stop a 10-item run with done = 2.
    for (int i = 0; i < items && !port.cancelled(); ++i) {
        port.setProgressText("Item " + std::to_string(i));
        port.processEvents();
        ++done;
    }
    port.setMainWindowEnabled(true);
    // The main window is enabled again and progress ended before the summary, so the final message
    // is not shown over a disabled window.
    port.pause(500);
    port.endProgress();
    // cancelled() is asked again after the loop, so the summary gets "\rPurge cancelled" only when
    // the port reports a cancel; a full run of 3 gives "Erased items purged: 3".
    port.information("Erased items purged: " + std::to_string(done) + (port.cancelled() ? "\rPurge cancelled" : ""));
    return done;
}

}  // namespace

// The scripted answer names text that must occur in the question, so the confirmation matches and
// texts() holds two entries: the question, then the summary.
TEST(ScriptedUiPort, RecordsTextsInOrderAndAnswersFromTheScript) {
    ScriptedUiPort port;
    port.answer(MessageResult::Ok, "Purge 3 items?");
    EXPECT_EQ(PurgeLikeCommand(port, 3), 3);
    EXPECT_TRUE(port.allAnswered());
    EXPECT_EQ(port.texts(), (std::vector<std::string>{"Purge 3 items?", "Erased items purged: 3"}));
    EXPECT_EQ(port.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(port.shown()[1].icon, MessageIcon::Information);
    EXPECT_TRUE(port.mainWindowEnabled());
    // The progress log records "begin <title>: <text>", here with an empty text, and its last
    // entry is "end".
    EXPECT_EQ(port.progressLog().front(), "begin Purge: ");
    EXPECT_EQ(port.progressLog().back(), "end");
}

TEST(ScriptedUiPort, CancelStopsTheWorkAfterTheGivenUpdates) {
    ScriptedUiPort port;
    // An answer scripted with no text accepts any confirmation.
    port.answer(MessageResult::Ok);
    port.cancelAfter(2);
    EXPECT_EQ(PurgeLikeCommand(port, 10), 2);
    EXPECT_EQ(port.texts().back(), "Erased items purged: 2\rPurge cancelled");
}

// Each block uses a fresh port, so a throw in one case leaves no script behind for the next.
TEST(ScriptedUiPort, FailsLoudlyOnUnexpectedQuestions) {
    {
        ScriptedUiPort port;  // nothing scripted: the confirmation is a surprise
        EXPECT_THROW(PurgeLikeCommand(port, 1), UnexpectedQuestion);
    }
    {
        ScriptedUiPort port;  // wrong kind of answer
        port.answerSaveFile("/tmp/x");
        EXPECT_THROW(PurgeLikeCommand(port, 1), UnexpectedQuestion);
    }
    {
        ScriptedUiPort port;  // expected text does not occur
        port.answer(MessageResult::Ok, "Wipe");
        EXPECT_THROW(PurgeLikeCommand(port, 1), UnexpectedQuestion);
    }
    {
        ScriptedUiPort port;  // a Yes for an OK/Cancel question
        // Yes is not one of the OkCancel buttons that confirm() shows, so the answer does not fit
        // the question.
        port.answer(MessageResult::Yes);
        EXPECT_THROW(PurgeLikeCommand(port, 1), UnexpectedQuestion);
    }
    ScriptedUiPort port;  // an error box with only OK needs no script
    EXPECT_EQ(PurgeLikeCommand(port, 0), 0);
    EXPECT_EQ(port.texts(), std::vector<std::string>{"No file selected"});
}

TEST(ScriptedUiPort, DialogsAndFileChoicesTakeTheirScriptedAnswers) {
    struct StartCluster : DialogData { long cluster = 0; };
    ScriptedUiPort port;
    // The handler receives the caller's DialogData, casts it to the test's own type, fills it and
    // returns true, which runDialog then returns.
    port.answerDialog("StartCluster", [](DialogData& d) {
        dynamic_cast<StartCluster&>(d).cluster = 1234;
        return true;
    });
    port.answerSaveFile(std::nullopt, "Save");
    StartCluster data;
    EXPECT_TRUE(port.runDialog("StartCluster", data));
    EXPECT_EQ(data.cluster, 1234);
    FileChoice choice;
    choice.title = "Save Cluster";
    choice.filter = "Binary files|*.bin|All files|*.*";
    // A nullopt answer makes chooseSaveFile return no value, while lastFileChoice still keeps the
    // choice as passed in, filter included.
    EXPECT_FALSE(port.chooseSaveFile(choice).has_value());
    EXPECT_EQ(port.lastFileChoice().filter, choice.filter);
    EXPECT_TRUE(port.allAnswered());

    // A dialog scripted under another name does not answer a "StartCluster" dialog.
    port.answerDialog("Other", [](DialogData&) { return true; });
    EXPECT_THROW(port.runDialog("StartCluster", data), UnexpectedQuestion);
}

TEST(ConsoleUiPort, AnswersWithItsDefaultWithoutReadingStdin) {
    // stdin at end of file: a port that read it would see nothing, one that blocked would hang.
    std::FILE* devnull = std::freopen("/dev/null", "r", stdin);
    ASSERT_NE(devnull, nullptr);
    // A port built with false answers Cancel or No, gives no save path and does not show a tip.
    ConsoleUiPort no(false, true);
    EXPECT_EQ(no.message("Confirm", "Overwrite?", MessageIcon::Question, MessageButtons::OkCancel), MessageResult::Cancel);
    EXPECT_EQ(no.message("Confirm", "Overwrite?", MessageIcon::Question, MessageButtons::YesNo), MessageResult::No);
    EXPECT_FALSE(no.chooseSaveFile({}).has_value());
    EXPECT_FALSE(no.showTip("tip"));
    // With true, the answer is Yes even among YesNoCancel, and the save path is only the one given
    // by setSavePath.
    ConsoleUiPort yes(true, true);
    EXPECT_EQ(yes.message("Confirm", "Overwrite?", MessageIcon::Question, MessageButtons::YesNoCancel), MessageResult::Yes);
    yes.setSavePath("/tmp/out.bin");
    EXPECT_EQ(yes.chooseSaveFile({}).value(), "/tmp/out.bin");
    struct D : DialogData { int v = 0; } d;
    // A dialog without a handler returns false even on the yes port; once a handler is set, its
    // result and its writes come back.
    EXPECT_FALSE(yes.runDialog("StartCluster", d));
    yes.setDialogHandler("StartCluster", [](DialogData& x) { static_cast<D&>(x).v = 7; return true; });
    EXPECT_TRUE(yes.runDialog("StartCluster", d));
    EXPECT_EQ(d.v, 7);
}

TEST(ScriptedUiPort, KeepsTheTypedQuestionsContract) {
    test::CheckTypedQuestions({[](bool ok) {
                                   auto port = std::make_unique<ScriptedUiPort>();
                                   port->answer(ok ? MessageResult::Ok : MessageResult::Cancel);
                                   return port;
                               },
                               [](UiPort& port) { return static_cast<ScriptedUiPort&>(port).texts().back(); }});
}

TEST(ConsoleUiPort, KeepsTheTypedQuestionsContract) {
    // The console says what it answered on standard error.
    test::CheckTypedQuestions({[](bool ok) {
                                   ::testing::internal::CaptureStderr();
                                   // Stderr capture starts in make and ends in lastShown, which
                                   // the contract calls once per port, so each read sees only that
                                   // port's output.
                                   return std::make_unique<ConsoleUiPort>(ok);
                               },
                               [](UiPort&) { return ::testing::internal::GetCapturedStderr(); }});
}

TEST(UserTips, ShownBySettingAndDontShowAgainStoresTheOppositeSenses) {
    // FAT keeps "disable" flags, NTFS "show" flags.
    {
        ScriptedUiPort port;
        // A true tip answer marks the tip not to be shown again: for FAT this sets the "disable"
        // flag, and a tip so disabled returns false without being shown.
        port.answerTip(true);
        FatSettings s;
        EXPECT_TRUE(ShowFatTip(port, s, FatTip::ClusterWipe));
        EXPECT_TRUE(s.DisableClusterWipeTip);
        EXPECT_FALSE(s.DisableUneraseTip);
        EXPECT_EQ(port.texts().at(0), FatTipText(FatTip::ClusterWipe));
        EXPECT_FALSE(ShowFatTip(port, s, FatTip::ClusterWipe)) << "a disabled tip is not shown again";
        EXPECT_EQ(port.shown().size(), 1u);
    }
    {
        ScriptedUiPort port;
        port.answerTip(false);
        FatSettings s;
        EXPECT_TRUE(ShowFatTip(port, s, FatTip::Undelete));
        EXPECT_FALSE(s.DisableUneraseTip);
    }
    {
        ScriptedUiPort port;
        // Answers are used in order: FreeWipe gets true and its show flag goes false, AttrWipe
        // gets false and its flag stays true, and the third call is not shown, so it uses no
        // answer.
        port.answerTip(true).answerTip(false);
        NtfsSettings s;
        EXPECT_TRUE(ShowNtfsTip(port, s, NtfsTip::FreeWipe));
        EXPECT_FALSE(s.NTFSFreeWipeTip);
        EXPECT_TRUE(ShowNtfsTip(port, s, NtfsTip::AttrWipe));
        EXPECT_TRUE(s.NTFSAttrWipeTip);
        EXPECT_FALSE(ShowNtfsTip(port, s, NtfsTip::FreeWipe));
        EXPECT_TRUE(port.allAnswered());
    }
    // The flags written reach the settings store under the modules' value names.
    const auto dir = std::filesystem::temp_directory_path() / ("tw_tips_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "t.ini").string();
    {
        tw::shared::SettingsStore store(ini);
        ScriptedUiPort port;
        port.answerTip(true).answerTip(true);
        FatSettings fat = tw::shared::ReadFatSettings(store);
        NtfsSettings ntfs = tw::shared::ReadNtfsSettings(store, 8);
        ShowFatTip(port, fat, FatTip::FreeSpaceWipe);
        ShowNtfsTip(port, ntfs, NtfsTip::Undelete);
        tw::shared::WriteFatSettings(store, fat, "/usr/bin/tarnwick-fat");
        tw::shared::WriteNtfsSettings(store, ntfs, "/usr/bin/tarnwick-ntfs");
        store.save();
    }
    // A fresh store reads the saved file, and each default is the opposite of the expected value,
    // so a value that was never written fails the check.
    tw::shared::SettingsStore again(ini);
    EXPECT_TRUE(again.ReadBool("Tarnwick 5", "DisableFreeSpaceWipeTip", false));
    EXPECT_FALSE(again.ReadBool("Tarnwick 5", "NTFSUndeleteTip", true));
    std::filesystem::remove_all(dir);
}

TEST(HexConvert, DecimalAndHexadecimal) {
    // Hex output is padded to an even number of digits ("0" gives "00", "256" gives "0100"), and
    // -1 comes out as its 64-bit two's complement.
    const std::pair<const char*, const char*> toHex[] = {
        {"255", "FF"}, {"4096", "1000"}, {"0", "00"}, {"1", "01"}, {"256", "0100"},
        {"-1", "FFFFFFFFFFFFFFFF"}, {"9223372036854775807", "7FFFFFFFFFFFFFFF"},
        {"12a", "error"}, {"", "error"}, {"99999999999999999999", "error"},
    };
    for (const auto& [dec, hex] : toHex) EXPECT_EQ(DecimalToHexText(dec), hex) << dec;
    // Hex input is read in either case, and 17 digits overflow 64 bits, which gives "error".
    const std::pair<const char*, const char*> toDec[] = {
        {"FF", "255"}, {"ff", "255"}, {"FFFFFFFFFFFFFFFF", "-1"}, {"00", "0"}, {"G1", "error"},
        {"", "error"}, {"10000000000000000", "error"},
    };
    for (const auto& [hex, dec] : toDec) EXPECT_EQ(HexToDecimalText(hex), dec) << hex;
}

// Headless tests of the shared dialogs (QT_QPA_PLATFORM=offscreen). Each dialog is opened, filled
// through its controls, confirmed, and its result checked; screenshots go to
// $TARNWICK_SCREENSHOT_DIR (default /tmp/tarnwick-ui-shots) for a person to look at.
#include "shared/settings_store.h"
#include "shared/ui/drive_bar.h"
#include "shared/ui/qt_page_printer.h"
#include "shared/ui/filter_form.h"
#include "shared/ui/pref_form.h"
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/tests/small_dialog_checks.h"
#include "shared/ui/tests/typed_questions_contract.h"
#include "shared/ui/tip_form.h"
#include "shared/ui/user_interface_port.h"
#include "shared/ui/user_tips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tw::ui;
using namespace tw::filter;
namespace fs = std::filesystem;

namespace {

// Reads the screenshot folder from the environment, where an empty value counts as unset and falls
// back to the default. The folder is made on every call, and mkpath succeeds if it already exists,
// so a folder removed during a run comes back at the next shot.
QString ShotDir() {
    const char* env = std::getenv("TARNWICK_SCREENSHOT_DIR");
    QString dir = env && *env ? QString::fromUtf8(env) : QStringLiteral("/tmp/tarnwick-ui-shots");
    QDir().mkpath(dir);
    return dir;
}

// Shows the widget before grabbing it, and lets pending events run so its layout and painting are
// done. A failed save is reported under the shot's name but does not stop the test. The widget
// stays shown afterwards.
void Shot(QWidget* w, const char* name) {
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(ShotDir() + "/" + name + ".png")) << name;
}

// A settings file of its own per test.
class TempStore {
public:
    // The path joins the process id with a counter shared by every store in the process, so two
    // test processes, or two stores in one test, never share a settings file. create_directories
    // throws if the folder cannot be made.
    TempStore() {
        dir_ = fs::temp_directory_path() / ("tw_ui_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(dir_);
    }
    // Removes the whole folder, including anything a test put beside the settings file, such as
    // the drive bar test's images and block-device tree.
    ~TempStore() { fs::remove_all(dir_); }
    // Only builds the path. Whether and when the file is created is left to the settings store
    // that opens it.
    std::string ini() const { return (dir_ / "settings.ini").string(); }

private:
    // Never reset during a run, so each TempStore gets a number no earlier one used. It is a plain
    // int, because the tests run on one thread.
    static inline int counter_ = 0;
    fs::path dir_;
};

// Adapts a lambda over a concrete DialogData type to the scripted port's dialog answer. The
// reference dynamic_cast throws std::bad_cast if the form hands over another data type, so a wrong
// pairing fails loudly. `ok` is what the dialog returns: true confirms, and false acts as Cancel,
// which leaves the field unchanged.
template <class Data>
std::function<bool(DialogData&)> Fill(std::function<void(Data&)> f, bool ok = true) {
    return [f, ok](DialogData& d) {
        f(dynamic_cast<Data&>(d));
        return ok;
    };
}

// Runs `act` on the next modal widget that opens (a message box or dialog started by exec()).
void OnNextModal(std::function<void(QWidget*)> act) {
    // The zero timer fires once an event loop runs, which is the exec() of the modal about to
    // open. So the caller arms this before making the call that opens the dialog.
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            // No modal yet: polls again every 10 ms, with no limit on the number of tries.
            QTimer::singleShot(10, [act] { OnNextModal(act); });
            return;
        }
        // Runs inside the modal's own event loop, so accepting or clicking a button here ends the
        // exec() that the test is blocked in.
        act(w);
    });
}

}  // namespace

// Answers are queued on the scripted port and taken in order, one for each editor opened. Every
// prompt and message is recorded for the check of port.texts() further down.
TEST(TFilterForm, FatFieldsEditorsMessagesAndActiveFilter) {
    TempStore tmp;
    tw::shared::SettingsStore store(tmp.ini());
    ScriptedUiPort port;
    TFilterForm form(FilterModule::Fat, port, store);
    EXPECT_EQ(form.windowTitle(), "File List Filter");
    EXPECT_EQ(form.fieldButton(kFirstRecord)->text(), "First Record:");
    EXPECT_EQ(form.fieldButton(kDosAlias)->text(), "DOS Alias:");

    port.answerInput("*Windows*", "Path (example: *windows*)");
    form.openEditor(kPath);
    // "a|b" is refused with an "Illegal character" message, and the field keeps the previous
    // "*Windows*".
    port.answerInput("a|b");
    form.openEditor(kPath);
    EXPECT_EQ(form.valueText(kPath), "*Windows*") << "a value with | leaves the field unchanged";
    // "*.*" is stored as an empty name field, so it shows the same as no filter.
    port.answerInput("*.*", "Name (*.jpg)");
    form.openEditor(kName);
    EXPECT_EQ(form.valueText(kName), "");
    port.answerInput("*.jpg");
    form.openEditor(kName);
    port.answerDialog(kFilterTypeDialog, Fill<FilterValueData>([](auto& d) {
        EXPECT_EQ(d.value, "");
        d.value = "File";
    }));
    form.openEditor(kType);
    // A low bound above the high bound is kept, with only a warning. The next editor therefore
    // opens on "100" and "50".
    port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
        EXPECT_EQ(d.caption, "File Size Filter");
        EXPECT_EQ(d.lowPrompt, "Smallest file size (bytes)");
        EXPECT_EQ(d.highPrompt, "Largest file size (bytes)");
        EXPECT_EQ(d.low, "0");
        EXPECT_EQ(d.high, "4294967295");
        d.low = "100";
        d.high = "50";
    }));
    form.openEditor(kSize);
    port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
        EXPECT_EQ(d.low, "100") << "the editor starts with the current bounds";
        // A bound that is not an integer is refused with an error, and the field keeps "100  to
        // 50" from before.
        d.low = "abc";
    }));
    form.openEditor(kSize);
    EXPECT_EQ(form.valueText(kSize), "100  to  50");
    port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
        EXPECT_EQ(d.caption, "Date Accessed Filter");
        EXPECT_EQ(d.lowPrompt, "Earliest date (yyyy-mm-dd)");
        EXPECT_EQ(d.dateFormat, "yyyy-mm-dd");
        EXPECT_EQ(d.low, "0000-00-00");
        EXPECT_EQ(d.high, "9999-99-99");
        d.low = "2020-01-01";
    }));
    form.openEditor(kAccessed);
    port.answerDialog(kFilterAttrDialog, Fill<FilterValueData>([](auto& d) { d.value = "+d -h "; }));
    form.openEditor(kAttributes);
    // Clearing the first-cluster range brings it back to its full span, which is why cluster.high
    // is the top value checked below.
    port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
        EXPECT_EQ(d.caption, "1st Cluster Filter");
        d.cleared = true;
    }));
    form.openEditor(kFirstCluster);
    // "*" for the alias, like "*.*" for the name, leaves the alias mask empty.
    port.answerInput("*", "DOS Alias (*.JPG)");
    form.openEditor(kDosAlias);
    EXPECT_TRUE(port.allAnswered());

    // Index by index: 7 is the reversed-range warning and 9 is the non-integer error, which is why
    // those two icons are checked below.
    EXPECT_EQ(port.texts(), (std::vector<std::string>{
        "Path (example: *windows*)", "Path (example: *windows*)", "Illegal character: |", "Name (*.jpg)",
        "Name (*.jpg)", kFilterTypeDialog, kFilterDoubleDialog, "Impossible number range set",
        kFilterDoubleDialog, "\"abc\" is not a valid integer", kFilterDoubleDialog, kFilterAttrDialog,
        kFilterDoubleDialog, "DOS Alias (*.JPG)"}));
    EXPECT_EQ(port.shown()[7].icon, MessageIcon::Warning);
    EXPECT_EQ(port.shown()[9].icon, MessageIcon::Error);

    // The shot is taken while the dialog still shows every edited field.
    Shot(&form, "filter_form_fat");
    form.OkBtnClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const ActiveFilter& f = form.activeFilter();
    // The path filter holds the text without its stars and in lower case, and records mode 3 for
    // this starred pattern.
    EXPECT_EQ(f.path, "windows");
    EXPECT_EQ(f.pathMode, 3);
    EXPECT_EQ(f.nameMask, "*.jpg");
    EXPECT_EQ(f.type, "File");
    // The reversed size range reaches the active filter exactly as it was entered.
    EXPECT_EQ(f.size.low, 100);
    EXPECT_EQ(f.size.high, 50);
    EXPECT_EQ(f.accessed.low, "2020-01-01");
    EXPECT_EQ(f.attrText, "+d -h ");
    EXPECT_EQ(f.cluster.high, 4294967295LL);
    EXPECT_EQ(f.aliasMask, "");

    // A saved line edited by hand can hold a bound that is no number: OK reports it, the dialog
    // stays open and the filter in force stays as it was; so does Cancel.
    FilterValues bad = form.values();
    bad[kNumRecords] = "1  to  x";
    form.setValues(bad);
    form.setResult(QDialog::Rejected);
    form.OkBtnClick();
    EXPECT_EQ(port.texts().back(), "\"x\" is not a valid integer");
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // The values are emptied before Cancel to show that reject() does not apply the form's values
    // to the filter in force.
    form.setValues(FilterValues{});
    form.reject();
    EXPECT_EQ(form.activeFilter().path, "windows");
}

// The form lives in an inner scope so its destructor writes the saved list before the file is read
// again below.
TEST(TFilterForm, SavedFiltersSaveChooseOverwriteDeleteAndStore) {
    TempStore tmp;
    {
        tw::shared::SettingsStore store(tmp.ini());
        ScriptedUiPort port;
        TFilterForm form(FilterModule::Ntfs, port, store);
        EXPECT_EQ(form.fieldButton(kAttrCount)->text(), "Attributes:");
        EXPECT_EQ(form.filterBox()->count(), 1);  // only "<none>"

        port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
            EXPECT_EQ(d.caption, "File Attributes");
            EXPECT_EQ(d.lowPrompt, "Minimum number of attributes");
            EXPECT_EQ(d.low, "0");
            EXPECT_EQ(d.high, "999999999");
            d.low = "2";
            d.high = "7";
        }));
        form.openEditor(kAttrCount);
        port.answerDialog(kFilterFlagsDialog, Fill<FilterValueData>([](auto& d) { d.value = "onmask=0001 offmask=0004"; }));
        form.openEditor(kFlags);
        port.answerDialog(kFilterNSDialog, Fill<FilterValueData>([](auto& d) { d.value = "-2 "; }));
        form.openEditor(kNamespace);
        port.answerDialog(kFilterDoubleDialog, Fill<FilterRangeData>([](auto& d) {
            EXPECT_EQ(d.caption, "Date Created Filter");
            EXPECT_EQ(d.lowPrompt, "Earliest date (yyyy-mm-dd  hh:mm:ss.ss)");
            EXPECT_EQ(d.low, "") << "NTFS dates have no lower limit";
            EXPECT_EQ(d.high, "9999-99-99  99:99:99.99");
        }, false));
        form.openEditor(kCreated);  // cancelled: unchanged
        EXPECT_EQ(form.valueText(kCreated), "");

        // Empty and "<none>" descriptions ask again.
        port.answerInput("").answerInput("<none>").answerInput("Big records");
        form.SaveBtnClick();
        EXPECT_EQ(form.filterBox()->currentText(), "Big records");
        EXPECT_EQ(form.valueText(kAttrCount), "2  to  7");

        // Same description: overwrite question; Cancel keeps the old line.
        port.answerDialog(kFilterNSDialog, Fill<FilterValueData>([](auto& d) { d.value = ""; }));
        form.openEditor(kNamespace);
        EXPECT_EQ(form.filterBox()->currentIndex(), 0) << "editing clears the saved-filter choice";
        // Cancel on the overwrite question leaves "Big records" with the namespace "-2 " that it
        // had when it was first saved.
        port.answerInput("Big records").answer(MessageResult::Cancel, "\"Big records\" filter already exists. Overwrite it?");
        form.SaveBtnClick();
        // Differing only in letter case: a new line.
        port.answerInput("big records");
        form.SaveBtnClick();
        EXPECT_EQ(form.savedFilters().lines().size(), 2u);

        // New empties every field, so the values checked next can only come from the saved line.
        form.NewBtnClick();
        EXPECT_EQ(form.valueText(kAttrCount), "");
        form.chooseSaved(form.filterBox()->findText("Big records"));
        EXPECT_EQ(form.valueText(kAttrCount), "2  to  7") << "a saved attribute-count range is restored";
        // "-2 " comes back because the overwrite was cancelled, even though the field had been
        // emptied since.
        EXPECT_EQ(form.valueText(kNamespace), "-2 ");
        EXPECT_EQ(form.valueText(kFlags), "onmask=0001 offmask=0004");

        port.answer(MessageResult::Ok, "Delete filter \"Big records\"?");
        form.DeleteBtnClick();
        EXPECT_EQ(form.savedFilters().lines().size(), 1u);
        EXPECT_EQ(form.filterBox()->currentIndex(), 0);
        EXPECT_EQ(form.valueText(kAttrCount), "");
        EXPECT_TRUE(port.allAnswered());
        Shot(&form, "filter_form_ntfs");
    }  // the form stores its list when destroyed
    tw::shared::SettingsStore store(tmp.ini());
    // A fresh store on the same file sees what the form's destructor wrote. One line is left, and
    // it is the lowercase filter, because "Big records" was deleted.
    EXPECT_EQ(store.ReadInteger("Tarnwick 5\\NTFSFilters", "FilterCount", -1), 1);
    EXPECT_EQ(FilterDescription(store.ReadString("Tarnwick 5\\NTFSFilters", "Filter0")), "big records");
}

// Here the form is shown and made active, so that key events go to the focused button.
TEST(TFilterForm, FieldButtonsOpenTheirEditorOnSpaceEnterAndClick) {
    TempStore tmp;
    tw::shared::SettingsStore store(tmp.ini());
    ScriptedUiPort port;
    TFilterForm form(FilterModule::Fat, port, store);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.okButton()) << "OK has the focus when shown";
    port.answerInput("x1").answerInput("x2").answerInput("x3");
    FilterFieldButton* b = form.fieldButton(kPath);
    // Space, Return and a click each open the path editor once, taking x1, x2 and x3 in turn.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(form.valueText(kPath), "x1");
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(form.valueText(kPath), "x2");
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(form.valueText(kPath), "x3");
    // The mouse click gave the button the focus, and the focused field button shows its caption in
    // bold.
    EXPECT_TRUE(b->font().bold()) << "the focused field button shows a bold caption";
}

TEST(FilterEditors, EachDialogFilledAndConfirmed) {
    {
        FilterValueData d;
        d.value = "Deleted";
        // "Deleted" selects choice 1. Choosing choice 2 writes an empty value on accept.
        TFilterStatusForm form(d);
        EXPECT_EQ(form.windowTitle(), "Status Filter");
        EXPECT_TRUE(form.choice(1)->isChecked());
        form.choice(2)->setChecked(true);
        form.accept();
        EXPECT_EQ(d.value, "");
    }
    {
        FilterValueData d;
        // With an empty value, choice 2 is checked. Choosing choice 1 writes "Directory".
        TFilterTypeForm form(d);
        EXPECT_TRUE(form.choice(2)->isChecked()) << "empty presets Both";
        form.choice(1)->setChecked(true);
        form.accept();
        EXPECT_EQ(d.value, "Directory");
    }
    {
        FilterRangeData d;
        d.caption = "Date Modified Filter";
        d.dateFormat = "yyyy-mm-dd  hh:mm:ss";
        d.lowPrompt = "Earliest date (yyyy-mm-dd  hh:mm:ss)";
        d.highPrompt = "Latest date (yyyy-mm-dd  hh:mm:ss)";
        d.low = "0000-00-00  00:00:00";
        d.high = "9999-99-99  99:99:99";
        // When the date form is shown, the low edit has the focus. Each edit fills the places that
        // were not typed: with 0 in the low edit and with 9 in the high edit.
        TFilterDoubleForm form(d);
        form.show();
        EXPECT_EQ(form.focusWidget(), form.lowEdit());
        form.lowEdit()->clear();
        QTest::keyClicks(form.lowEdit(), "2021");  // the rest of the places fill with 0
        form.highEdit()->clear();
        QTest::keyClicks(form.highEdit(), "20220315");  // and with 9 in the high edit
        Shot(&form, "filter_double_date");
        form.accept();
        EXPECT_EQ(d.low, "2021-00-00  00:00:00");
        EXPECT_EQ(d.high, "2022-03-15  99:99:99");
        EXPECT_FALSE(d.cleared);
    }
    {
        FilterRangeData d;
        d.low = "1";
        d.high = "2";
        TFilterDoubleForm form(d);
        // Clear sets `cleared` and accepts the dialog in one step, so no OK click is needed.
        form.clearButton()->click();
        EXPECT_TRUE(d.cleared);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    {
        FilterValueData d;
        d.value = "+a -r ";
        // "+a -r " sets row 0 to On and row 5 to Off, and leaves row 1 at Both. After the three
        // changes, the value lists row 1 as +d and rows 4 and 5 as -h and -r.
        TFilterAttrForm form(d);
        EXPECT_EQ(form.windowTitle(), "Attributes Filter");
        EXPECT_EQ(form.state(0), TriState::On);
        EXPECT_EQ(form.state(5), TriState::Off);
        EXPECT_EQ(form.state(1), TriState::Both);
        form.setState(1, TriState::On);
        form.setState(4, TriState::Off);
        form.setState(0, TriState::Both);
        Shot(&form, "filter_attr");
        form.accept();
        EXPECT_EQ(d.value, "+d -h -r ");
    }
    {
        FilterValueData d;
        d.value = "onmask=0020 offmask=4000";
        // The two masks are four hex digits each. Row 3 is On from 0020, and row 12 is Off from
        // 4000. After the edits, only row 0 is on and row 2 off, giving 0001 and 0004.
        TFilterFlagsForm form(d);
        EXPECT_EQ(form.rowCount(), 13);
        EXPECT_EQ(form.state(3), TriState::On);    // Archive 0020
        EXPECT_EQ(form.state(12), TriState::Off);  // Encrypted 4000
        form.setState(3, TriState::Both);
        form.setState(12, TriState::Both);
        form.setState(0, TriState::On);
        form.setState(2, TriState::Off);
        Shot(&form, "filter_flags");
        form.accept();
        EXPECT_EQ(d.value, "onmask=0001 offmask=0004");
        // A second form on the value just written: Clear empties it and accepts.
        TFilterFlagsForm again(d);
        again.ClearBtnClick();
        EXPECT_EQ(d.value, "");
        EXPECT_EQ(again.result(), QDialog::Accepted);
    }
    {
        FilterValueData d;
        d.value = "-1 -none ";
        // The value lists the boxes that are left unchecked. From "-1 -none ", box 0 is checked
        // while boxes 1 and 4 are not. After the edits, boxes 0 and 1 are unchecked, which gives
        // "-0 -1 ".
        TFilterNSForm form(d);
        // A doubled ampersand in a Qt caption shows as a single "&".
        EXPECT_EQ(form.box(3)->text(), "Win32 && DOS (3)");
        EXPECT_TRUE(form.box(0)->isChecked());
        EXPECT_FALSE(form.box(1)->isChecked());
        EXPECT_FALSE(form.box(4)->isChecked());
        form.box(4)->setChecked(true);
        form.box(0)->setChecked(false);
        Shot(&form, "filter_namespace");
        form.accept();
        EXPECT_EQ(d.value, "-0 -1 ");
    }
}

// Real dialogs run through exec() here, so every answer is armed with OnNextModal before the call
// that blocks.
TEST(QtUiPort, RealEditorsAndMessageBoxesThroughThePort) {
    TempStore tmp;
    tw::shared::SettingsStore store(tmp.ini());
    QtUiPort port;
    TFilterForm form(FilterModule::Fat, port, store);
    form.show();

    OnNextModal([](QWidget* w) {
        auto* type = qobject_cast<TFilterTypeForm*>(w);
        ASSERT_NE(type, nullptr);
        type->choice(0)->setChecked(true);
        type->accept();
    });
    form.openEditor(kType);
    EXPECT_EQ(form.valueText(kType), "File");

    QString title, text;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    // The port turns each "\r" of the message into "\n", as the text check below shows.
    EXPECT_EQ(port.message("Confirm", "Wipe the drive?\r\rThis cannot be undone.", MessageIcon::Question,
                           MessageButtons::OkCancel),
              MessageResult::Cancel);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, "Wipe the drive?\n\nThis cannot be undone.");

    // Each description|pattern pair becomes "description (patterns)". The ";" between patterns
    // becomes a space, "*.*" becomes "*", and the pairs are joined with ";;".
    EXPECT_EQ(QtUiPort::QtFilter("Text files|*.txt|Images|*.jpg;*.png|All files|*.*"),
              "Text files (*.txt);;Images (*.jpg *.png);;All files (*)");
}

// A real message box answers each typed question: the button pressed is the answer.
TEST(QtUiPort, KeepsTheTypedQuestionsContract) {
    // Shared between the port factory and the reader, so the text taken from the box can be read
    // after the port that showed it is gone.
    auto shown = std::make_shared<QString>();
    tw::ui::test::CheckTypedQuestions({[shown](bool ok) {
                                           OnNextModal([shown, ok](QWidget* w) {
                                               auto* box = qobject_cast<QMessageBox*>(w);
                                               ASSERT_NE(box, nullptr);
                                               *shown = box->text();
                                               box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
                                           });
                                           return std::make_unique<QtUiPort>();
                                       },
                                       [shown](tw::ui::UiPort&) { return shown->toStdString(); }});
}

// The form taken from the port is the same one after a new beginProgress, so `f` stays usable
// until the end.
TEST(QtUiPort, ProgressWindowCancelsWhileTheMainWindowIsDisabled) {
    QMainWindow main;
    main.show();
    QtUiPort port(&main);
    port.setMainWindowEnabled(false);
    port.beginProgress("Directory Tree", "Loading Directory Tree For Drive C:");
    port.setProgressValue("Files:", "12");
    port.setProgressValue("Directories:", "3");
    port.setProgressValue("Files:", "13");
    TProcessForm* f = port.processForm();
    EXPECT_EQ(f->windowTitle(), "Directory Tree");
    EXPECT_EQ(f->processPanel()->text(), "Loading Directory Tree For Drive C:");
    Shot(f, "process_form");
    EXPECT_FALSE(main.isEnabled());
    // The main window is disabled while the progress window's Cancel still takes clicks.
    EXPECT_TRUE(f->cancelButton()->isEnabled()) << "the progress window stays usable over the disabled window";
    EXPECT_FALSE(port.cancelled());
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);
    // Lets the click's events be handled before the flag is read.
    port.processEvents();
    EXPECT_TRUE(port.cancelled());
    port.setMainWindowEnabled(true);
    port.endProgress();
    EXPECT_FALSE(f->isVisible());
    // Reusing the form resets the cancel flag and sets the new title.
    port.beginProgress("Purge", "");
    EXPECT_FALSE(port.cancelled()) << "a new progress clears the flag";
    EXPECT_EQ(f->windowTitle(), "Purge");
    port.endProgress();
}

// Every kind of question asked while a progress window is up (the main window disabled under
// it) comes up above the progress window, active, enabled, and answers a mouse click.
TEST(QtUiPort, QuestionsDuringProgressAreAboveItAndAnswerable) {
    // Each case opens its question under a fresh progress window, with the main window disabled.
    QMainWindow main;
    main.resize(600, 400);
    main.show();
    QtUiPort port(&main);
    // A named dialog is a function that runs a modal and returns whether it was accepted. This one
    // has a single OK button.
    port.registerDialog("Pick", [](QWidget* parent, DialogData&) {
        QDialog d(parent);
        d.setWindowTitle("Select Starting Cluster");
        auto* layout = new QVBoxLayout(&d);
        auto* ok = new QPushButton("Ok", &d);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
        return d.exec() == QDialog::Accepted;
    });
    struct Case {
        const char* name;
        std::function<bool()> ask;           // true when the mouse click's answer came back
        std::function<QAbstractButton*(QWidget*)> answerButton;
    };
    const Case cases[] = {
        {"overwrite question",
         [&] {
             return port.message("Confirm", "/tmp/x already exists. Overwrite it?", MessageIcon::Question,
                                 MessageButtons::YesNoCancel) == MessageResult::Yes;
         },
         [](QWidget* w) { return qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes); }},
        {"error box",
         [&] {
             port.error("Error writing to /tmp/x");
             return true;
         },
         [](QWidget* w) { return qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok); }},
        {"named dialog", [&] {
             DialogData none;
             return port.runDialog("Pick", none);
         },
         [](QWidget* w) { return w->findChild<QPushButton*>(); }},
        {"user tip", [&] { return !port.showTip("A tip"); },
         [](QWidget* w) { return static_cast<QAbstractButton*>(qobject_cast<TUTipForm*>(w)->okButton()); }},
    };
    for (const Case& c : cases) {
        port.setMainWindowEnabled(false);
        port.beginProgress("File Undelete", "Files selected: 3");
        TProcessForm* progress = port.processForm();
        bool checked = false;
        // All checks run inside the question's own event loop, while c.ask() is still blocked.
        OnNextModal([&](QWidget* w) {
            checked = true;
            EXPECT_TRUE(w->isEnabled()) << c.name;
            // The focus arrives a moment after the dialog shows; the check below tells whether it did.
            (void)QTest::qWaitFor([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 2000);
            EXPECT_EQ(QApplication::activeWindow(), w) << c.name;
            ASSERT_NE(w->windowHandle(), nullptr) << c.name;
            EXPECT_EQ(w->windowHandle()->transientParent(), progress->windowHandle())
                << c.name << ": kept above the progress window by the window manager";
            EXPECT_FALSE(progress->windowFlags() & Qt::WindowStaysOnTopHint)
                << c.name << ": a progress window on top of every window would cover the question";
            QAbstractButton* button = c.answerButton(w);
            ASSERT_NE(button, nullptr) << c.name;
            QTest::mouseClick(button, Qt::LeftButton);
            // A question that ignored the click would block the test: close it, which answers No.
            QTimer::singleShot(200, w, [w] {
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
            });
        });
        // Returns only after the question is closed, by the click or by the fallback reject.
        EXPECT_TRUE(c.ask()) << c.name << ": the mouse click answered the question";
        EXPECT_TRUE(checked) << c.name;
        // The progress window outlives each question, so the next ask still has it above the
        // disabled main window.
        EXPECT_TRUE(progress->isVisible()) << c.name;
        port.setMainWindowEnabled(true);
        port.endProgress();
    }
}

TEST(TUTipForm, DontShowAgainBox) {
    TUTipForm form;
    form.setTipText(QString::fromUtf8(FatTipText(FatTip::Undelete)));
    EXPECT_EQ(form.windowTitle(), "User Tip");
    EXPECT_EQ(form.dontShowBox()->text(), "Don't show this tip again");
    EXPECT_EQ(form.memo()->toPlainText().toStdString(), FatTipText(FatTip::Undelete));
    form.show();
    // When the tip form is shown, its OK button has the focus.
    EXPECT_EQ(form.focusWidget(), form.okButton());
    form.dontShowBox()->setChecked(true);
    Shot(&form, "user_tip");
    form.okButton()->click();
    EXPECT_TRUE(form.dontShowAgain());
    // Setting new tip text is what clears the box, as the message on this check says.
    form.setTipText("again");
    EXPECT_FALSE(form.dontShowAgain()) << "the box is cleared before each showing";
}

// DisableClusterWipeTip is set before the form opens, so tip box 1 starts unchecked while box 0
// starts checked.
TEST(TPrefForm, FatPreferencesStoreTheEditedSettings) {
    tw::shared::FatSettings s;
    s.DisableClusterWipeTip = true;
    TFatPrefForm form(s);
    EXPECT_EQ(form.windowTitle(), "Preferences");
    EXPECT_EQ(form.erasedColor()->count(), 16);
    EXPECT_EQ(form.erasedColor()->currentText(), "Red");     // default 9
    EXPECT_EQ(form.slackColor()->currentText(), "Silver");   // default 8
    EXPECT_EQ(form.fontSize()->minimum(), 6);
    EXPECT_EQ(form.fontSize()->maximum(), 12);
    EXPECT_TRUE(form.tipBox(0)->isChecked());
    EXPECT_FALSE(form.tipBox(1)->isChecked());
    EXPECT_TRUE(form.fatSelection(0)->isChecked());
    Shot(&form, "preferences_fat");
    // Index 12 of the 16 colours, and index 0 for slack, are stored as the numbers themselves.
    form.erasedColor()->setCurrentIndex(12);
    form.slackColor()->setCurrentIndex(0);
    form.fontSize()->setValue(11);
    form.fatSelection(1)->setChecked(true);
    form.tipBox(1)->setChecked(true);
    form.tipBox(2)->setChecked(false);
    form.accept();
    EXPECT_EQ(s.ErasedColor, 12);
    EXPECT_EQ(s.SlackColor, 0);
    EXPECT_EQ(s.FontSize, 11);
    EXPECT_EQ(s.FATSelect, 1);
    // The tip boxes are the inverse of the Disable flags: a checked box stores false and an
    // unchecked box stores true.
    EXPECT_FALSE(s.DisableUneraseTip);
    EXPECT_FALSE(s.DisableClusterWipeTip);
    EXPECT_TRUE(s.DisableFreeSpaceWipeTip);
    // The unchecked tip is not shown at the next free space wipe (an empty script would throw).
    ScriptedUiPort port;
    // The tip is switched off, so ShowFatTip returns false without asking the port anything.
    EXPECT_FALSE(ShowFatTip(port, s, FatTip::FreeSpaceWipe));
    EXPECT_TRUE(port.shown().empty());
}

// The rule for deleted FAT32 entries whose starting cluster lost its upper 16 bits (the
// "NtFamilyStartCluster" setting) is switched in the FAT preferences.
TEST(TPrefForm, FatPreferencesSwitchTheStartClusterRule) {
    // Runs with the setting on and off, so that the box is shown to follow the setting both ways.
    for (const bool before : {true, false}) {
        tw::shared::FatSettings s;
        s.NtFamilyStartCluster = before;
        TFatPrefForm form(s);
        QCheckBox* box = nullptr;
        // The box is found by its caption. If two boxes had that text, the last one would be used.
        for (QCheckBox* b : form.findChildren<QCheckBox*>())
            if (b->text() == "Ask for the starting cluster of deleted FAT32 files") box = b;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), before);
        box->setChecked(!before);
        form.accept();
        EXPECT_EQ(s.NtFamilyStartCluster, !before);
    }
    // Cancel keeps the setting.
    tw::shared::FatSettings s;
    TFatPrefForm form(s);
    // Every box is unchecked before Cancel, and the default true still stands afterwards.
    for (QCheckBox* b : form.findChildren<QCheckBox*>()) b->setChecked(false);
    form.reject();
    EXPECT_TRUE(s.NtFamilyStartCluster);
}

TEST(TPrefForm, NtfsPreferencesColoursTipsAndBuffer) {
    tw::shared::NtfsSettings s;  // deleted colour red (255), slack silver
    TNtfsPrefForm form(s);
    EXPECT_EQ(form.deletedPanel()->text(), "Deleted item color");
    // The panel shows the colour as its Window background.
    EXPECT_EQ(form.deletedPanel()->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(form.bufferSize()->maximum(), 1024);
    Shot(&form, "preferences_ntfs");

    // Caption colour by the mean of the channels: white panel black text, navy panel white text.
    form.setSlackColor(Qt::white);
    EXPECT_EQ(form.slackPanel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    // The colour chooser is a replaceable function, so the test answers in place of a colour
    // dialog. It is handed the current deleted colour.
    form.chooseColor = [](const QColor& initial, QWidget*) {
        EXPECT_EQ(initial, QColor(255, 0, 0));
        return QColor(0, 0, 128);
    };
    form.DeletedColorBtnClick();
    // Navy's mean, (0 + 0 + 128) / 3, is low, so its caption turns white.
    EXPECT_EQ(form.deletedPanel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    // An invalid colour counts as cancelled, and slack stays the white set above.
    form.chooseColor = [](const QColor&, QWidget*) { return QColor(); };  // dialog cancelled
    form.SlackColorBtnClick();
    form.fontSize()->setValue(9);
    form.bufferSize()->setValue(256);
    form.tipBox(1)->setChecked(false);
    form.accept();
    // QColor(0, 0, 128) is stored with blue 128 in the high byte, which gives 0x800000.
    EXPECT_EQ(s.NTFSDeletedColor, 0x800000);  // navy, red in the low byte
    EXPECT_EQ(s.NTFSSlackColor, 0xFFFFFF);
    EXPECT_EQ(s.NTFSFontSize, 9);
    EXPECT_EQ(s.NTFSTVBufferSize, 256);
    // These NTFS tip flags are true when the tip is shown, unlike the FAT Disable flags.
    // Unchecking box 1 stores false.
    EXPECT_TRUE(s.NTFSUndeleteTip);
    EXPECT_FALSE(s.NTFSAttrWipeTip);
}

// The form is shown so that key clicks reach the edits.
TEST(THexForm, ConvertsWhileTyping) {
    THexForm form;
    EXPECT_EQ(form.windowTitle(), "Hex Converter");
    form.show();
    const std::pair<const char*, const char*> cases[] = {
        {"255", "FF"}, {"4096", "1000"}, {"0", "00"}, {"1", "01"}, {"-1", "FFFFFFFFFFFFFFFF"}, {"12x", "error"},
    };
    // keyClicks types one character at a time, so each shorter prefix is converted on the way. The
    // checked value is the one for the whole text.
    for (const auto& [dec, hex] : cases) {
        form.decimalEdit()->clear();
        QTest::keyClicks(form.decimalEdit(), dec);
        EXPECT_EQ(form.hexEdit()->text(), hex) << dec;
        // Converting into the hex field does not rewrite the decimal text that was typed.
        EXPECT_EQ(form.decimalEdit()->text(), dec) << "the typed text stays";
    }
    // The conversion also works from hex to decimal: 7F gives 127.
    form.hexEdit()->setText("7F");
    EXPECT_EQ(form.decimalEdit()->text(), "127");
    Shot(&form, "hex_converter");
}

// The hex converter's fields are selected whenever they gain the focus, by the mouse too: typing
// replaces the number instead of adding to it.
TEST(THexForm, FieldsAreSelectedOnFocusSoTypingReplacesThem) {
    // The form must be active for clicks to move the focus.
    THexForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The click puts the cursor at the middle of the text. The short wait lets the zero-delay
    // select-all run after the press, so the typing replaces the text.
    QTest::mouseClick(form.decimalEdit(), Qt::LeftButton, Qt::NoModifier, form.decimalEdit()->rect().center());
    QTest::qWait(20);
    QTest::keyClicks(form.decimalEdit(), "255");
    EXPECT_EQ(form.decimalEdit()->text(), "255");
    EXPECT_EQ(form.hexEdit()->text(), "FF");
    // Typing "10" replaces the selected "FF" rather than adding to it, and decimal 16 follows.
    QTest::mouseClick(form.hexEdit(), Qt::LeftButton, Qt::NoModifier, form.hexEdit()->rect().center());
    QTest::qWait(20);
    QTest::keyClicks(form.hexEdit(), "10");
    EXPECT_EQ(form.hexEdit()->text(), "10");
    EXPECT_EQ(form.decimalEdit()->text(), "16");
    // Focus given by the program (the dialog opening) selects too.
    form.decimalEdit()->setFocus(Qt::OtherFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(form.decimalEdit()->selectedText(), "16");
}

// Every small dialog of the shared set: a close button only, a fixed size, its whole caption.
TEST(SmallDialogs, CloseButtonOnlyFixedSizeAndTheWholeCaption) {
    // One of each shared small dialog is built over default settings and empty filter values.
    tw::shared::FatSettings fat;
    tw::shared::NtfsSettings ntfs;
    FilterValueData value;
    FilterRangeData range;
    range.caption = "Modified Date Filter";
    TFatPrefForm fatPref(fat);
    TNtfsPrefForm ntfsPref(ntfs);
    THexForm hex;
    TFilterStatusForm status(value);
    TFilterTypeForm type(value);
    TFilterDoubleForm dates(range);
    TFilterAttrForm attr(value);
    TFilterFlagsForm flags(value);
    TFilterNSForm ns(value);
    TUTipForm tip;
    for (QDialog* d : std::initializer_list<QDialog*>{&fatPref, &ntfsPref, &hex, &status, &type, &dates, &attr, &flags,
                                                      &ns, &tip})
        tw::ui::test::ExpectSmallDialog(d);
    // A long caption set after the dialog was made still fits.
    hex.setWindowTitle("A caption far longer than the hex converter's two fields are wide");
    tw::ui::test::ExpectSmallDialog(&hex);
    Shot(&status, "small-dialog-status-filter");
}

TEST(DriveBar, ButtonsAndMenuItemsInStepAToZ) {
    // Three drives: D: an image given explicitly, A: a configured image, and a removable block
    // device seen through a stand-in /sys/class/block, which gets C:.
    if (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0) FAIL() << "mkfs.fat is needed (dosfstools)";
    TempStore tmp;
    const fs::path dir = fs::path(tmp.ini()).parent_path();
    fs::create_directories(dir / "dev");
    fs::create_directories(dir / "sys" / "sdz1");
    const std::string img = (dir / "dev" / "sdz1").string();
    // mkfs.fat -C creates the image file itself, with a size given in 1 KiB blocks.
    ASSERT_EQ(std::system(("mkfs.fat -C " + img + " 1024 >/dev/null 2>&1").c_str()), 0);
    // Copies give each of the three drives a file of its own, with the same FAT contents.
    fs::copy_file(img, dir / "fixed.img");
    fs::copy_file(img, dir / "floppy.img");
    std::ofstream(dir / "sys" / "sdz1" / "removable") << "1\n";
    std::ofstream(dir / "sys" / "sdz1" / "size") << "2048\n";

    tw::platform::DriveTableInput in;
    in.explicitDrives = {{'D', (dir / "fixed.img").string()}};
    in.configuredDrives = {{'A', (dir / "floppy.img").string()}};
    // The block-device scan is pointed at the test folder, so only sdz1 is seen, and its node is
    // the image made above.
    in.sysClassBlock = (dir / "sys").string();
    in.devDir = (dir / "dev").string();
    const auto table = tw::platform::DriveTable::build(in);
    ASSERT_EQ(table.drives().size(), 3u);

    for (auto module : {DriveBarModule::Fat, DriveBarModule::Ntfs}) {
        QMainWindow main;
        // Four items and a separator make the five fixed entries that the drive items follow.
        auto* menu = new QMenu(QStringLiteral("&Drive"), &main);
        for (const char* item : {"&Statistics...", "&Boot Sector...", "&Preferences...", "&Refresh drive list"})
            menu->addAction(QString::fromUtf8(item));
        menu->addSeparator();
        auto* bar = new DriveBar(module, &main);
        main.addToolBar(bar);
        bar->attachMenu(menu);
        EXPECT_EQ(bar->fixedMenuCount(), 5);
        bar->BuildDriveBar(table);

        const QList<QAction*> items = menu->actions();
        // Five fixed entries plus one item for each of the three drives.
        ASSERT_EQ(items.size(), 8);
        QStringList captions;
        for (int i = 5; i < 8; ++i) captions << items[i]->text();
        EXPECT_EQ(captions, (QStringList{"A:", "C:", "D:"}));
        const auto* a = bar->driveAction('A');
        EXPECT_EQ(bar->driveAction('C')->toolTip(), "Removable disk - sdz1 (C:)");
        // A configured image is described as a fixed drive.
        EXPECT_EQ(a->toolTip(), "Fixed drive - floppy.img (A:)");
        auto* buttonC = qobject_cast<QToolButton*>(bar->widgetForAction(bar->driveAction('C')));
        ASSERT_NE(buttonC, nullptr);
        EXPECT_EQ(buttonC->text(), "C:");
        EXPECT_FALSE(buttonC->icon().isNull());

        std::vector<std::pair<char, bool>> chosen;
        QObject::connect(bar, &DriveBar::driveChosen, [&](char l, bool down) { chosen.emplace_back(l, down); });
        // Clicking button C presses it, emits (C, true), and checks menu item 6.
        buttonC->click();
        EXPECT_EQ(bar->downLetter(), 'C');
        EXPECT_TRUE(items[6]->isChecked()) << "the menu item follows its button";
        items[7]->trigger();  // D: from the menu
        EXPECT_EQ(bar->downLetter(), 'D');
        EXPECT_FALSE(buttonC->isChecked()) << "at most one button is down";
        // Triggering the item of the loaded drive again releases it and emits (D, false).
        items[7]->trigger();  // the loaded drive's item again: unload
        EXPECT_EQ(bar->downLetter(), 0);
        EXPECT_EQ(chosen, (std::vector<std::pair<char, bool>>{{'C', true}, {'D', true}, {'D', false}}));

        // setDown marks a drive without emitting driveChosen, so the record stays at three
        // entries.
        bar->setDown('A', true);  // the window marks a drive without a new request
        EXPECT_EQ(chosen.size(), 3u);
        bool refreshed = false;
        QObject::connect(bar, &DriveBar::refreshRequested, [&] { refreshed = true; });
        bar->requestRefresh();
        EXPECT_TRUE(refreshed);
        EXPECT_EQ(bar->downLetter(), 0) << "refresh drops the loaded drive";
        // A rebuild takes out the old drive items before adding the new ones, so the menu still
        // has 8 entries.
        bar->BuildDriveBar(table);
        EXPECT_EQ(menu->actions().size(), 8) << "a rebuild replaces the drive items";
        main.resize(520, 80);
        if (module == DriveBarModule::Ntfs) Shot(&main, "drive_bar");
    }
}

TEST(DriveBar, APartitionsHintNamesItsDiskAndNumber) {
    tw::platform::DriveEntry part;
    part.letter = 'E';
    part.partition = 2;
    part.label = "disk.img, partition 2";
    // A partition entry's label is used as it stands, between the drive-kind prefix and the
    // letter.
    EXPECT_EQ(DriveHint(part), "Fixed drive - disk.img, partition 2 (E:)");
}

// A print to a PDF file lands in the desktop user's documents folder: with sudo, the user who ran
// it, not root; never the working folder.
TEST(PrintToPdf, TheDefaultFileIsInTheDesktopUsersFolder) {
    // The folder is removed when `home` goes out of scope.
    QTemporaryDir home;
    QDir(home.path()).mkdir("Documents");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // With SUDO_UID unset, the path comes from HOME, whose Documents folder exists.
    qunsetenv("SUDO_UID");
    EXPECT_EQ(tw::ui::DefaultPdfPath(), home.path() + "/Documents/tarnwick-print.pdf");
    // Only root can check the sudo case. Here the file is expected directly in the home folder
    // that passwd gives for that uid.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        qputenv("SUDO_UID", QByteArray::number(nobody->pw_uid));
        EXPECT_EQ(tw::ui::DefaultPdfPath(), QString::fromLocal8Bit(nobody->pw_dir) + "/tarnwick-print.pdf");
        qunsetenv("SUDO_UID");
    }
    // Restores HOME for the tests that run after this one.
    qputenv("HOME", oldHome);
}

int main(int argc, char** argv) {
    // Falls back to offscreen only when no platform is set, so a run can still be pointed at a
    // real display. This must come before QApplication is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

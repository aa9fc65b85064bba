// The wipe method dialogs (kept for the run, "Simple 1-pass" first, their captions, texts and
// focus) and the progress window laid out as values and bars, driven offscreen. Screenshots go to
// $TARNWICK_SCREENSHOT_DIR for a person to look at.
#include "shared/ui/qt_ui_port.h"
#include "shared/ui/wipe_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tw::ui;
using namespace tw::wipe;

namespace {

// An unset or empty variable falls back to the default directory; mkpath creates the directory if
// needed.
QString ShotDir() {
    const char* env = std::getenv("TARNWICK_SCREENSHOT_DIR");
    QString dir = env && *env ? QString::fromUtf8(env) : QStringLiteral("/tmp/tarnwick-ui-shots");
    QDir().mkpath(dir);
    return dir;
}

void Shot(QWidget* w, const char* name) {
    // Pending events are handled first so that the grab shows the laid-out, painted dialog; a
    // failed save is reported as a non-fatal failure.
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(ShotDir() + "/" + name + ".png")) << name;
}

// Runs `act` on the dialog once it is shown by exec().
void WhenShown(QDialog* dialog, std::function<void()> act) {
    // A zero-delay timer runs once control reaches exec()'s event loop; if the dialog is not
    // visible yet, the lambda queues itself again, and it captures act by value because it runs
    // after WhenShown has returned.
    QTimer::singleShot(0, [dialog, act] {
        if (!dialog->isVisible()) {
            WhenShown(dialog, act);
            return;
        }
        act();
    });
}

QStringList Methods(WipeMethodGroup* g) {
    QStringList out;
    // Button ids are the method numbers 0 to kMethodCount-1, so the list follows the dialog's
    // method order.
    for (int m = 0; m < kMethodCount; ++m) out << g->button(m)->text();
    return out;
}

TEST(TFileWipeForm, TextsFocusAndKeptChoices) {
    // The false form's purge box reads "Purge directory entry"; the true form at the end of this
    // test reads "Purge file record".
    TFileWipeForm form(false);
    EXPECT_EQ(form.windowTitle(), "File Wipe");
    EXPECT_EQ(Methods(form.methods()), QStringList({"Simple 1-pass", "DoD 3-pass", "DoD 7-pass", "Gutmann 35-pass"}));
    EXPECT_EQ(form.methods()->title(), "Wipe Method");
    EXPECT_EQ(form.methods()->method(), kSimple);
    EXPECT_EQ(form.verify()->text(), "Verify final pass");
    EXPECT_EQ(form.readOnly()->text(), "Wipe read-only files");
    EXPECT_EQ(form.purge()->text(), "Purge directory entry");
    EXPECT_EQ(form.WipePanel()->font().bold(), true);
    EXPECT_NE(form.findChild<QLabel*>(), nullptr);
    bool warned = false;
    for (QLabel* l : form.findChildren<QLabel*>())
        warned |= l->text() == "WARNING: Wiped files are permanently erased and cannot be recovered.";
    EXPECT_TRUE(warned);

    FileWipeData data;
    data.panel = "Wipe the 3 selected files?";
    WhenShown(&form, [&] {
        EXPECT_EQ(form.WipePanel()->text(), "Wipe the 3 selected files?");
        EXPECT_EQ(form.focusWidget(), form.cancelButton()) << "Cancel has the focus";
        Shot(&form, "file-wipe");
        form.methods()->button(kDod7)->setChecked(true);
        form.verify()->setChecked(true);
        form.purge()->setChecked(true);
        form.okButton()->click();
    });
    // OK copies the choices into data; the read-only box was never ticked, so wipeReadOnly stays
    // false.
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.method, kDod7);
    EXPECT_TRUE(data.verify);
    EXPECT_TRUE(data.purge);
    EXPECT_FALSE(data.wipeReadOnly);
    // The next use shows the last choices; Cancel gives nothing back.
    FileWipeData again;
    WhenShown(&form, [&] {
        EXPECT_EQ(form.methods()->method(), kDod7);
        EXPECT_TRUE(form.purge()->isChecked());
        form.cancelButton()->click();
    });
    // Cancel leaves the new data untouched, so its method stays at its default, kSimple.
    EXPECT_FALSE(form.run(again));
    EXPECT_EQ(again.method, kSimple);

    TFileWipeForm ntfs(true);
    EXPECT_EQ(ntfs.purge()->text(), "Purge file record");
}

TEST(TFSMethodForm, WarningTwoColumnsAndOkFocused) {
    TFSMethodForm form;
    EXPECT_EQ(form.windowTitle(), "Wipe Free Space");
    EXPECT_EQ(form.methods()->title(), "Wipe method");
    bool bold = false;
    for (QLabel* l : form.findChildren<QLabel*>())
        bold |= l->text() == "WARNING: Wiping free space prevents recovery of erased files." && l->font().bold();
    EXPECT_TRUE(bold);
    // Two columns: DoD 7-pass sits beside Simple 1-pass.
    form.show();
    // The buttons' positions are only set once the dialog is shown and its layout has run, so y()
    // is read after show().
    QApplication::processEvents();
    EXPECT_EQ(form.methods()->button(kSimple)->y(), form.methods()->button(kDod7)->y());
    form.hide();
    FreeSpaceMethodData data;
    WhenShown(&form, [&] {
        EXPECT_EQ(form.focusWidget(), form.okButton());
        Shot(&form, "free-space-method");
        form.methods()->button(kGutmann)->setChecked(true);
        form.okButton()->click();
    });
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.method, kGutmann);
}

TEST(TSlackWipeForm, NoteAndVerify) {
    TSlackWipeForm form;
    EXPECT_EQ(form.windowTitle(), "Slack Wipe");
    bool note = false;
    for (QLabel* l : form.findChildren<QLabel*>())
        note |= l->text() == "NOTE:  Slack is the area between the end of a file's data and the end of the file's last cluster.";
    EXPECT_TRUE(note);
    EXPECT_EQ(form.verify()->text(), "Verify Final Pass");
    SlackWipeData data;
    data.panel = "Files selected: 2";
    WhenShown(&form, [&] {
        EXPECT_EQ(form.WipePanel()->text(), "Files selected: 2");
        EXPECT_EQ(form.focusWidget(), form.okButton());
        Shot(&form, "slack-wipe");
        form.verify()->setChecked(true);
        form.okButton()->click();
    });
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.method, kSimple);
    EXPECT_TRUE(data.verify);
}

TEST(TWipeMethodForm, CaptionFromTheQuestionAndVerifyThatCanBeOff) {
    TWipeMethodForm form;
    // An earlier operation left "Verify Final Pass" checked.
    WipeMethodData earlier;
    WhenShown(&form, [&] {
        form.verify()->setChecked(true);
        form.okButton()->click();
    });
    ASSERT_TRUE(form.run(earlier));
    EXPECT_TRUE(earlier.verify);
    WipeMethodData data;
    data.caption = "Wipe free space on drive D:?";
    data.panel = "Free space: 1.50 GB";
    // With verify disabled, the box is shown unchecked, and data.verify comes back false even
    // though the test checks the box at 551.
    data.verifyEnabled = false;
    WhenShown(&form, [&] {
        EXPECT_EQ(form.windowTitle(), "Wipe free space on drive D:?");
        EXPECT_FALSE(form.verify()->isEnabled());
        EXPECT_FALSE(form.verify()->isChecked());
        Shot(&form, "wipe-method-ntfs");
        form.verify()->setChecked(true);
        form.methods()->button(kDod3)->setChecked(true);
        form.okButton()->click();
    });
    ASSERT_TRUE(form.run(data));
    EXPECT_EQ(data.method, kDod3);
    EXPECT_FALSE(data.verify);
    // The next operation finds the box as it was before, checked and enabled; Cancel restores it
    // as well.
    EXPECT_TRUE(form.verify()->isChecked());
    EXPECT_TRUE(form.verify()->isEnabled());
    WhenShown(&form, [&] { form.cancelButton()->click(); });
    EXPECT_FALSE(form.run(data));
    EXPECT_TRUE(form.verify()->isChecked());
    EXPECT_TRUE(form.verify()->isEnabled());
}

TEST(TProcessForm, ValuesAndBarsWithoutThePanel) {
    // beginProgress, setProgressValue and setProgressBar build the same TProcessForm that
    // processForm() returns, so f is checked directly.
    QtUiPort port;
    port.beginProgress("Unused Cluster Wipe", "");
    port.setProgressPanelVisible(false);
    port.setProgressValue("Wipe method:", "DoD 3-pass (verify on)");
    port.setProgressValue("Pass:", "4 of 4");
    port.setProgressValue("Current cluster:", "123456");
    port.setProgressValue("Sequence:", "1024 of 80000");
    port.setProgressBar("Pass progress:", 1);
    port.setProgressBar("Total progress:", 75);
    TProcessForm* f = port.processForm();
    EXPECT_EQ(f->windowTitle(), "Unused Cluster Wipe");
    EXPECT_FALSE(f->processPanel()->isVisible());
    ASSERT_NE(f->bar("Total progress:"), nullptr);
    EXPECT_EQ(f->bar("Total progress:")->value(), 75);
    EXPECT_EQ(f->valueLabel("Pass:")->text(), "4 of 4");
    Shot(f, "progress-cluster-wipe");
    // The next window starts again with its panel.
    port.beginProgress("File Wipe", "C:\\DOCS\\README.TXT");
    EXPECT_TRUE(f->processPanel()->isVisible());
    EXPECT_EQ(f->bar("Total progress:"), nullptr);
    port.endProgress();
    port.beginProgress("Wipe Free Space", "");
    port.setProgressPanelVisible(false);
    port.setProgressValue("Free space:", "15.82 MB");
    port.setProgressValue("Wipe method:", "Simple 1-pass");
    port.setProgressValue("Pass:", "1 of 1");
    port.setProgressValue("Wipe file:", "C:\\$$tarnwk.0");
    port.setProgressBar("Pass progress:", 40);
    port.setProgressBar("Total progress:", 40);
    Shot(f, "progress-free-space");
    port.endProgress();
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is the default so the widgets run without a display, and a platform set by the
    // caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The Qt implementation of the UI port: real message boxes, file dialogs, the progress window
// and the registry of named dialogs.
#pragma once

#include "shared/ui/user_interface_port.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>

class QLabel;
class QProgressBar;
class QPushButton;
class QFormLayout;

namespace tw::ui {

// The progress window of long commands: a caption, a sunken status panel, optional labelled
// values and bar, and "Cancel". Cancel (or closing the window) only sets the flag; the command
// ends the window when it has stopped.
class TProcessForm : public QDialog {
    Q_OBJECT
public:
    explicit TProcessForm(QWidget* parent = nullptr);
    void begin(const QString& caption, const QString& text);
    void setText(const QString& text);
    void setPosition(int percent);
    void setValue(const QString& label, const QString& value);
    // A labelled bar with its percentage after it, in the rows of the values.
    void setBar(const QString& label, int percent);
    void setPanelVisible(bool visible);
    bool cancelled() const { return cancelled_; }
    // The value label or bar of a row, for tests; null when there is none.
    QLabel* valueLabel(const QString& label) const;
    QProgressBar* bar(const QString& label) const;
    QLabel* processPanel() const { return panel_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* panel_;
    QFormLayout* values_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    std::map<QString, QLabel*> valueLabels_;
    std::map<QString, std::pair<QProgressBar*, QLabel*>> bars_;
    bool cancelled_ = false;
};

class QtUiPort : public UiPort {
public:
    using DialogRunner = std::function<bool(QWidget* parent, DialogData& data)>;

    // `mainWindow` is the parent of every dialog and what setMainWindowEnabled acts on.
    explicit QtUiPort(QWidget* mainWindow = nullptr);
    ~QtUiPort() override;
    void setMainWindow(QWidget* w) { main_ = w; }
    void registerDialog(const std::string& name, DialogRunner runner);
    TProcessForm* processForm();

    // "Desc|*.a;*.b|All files|*.*" to Qt's "Desc (*.a *.b);;All files (*)".
    static QString QtFilter(const std::string& filter);

    MessageResult message(const std::string& caption, const std::string& text, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<std::string> chooseSaveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseOpenFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) override;
    bool runDialog(const std::string& name, DialogData& data) override;
    bool showTip(const std::string& text) override;
    std::optional<int> offer(const std::string& caption, const std::string& text,
                             const std::vector<std::string>& choices) override;
    void beginProgress(const std::string& caption, const std::string& text) override;
    void setProgressText(const std::string& text) override;
    void setProgressPosition(int percent) override;
    void setProgressValue(const std::string& label, const std::string& value) override;
    void setProgressBar(const std::string& label, int percent) override;
    void setProgressPanelVisible(bool visible) override;
    bool cancelled() const override;
    void endProgress() override;
    void processEvents() override;
    void setMainWindowEnabled(bool enabled) override;
    void pause(int milliseconds) override;

private:
    // The parent of a question: the progress window while one is up, else the main window.
    QWidget* questionParent() const;

    QPointer<QWidget> main_;
    QPointer<TProcessForm> process_;
    std::map<std::string, DialogRunner> dialogs_;
};

}  // namespace tw::ui

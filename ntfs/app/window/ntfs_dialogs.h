// The NTFS module's own small windows: `TReportForm` (reports), `TTargetForm` (target of the
// attribute and cluster copies) and the About box.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tw::ntfs {

// "Results": a read-only memo in the fixed-pitch font over a panel with a centred "Ok".
class TReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TReportForm(QWidget* parent = nullptr);
    // Text with CR LF line ends, as the reports build it.
    void setReport(const QString& caption, const QString& text);
    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QPushButton* ok_;
};

// "Select Target File".
class TTargetForm : public QDialog {
    Q_OBJECT
public:
    explicit TTargetForm(QWidget* parent = nullptr);
    QLineEdit* targetFileEdit() const { return edit_; }
    QRadioButton* overwriteButton() const { return overwrite_; }
    QRadioButton* appendButton() const { return append_; }
    // "Ok": closes only with a target file; otherwise "No target file specified".
    void accept() override;
    void BrowseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_;
    QRadioButton* overwrite_;
    QRadioButton* append_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace tw::ntfs

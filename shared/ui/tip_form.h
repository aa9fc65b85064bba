// "User Tip": the tip text in a read-only borderless memo and "Don't show this tip again".
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace tw::ui {

class TUTipForm : public QDialog {
    Q_OBJECT
public:
    explicit TUTipForm(QWidget* parent = nullptr);
    void setTipText(const QString& text);
    bool dontShowAgain() const;
    QCheckBox* dontShowBox() const { return box_; }
    QPlainTextEdit* memo() const { return memo_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QCheckBox* box_;
    QPushButton* ok_;
};

}  // namespace tw::ui

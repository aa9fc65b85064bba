// "Preferences" of the two modules and the "Hex Converter".
#pragma once

#include "shared/settings_store.h"

#include <QColor>
#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tw::ui {

// 0x00BBGGRR colour values of the settings to and from Qt colours.
QColor ColorFromBgr(unsigned bgr);
unsigned BgrFromColor(const QColor& color);
// Black text on light colours (mean of red, green and blue of 128 or more), white on dark ones.
QColor CaptionColorOn(const QColor& background);

// FAT module: colour lists of the 16 named colours, font size, FAT selection, the starting
// cluster rule of the undelete and the tip switches.
class TFatPrefForm : public QDialog {
    Q_OBJECT
public:
    // Shows `settings`; OK writes the edited values back into it.
    explicit TFatPrefForm(tw::shared::FatSettings& settings, QWidget* parent = nullptr);
    void accept() override;

    QComboBox* erasedColor() const { return erased_; }
    QComboBox* slackColor() const { return slack_; }
    QSpinBox* fontSize() const { return font_; }
    QRadioButton* fatSelection(int i) const { return fatSelect_[i]; }
    QCheckBox* tipBox(int i) const { return tips_[i]; }  // undelete, cluster wipe, free space wipe
    QCheckBox* startClusterBox() const { return startCluster_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    tw::shared::FatSettings& settings_;
    QCheckBox* startCluster_;
    QComboBox* erased_;
    QComboBox* slack_;
    QSpinBox* font_;
    std::array<QRadioButton*, 2> fatSelect_{};
    std::array<QCheckBox*, 3> tips_{};
    QPushButton* ok_;
};

// NTFS module: two free colours, font size, four tip switches and the text viewer's buffer.
class TNtfsPrefForm : public QDialog {
    Q_OBJECT
public:
    explicit TNtfsPrefForm(tw::shared::NtfsSettings& settings, QWidget* parent = nullptr);
    void accept() override;

    // Chooses a colour starting from the given one; the system colour dialog unless replaced.
    std::function<QColor(const QColor& initial, QWidget* parent)> chooseColor;

    void setDeletedColor(const QColor& c);
    void setSlackColor(const QColor& c);
    void DeletedColorBtnClick();
    void SlackColorBtnClick();
    QLabel* deletedPanel() const { return deletedPanel_; }
    QLabel* slackPanel() const { return slackPanel_; }
    QSpinBox* fontSize() const { return font_; }
    QSpinBox* bufferSize() const { return buffer_; }
    QCheckBox* tipBox(int i) const { return tips_[i]; }  // undelete, attr wipe, cluster wipe, free space

protected:
    void showEvent(QShowEvent* event) override;

private:
    static void paintPanel(QLabel* panel, const QColor& c);
    tw::shared::NtfsSettings& settings_;
    QColor deleted_, slack_;
    QLabel* deletedPanel_;
    QLabel* slackPanel_;
    QSpinBox* font_;
    QSpinBox* buffer_;
    std::array<QCheckBox*, 4> tips_{};
    QPushButton* ok_;
};

class THexForm : public QDialog {
    Q_OBJECT
public:
    explicit THexForm(QWidget* parent = nullptr);
    QLineEdit* decimalEdit() const { return decimal_; }
    QLineEdit* hexEdit() const { return hex_; }
    void DecimalEditChange();
    void HexEditChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* decimal_;
    QLineEdit* hex_;
    bool updating_ = false;
};

}  // namespace tw::ui

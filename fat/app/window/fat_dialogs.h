// The FAT window's own dialogs and the names under which they, and the shared ones it uses, are
// run through the UI port.
#pragma once

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace tw::ui {
class QtUiPort;
class TFilterForm;
}

namespace tw::fat {

inline constexpr const char* kFilterDialog = "Filter";
inline constexpr const char* kPreferencesDialog = "FatPreferences";
inline constexpr const char* kHexConverterDialog = "HexConverter";
inline constexpr const char* kAboutDialog = "About";

struct FilterDialogData : ui::DialogData {
    ui::TFilterForm* form = nullptr;
};
struct PreferencesData : ui::DialogData {
    shared::FatSettings* settings = nullptr;
};

// "File Allocation Table": "Select a FAT table:" and one line "FAT #n" per copy.
class TFATPickForm : public QDialog {
    Q_OBJECT
public:
    TFATPickForm(FatPickData& data, QWidget* parent = nullptr);
    QComboBox* list() const { return list_; }
    void accept() override;

private:
    FatPickData& data_;
    QComboBox* list_;
};

// "Select Starting Cluster" for deleted FAT32 entries that lost the high word of their cluster.
class TClusterStartForm : public QDialog {
    Q_OBJECT
public:
    TClusterStartForm(ClusterStartData& data, QWidget* parent = nullptr);
    QComboBox* StartCB() const { return start_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ClusterStartData& data_;
    QComboBox* start_;
    QPushButton* ok_;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

// Registers the dialogs above and the shared ones (filter, preferences, hex converter).
void RegisterFatWindowDialogs(ui::QtUiPort& port);

}  // namespace tw::fat

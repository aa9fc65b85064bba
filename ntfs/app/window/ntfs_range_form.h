// `TClusterRangeForm`: the range of clusters of the cluster search (and of the cluster copy,
// print and wipe): first, last and total clusters, the byte limit, the whole drive, and which
// clusters to include. The field rules and the Ok check are those of `ClusterRangeData`.
#pragma once

#include "ntfs/app/commands/cluster_range.h"
#include "shared/ui/user_interface_port.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tw::ui {
class QtUiPort;
}

namespace tw::ntfs {

class TClusterRangeForm : public QDialog {
    Q_OBJECT
public:
    TClusterRangeForm(ClusterRangeData& range, tw::ui::UiPort& port, QWidget* parent = nullptr);
    QSpinBox* FirstCluster() const { return first_; }
    QSpinBox* LastCluster() const { return last_; }
    QSpinBox* NClusters() const { return count_; }
    QLineEdit* MaxBytes() const { return maxBytes_; }
    QCheckBox* EntireDrive() const { return entire_; }
    QButtonGroup* IncludeRG() const { return include_; }
    QPushButton* OkBtn() const { return ok_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Puts the data's values into the fields (without running their change rules).
    void load();
    // The byte limit as typed, when it differs from the data's: the count follows.
    void commitMaxBytes();

    ClusterRangeData& data_;
    tw::ui::UiPort& port_;
    QSpinBox* first_;
    QSpinBox* last_;
    QSpinBox* count_;
    QLineEdit* maxBytes_;
    QCheckBox* entire_;
    QButtonGroup* include_;
    QPushButton* ok_;
    bool loading_ = false;
};

void RegisterClusterRangeDialog(tw::ui::QtUiPort& port);

}  // namespace tw::ntfs

// `TClusterWipeForm` ("Unused Cluster Wipe"): the cluster range with its count of unused clusters,
// the wipe method and "Verify final pass". Kept for the whole run: range, method and verify stay.
#pragma once

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/space_wipe.h"
#include "shared/ui/wipe_forms.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace tw::ui {
class QtUiPort;
}

namespace tw::fat {

class TClusterWipeForm : public ui::WipeDialog {
    Q_OBJECT
public:
    explicit TClusterWipeForm(QWidget* parent = nullptr);
    // Shows the dialog for the loaded drive of `data` and writes the range, its unused count, the
    // method and the verify choice back on OK.
    bool run(ClusterWipeData& choice);
    // `FormShow` for a drive of `clusterLimit` clusters counted with `count` (also used by run).
    void FormShow(std::int64_t clusterLimit, ClusterRangeEditor::Counter count, bool entireDrive);

    QLabel* WipePanel() const { return panel_; }
    QSpinBox* FirstCluster() const { return first_; }
    QSpinBox* LastCluster() const { return last_; }
    QSpinBox* TotalCount() const { return total_; }
    QCheckBox* EntireDrive() const { return entire_; }
    ui::WipeMethodGroup* methods() const { return methods_; }
    QCheckBox* verify() const { return verify_; }
    const ClusterRangeEditor& range() const { return editor_; }

private:
    // The editor's values into the controls, without their change handlers running again.
    void showRange();
    template <typename Edit>
    void edited(Edit edit);

    ClusterRangeEditor editor_;
    QLabel* panel_;
    QSpinBox *first_, *last_, *total_;
    QCheckBox* entire_;
    ui::WipeMethodGroup* methods_;
    QCheckBox* verify_;
};

// Registers the kept `TClusterWipeForm` and the wipe dialogs of the FAT module.
void RegisterFatWipeDialogs(ui::QtUiPort& port);

}  // namespace tw::fat

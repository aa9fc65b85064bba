// `TClusterWipeForm` ("Unused Cluster Wipe"): the cluster range with its count of unused clusters,
// the wipe method and "Verify final pass". Kept for the whole run: range, method and verify stay.
#pragma once

#include "fat/app/commands/cluster_range.h"
#include "fat/app/commands/space_wipe.h"
#include "shared/ui/range_spin_box.h"
#include "shared/ui/wipe_forms.h"

class QCheckBox;
class QLabel;
namespace tw::ui {
class QtUiPort;
class UiPort;
}

namespace tw::fat {

class TClusterWipeForm : public ui::WipeDialog {
    Q_OBJECT
public:
    // `port` shows what OK refuses.
    explicit TClusterWipeForm(ui::UiPort& port, QWidget* parent = nullptr);
    // Shows the dialog for the loaded drive of `data` and writes the range, its unused count, the
    // method and the verify choice back on OK.
    bool run(ClusterWipeData& choice);
    // `FormShow` for a drive of `clusterLimit` clusters counted with `count` (also used by run).
    void FormShow(std::int64_t clusterLimit, ClusterRangeEditor::Counter count, bool entireDrive);

    QLabel* WipePanel() const { return panel_; }
    ui::RangeSpinBox* FirstCluster() const { return first_; }
    ui::RangeSpinBox* LastCluster() const { return last_; }
    ui::RangeSpinBox* TotalCount() const { return total_; }
    QCheckBox* EntireDrive() const { return entire_; }
    ui::WipeMethodGroup* methods() const { return methods_; }
    QCheckBox* verify() const { return verify_; }
    const ClusterRangeEditor& range() const { return editor_; }
    // Refuses a number outside its field's range, naming the range; the dialog stays open.
    void accept() override;

private:
    // The editor's values into the controls, without their change handlers running again.
    void showRange();
    template <typename Edit>
    void edited(Edit edit);

    ui::UiPort& port_;
    ClusterRangeEditor editor_;
    QLabel* panel_;
    ui::RangeSpinBox *first_, *last_, *total_;
    QCheckBox* entire_;
    ui::WipeMethodGroup* methods_;
    QCheckBox* verify_;
};

// Registers the kept `TClusterWipeForm` and the wipe dialogs of the FAT module.
void RegisterFatWipeDialogs(ui::QtUiPort& port);

}  // namespace tw::fat

// The FAT module's windows of its read-only commands: drive statistics (`TDriveParamForm`), the
// system sectors (`TRawSectorForm` with `TSectorSaveForm`), the directory format view of a cluster
// (`TDirFormatForm`), the cluster range dialog of copy and print (`TClusterSaveForm`) and the
// question about an existing target (`TFileOverwriteForm`).
#pragma once

#include "fat/app/commands/cluster_copy.h"
#include "fat/app/commands/cluster_views.h"
#include "fat/app/commands/drive_stats.h"
#include "shared/ui/range_spin_box.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <set>

// These classes are only declared here, because the header holds nothing but pointers to them.
class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeView;

namespace tw::ui {
// Only declared, because `RegisterFatReadForms` takes it by reference.
class QtUiPort;
}

namespace tw::fat {

// Dialog that shows drive statistics from a caption and a list of text lines; `Memo` and `OkBtn`
// return the child widgets it builds.
class TDriveParamForm : public QDialog {
    Q_OBJECT
public:
    TDriveParamForm(const std::string& caption, const std::vector<std::string>& lines, QWidget* parent = nullptr);
    QPlainTextEdit* Memo() const { return memo_; }
    QPushButton* OkBtn() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QPushButton* ok_;
};

// One-column text lists of the windows below: rows made on demand by a function.
class TextRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TextRowsModel(QString heading, QObject* parent = nullptr) : QAbstractTableModel(parent), heading_(std::move(heading)) {}
    void setRows(std::int64_t count, std::function<QString(std::int64_t row)> text);
    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt passes a valid parent when it asks for the children of a row, and the answer 0 keeps the
    // model a flat list with one column.
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString heading_;
    // Qt counts rows as an int, so this count is an int, while `setRows` takes a 64-bit count.
    int rows_ = 0;
    // Called with a row index to make that row's text, so a row's text is made only when `data`
    // asks for it.
    std::function<QString(std::int64_t)> text_;
};

// Window sizes kept in the settings.
struct WindowSize {
    // The three members point at the settings' own values, so the window reads and writes those
    // values and not a copy of them.
    int* width;
    int* height;
    bool* maximized;
};

// System-sector window with three linked lists (areas, the sectors of an area, the data of a
// sector) and a status label under each list.
class TRawSectorForm : public QDialog {
    Q_OBJECT
public:
    TRawSectorForm(FatReadContext& ctx, QWidget* parent = nullptr);
    ~TRawSectorForm() override;
    QTreeView* AreaList() const { return areaList_; }
    QTreeView* SectorList() const { return sectorList_; }
    QTreeView* DataList() const { return dataList_; }
    QLabel* AreaStatus() const { return status_[0]; }
    QLabel* SectorStatus() const { return status_[1]; }
    QLabel* DataStatus() const { return status_[2]; }
    QAction* CopyAction() const { return copy_; }
    const std::vector<SystemArea>& areas() const { return areas_; }

    void AreaListChange(int row);
    void SectorListChange(int row);
    void DataListChange(int row);
    void Copysectordatatofile1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString dataRow(std::int64_t row);
    bool loadSector(std::int64_t sector);
    void selectRow(QTreeView* list, int row, bool& switchFlag);

    FatReadContext& ctx_;
    std::vector<SystemArea> areas_;
    // Starts at -1, which is no row of `areas_`.
    int area_ = -1;
    QTreeView *areaList_, *sectorList_, *dataList_;
    TextRowsModel *areaModel_, *sectorModel_, *dataModel_;
    // Index 0 is the area list's label, 1 the sector list's and 2 the data list's, as the
    // accessors above read them.
    QLabel* status_[3];
    QAction* copy_;
    std::vector<std::uint8_t> sector_;
    // Starts at -1, which is no sector number, so the first sector asked for can't match it.
    std::int64_t buffered_ = -1;
    // A set, so each sector number is held at most once.
    std::set<std::int64_t> reported_;
    bool moving_ = false;
    // Starts true so that `showEvent` can tell the first showing from later ones.
    bool firstShow_ = true;
};

class TSectorSaveForm : public QDialog {
    Q_OBJECT
public:
    explicit TSectorSaveForm(SectorSaveData& data, QWidget* parent = nullptr);
    QSpinBox* FSectorSE() const { return first_; }
    QSpinBox* NSectorsSE() const { return count_; }
    QSpinBox* MaxBytesSE() const { return bytes_; }
    QPushButton* OkBtn() const { return ok_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A reference, so the caller's `SectorSaveData` must outlive the dialog, and what the dialog
    // writes lands in the caller's object.
    SectorSaveData& data_;
    QSpinBox *first_, *count_, *bytes_;
    QPushButton* ok_;
    bool guard_ = false;
};

class TDirFormatForm : public QDialog {
    Q_OBJECT
public:
    // `size` is taken by value, but the copy's pointers still lead into the settings.
    TDirFormatForm(DirFormatData& data, ui::UiPort& port, WindowSize size, QWidget* parent = nullptr);
    ~TDirFormatForm() override;
    QTreeView* DFView() const { return view_; }
    void Save1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Like the other data members of these forms, it refers to the caller's object, which must
    // outlive the window.
    DirFormatData& data_;
    ui::UiPort& port_;
    WindowSize size_;
    QTreeView* view_;
    bool firstShow_ = true;
};

class TClusterSaveForm : public QDialog {
    Q_OBJECT
public:
    // `port` shows what OK refuses.
    TClusterSaveForm(ClusterSaveData& data, ui::UiPort& port, QWidget* parent = nullptr);
    // The first cluster has its own `RangeSpinBox`, while the byte limit uses a `QDoubleSpinBox`,
    // unlike the integer spin boxes of `TSectorSaveForm`.
    ui::RangeSpinBox* FClusterSE() const { return first_; }
    QSpinBox* NClustersSE() const { return clusters_; }
    QDoubleSpinBox* MaxBytesSE() const { return bytes_; }
    QButtonGroup* Advance() const { return advance_; }
    QPushButton* SFBtn() const { return ok_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ClusterSaveData& data_;
    ui::UiPort& port_;
    ui::RangeSpinBox* first_;
    QSpinBox* clusters_;
    QDoubleSpinBox* bytes_;
    QButtonGroup* advance_;
    QPushButton* ok_;
    // Two flags, one for the cluster count and one for the byte count, unlike the single `guard_`
    // of `TSectorSaveForm`.
    bool guardClusters_ = false, guardBytes_ = false;
};

// Asks what to do with a target that exists and keeps the answer in the caller's
// `FileOverwriteData`, choosing through the radio group `option_`.
class TFileOverwriteForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileOverwriteForm(FileOverwriteData& data, QWidget* parent = nullptr);
    QButtonGroup* FileOption() const { return option_; }
    void accept() override;

private:
    FileOverwriteData& data_;
    QButtonGroup* option_;
};

// Registers the dialogs above that commands run through the UI port. `settings` gives the
// directory format window its size values.
void RegisterFatReadForms(ui::QtUiPort& port, shared::FatSettings& settings);

}  // namespace tw::fat

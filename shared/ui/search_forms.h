// The search dialogs and the results window of both modules (`TFileSearchForm`,
// `TClusterSearchForm`, `TResultsForm`). The dialogs edit the caller's `SearchDialogData`, which
// keeps their states from one search to the next; the results window shows a `SearchResults`,
// non-modally while a scan runs and modally as the last search results.
#pragma once

#include "shared/search/search_dialogs.h"
#include "shared/search/search_results.h"
#include "shared/ui/range_spin_box.h"
#include "shared/ui/user_interface_port.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QElapsedTimer>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;

namespace tw::ui {

class QtUiPort;

// The "Search string" group and the Ok button rules shared by the search dialogs.
class SearchFormBase : public QDialog {
    Q_OBJECT
public:
    SearchFormBase(search::SearchDialogData& data, UiPort& port, QWidget* parent);
    QLineEdit* SearchEdit() const { return edit_; }
    QCheckBox* CaseSensitive() const { return case_; }
    QCheckBox* HexBytes() const { return hex_; }
    QPushButton* OkBtn() const { return ok_; }
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Adds the search string group; `extra` goes below it, then the buttons.
    void build(QWidget* extra);
    virtual void store();
    // What OK refuses besides the search text (a number outside its field's range): the message.
    virtual std::string fieldProblem() { return {}; }
    void HexBytesClick(bool checked);

    search::SearchDialogData& data_;
    UiPort& port_;
    QLineEdit* edit_ = nullptr;
    QCheckBox* case_ = nullptr;
    QCheckBox* hex_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool loading_ = false;
};

class TFileSearchForm : public SearchFormBase {
    Q_OBJECT
public:
    TFileSearchForm(search::SearchDialogData& data, UiPort& port, QWidget* parent = nullptr);
    QCheckBox* FirstOnly() const { return first_; }

protected:
    void store() override;

private:
    QCheckBox* first_;
    QButtonGroup* searchIn_ = nullptr;
    QCheckBox* slack_ = nullptr;
};

class TAttrSearchForm : public SearchFormBase {
    Q_OBJECT
public:
    TAttrSearchForm(search::SearchDialogData& data, UiPort& port, QWidget* parent = nullptr);
    QCheckBox* FirstOnly() const { return first_; }
    QCheckBox* SearchSlack() const { return slack_; }

protected:
    void store() override;

private:
    QCheckBox* first_;
    QCheckBox* slack_;
};

class TClusterSearchForm : public SearchFormBase {
    Q_OBJECT
public:
    TClusterSearchForm(search::ClusterSearchDialogData& data, UiPort& port, QWidget* parent = nullptr);
    RangeSpinBox* FirstCluster() const { return firstCluster_; }
    RangeSpinBox* NClusters() const { return nClusters_; }
    QButtonGroup* AdvanceCluster() const { return advance_; }
    QCheckBox* FirstOnly() const { return first_; }
    QCheckBox* Across() const { return across_; }

protected:
    void store() override;
    std::string fieldProblem() override;

private:
    search::ClusterSearchDialogData& cluster_;
    RangeSpinBox* firstCluster_ = nullptr;
    RangeSpinBox* nClusters_ = nullptr;
    QButtonGroup* advance_ = nullptr;
    QCheckBox* first_;
    QCheckBox* across_;
};

// The list of `TResultsForm`: the lines of the results on demand, all rows one size wide enough
// for the longest line (the list's horizontal extent).
class ResultsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ResultsListModel(const search::SearchResults& results, QObject* parent = nullptr);
    void reset();
    // Shows the lines added since the last call.
    void flush();
    void setRowSize(QSize size) { rowSize_ = size; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const search::SearchResults& results_;
    int shown_ = 0;
    QSize rowSize_;
};

class TResultsForm : public QDialog, public search::ResultsView {
    Q_OBJECT
public:
    // `sizeable`: the NTFS module's window (sizeable, maximize box); the FAT module's is fixed.
    TResultsForm(search::SearchResults& results, UiPort& port, search::LineModule module, bool sizeable,
                 QWidget* parent = nullptr);
    ~TResultsForm() override;

    // The modal last search results; true with `located` set for "Locate Item".
    bool runModal(std::optional<search::LocatedItem>* located);

    QLabel* Panel1() const { return panel_; }
    QListView* ListBox1() const { return list_; }
    QPushButton* SaveBtn() const { return save_; }
    QPushButton* LocateBtn() const { return locate_; }
    QPushButton* StopBtn() const { return stop_; }
    ResultsListModel* model() const { return model_; }
    // The kept size of the sizeable window: applied now (a width or height of 0 keeps the designed
    // one; maximized from its first showing), and the size it has while not maximized.
    void applyKeptSize(int width, int height, bool maximized);
    QSize normalSize() const { return normalSize_; }
    bool keptMaximized() const { return isVisible() ? isMaximized() : maximizeOnShow_; }

    void began() override;
    void statusChanged(const std::string& text) override;
    void lineAdded(const std::string& line) override;
    void ended() override;

    void StopBtnClick();
    void SaveBtnClick();
    void LocateBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void updateButtons();
    void applyExtent();

    search::SearchResults& results_;
    UiPort& port_;
    search::LineModule module_;
    QSize normalSize_;
    bool maximizeOnShow_ = false;
    ResultsListModel* model_;
    QLabel* panel_;
    QListView* list_;
    QPushButton* save_;
    QPushButton* locate_;
    QPushButton* stop_;
    QElapsedTimer sinceUpdate_;
    static constexpr int kStatusIntervalMs = 50;  // screen updates during a scan happen at most this often
    double charWidth_ = 8;
    std::optional<search::LocatedItem> located_;
};

// Registers the search dialogs and the results window (run modally) under their names.
void RegisterSearchDialogs(QtUiPort& port, TResultsForm* results);

}  // namespace tw::ui

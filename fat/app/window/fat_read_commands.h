// The FAT window's read-only commands (statistics, system sectors, cluster views, copy, print,
// export, searches, last results, View), registered in fat_window_commands.cpp. The commands are
// in fat/app/commands; this object gives them the window's state, keeps the last search results
// and moves the window to a located search hit. It lives as a child of the window.
#pragma once

#include "fat/app/commands/read_context.h"
#include "shared/search/search_dialogs.h"
#include "shared/search/search_results.h"
#include "shared/viewers/desktop_apps.h"
#include "shared/viewers/viewer_list.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::ui {
class TResultsForm;
}

namespace tw::fat {

class TForm1;

class FatReadCommands : public QObject {
    Q_OBJECT
public:
    explicit FatReadCommands(TForm1& form);
    ~FatReadCommands() override;

    void DriveStats1Click();
    void DriveSectors1Click();
    void ClusterViewDir1Click();
    void ClusterViewText1Click();
    void ClusterCopy1Click();
    void ClusterPrint1Click();
    void FileExport1Click();
    void FileSearch1Click();
    void ClusterSearch1Click();
    void HelpLastResults1Click();
    void FileView1Click();
    // Double-click and Enter on the tree (a folder has opened or closed in the tree already).
    void TWTreeDblClick();
    // Moves the panels to a hit chosen with "Locate Item".
    void LocateSearchHit(const search::LocatedItem& item);

    // The nodes a file search walks: the selected ones and every node below them, in tree order.
    std::vector<const TFileInfo*> searchWalk(std::size_t* selectedCount) const;
    std::array<std::string, 12> columnCaptions() const;

    search::SearchResults& results() { return results_; }
    ui::TResultsForm* resultsForm() const { return resultsForm_.get(); }
    search::SearchDialogData& fileSearchDialog() { return fileSearch_; }
    search::ClusterSearchDialogData& clusterSearchDialog() { return clusterSearch_; }
    viewers::ViewerChoice& viewerChoice() { return *viewerChoice_; }
    // The desktop's default application for a file name; replaced in tests.
    std::function<std::optional<viewers::DesktopApplication>(const std::string&)> defaultApplication;

private:
    FatReadContext context();
    PanelState panel() const;
    void registerDialogs();

    TForm1& form_;
    search::SearchResults results_;
    std::unique_ptr<ui::TResultsForm> resultsForm_;
    search::SearchDialogData fileSearch_;
    search::ClusterSearchDialogData clusterSearch_;
    std::unique_ptr<viewers::ViewerChoice> viewerChoice_;
};

}  // namespace tw::fat

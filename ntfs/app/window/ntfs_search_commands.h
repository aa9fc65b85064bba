// The NTFS window's searches: file, attribute and cluster search and the last search results
// (registered in ntfs_window_commands.cpp). The scans are in ntfs/app/commands/ntfs_search.cpp;
// this object keeps the results and the dialogs' states for the run, gives the scans the window's
// selection, and moves the tree and the lower panels to a located hit.
#pragma once

#include "ntfs/app/commands/ntfs_search.h"

#include <QObject>

#include <memory>
#include <vector>

namespace tw::ui {
class TResultsForm;
}

namespace tw::ntfs {

class TNTFSForm;

class NtfsSearchCommands : public QObject {
    Q_OBJECT
public:
    explicit NtfsSearchCommands(TNTFSForm& form);
    ~NtfsSearchCommands() override;

    void FileSearch1Click();
    void AttrSearch1Click();
    void ClusterSearch1Click();
    void Lastsearchresults1Click();
    // Moves the window to a hit chosen with "Locate Item".
    void LocateSearchHit(const search::LocatedItem& item);

    // The entries a file search walks: the selected ones and every entry below them, in tree order.
    std::vector<std::int32_t> searchWalk(std::size_t* selectedCount) const;

    search::SearchResults& results() { return results_; }
    ui::TResultsForm* resultsForm() const { return resultsForm_.get(); }

private:
    NtfsSearchContext searchContext(NtfsContext& ctx);

    TNTFSForm& form_;
    search::SearchResults results_;
    std::unique_ptr<ui::TResultsForm> resultsForm_;
    search::SearchDialogData fileSearch_, attrSearch_;
};

}  // namespace tw::ntfs

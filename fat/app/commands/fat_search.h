// The FAT module's searches: the file search over the live files of the selection, read as files
// (`TForm1.FileSearch1Click`); the cluster search over raw clusters in one of three orders
// (`TForm1.ClusterSearch1Click`); and the last search results with "Locate Item"
// (`TForm1.HelpLastResults1Click`). Lines go to the shared results state.
#pragma once

#include "fat/app/commands/cluster_walk.h"
#include "fat/engine/fat_volume.h"
#include "shared/search/search_dialogs.h"
#include "shared/search/search_results.h"

#include <functional>
#include <string>
#include <vector>

namespace tw::fat {

struct FatSearchContext {
    FatVolume& volume;
    ui::UiPort& port;
    search::SearchResults& results;
    std::string mountPoint;  // file reads go through it when the drive is mounted
    // Moves the window to a located hit. Without it the last results are not shown at the end of
    // a search (the command line prints them instead).
    std::function<void(const search::LocatedItem&)> locate;
};

struct SearchCounts {
    std::int64_t searched = 0;  // files or clusters
    std::int64_t matches = 0;
    std::int64_t erased = 0, directories = 0, labels = 0;
    bool limitReached = false;
    bool failed = false;        // a cluster could not be read, or a file could not be opened
    bool stopped = false;       // "Stop Search", or Cancel on a file that could not be opened
    bool ran = false;           // the search got past its dialog
};

// "Search " + n + " selected item" + "s" when n >= 2.
std::string FileSearchCaption(std::size_t selected);

// `records`: the nodes to search, in tree order: the selected ones and every node below them.
SearchCounts FileSearch(FatSearchContext& ctx, search::SearchDialogData& dialog, std::size_t selectedCount,
                        const std::vector<const TFileInfo*>& records);

// `fatRowCluster`: the cluster of the FAT grid's current row (the preset first cluster).
SearchCounts ClusterSearch(FatSearchContext& ctx, search::ClusterSearchDialogData& dialog, std::int64_t fatRowCluster);

// Shows the last results; on "Locate Item" remembers the item and moves the window to it.
void LastSearchResults(FatSearchContext& ctx);

}  // namespace tw::fat

// The NTFS module's searches: the file search over the attributes of the selected live files
// (`TNTFSForm.FileSearch1Click`), the search of one attribute (`AttrSearch1Click`), the cluster
// search over a range of clusters (`ClusterSearch1Click`) and the last search results with
// "Locate Item" (`Lastsearchresults1Click`). Dialogs, lines and the results state are the shared
// ones of shared/search; this file adds the NTFS scans.
#pragma once

#include "ntfs/app/commands/cluster_range.h"
#include "ntfs/app/commands/ntfs_context.h"
#include "shared/search/search_dialogs.h"
#include "shared/search/search_results.h"

#include <functional>
#include <string>
#include <vector>

namespace tw::ntfs {

struct NtfsSearchContext {
    NtfsContext& ctx;
    search::SearchResults& results;
    // Moves the window to a located hit. Without it the last results are not shown at the end of
    // a search (the command line prints them instead).
    std::function<void(const search::LocatedItem&)> locate;
    // The read buffer of the attribute scans, kept from one attribute to the next.
    std::vector<std::uint8_t> buffer = {};
};

struct NtfsSearchCounts {
    std::int64_t searched = 0;  // files or clusters
    std::int64_t matches = 0;
    std::int64_t deleted = 0, directories = 0;
    bool limitReached = false;
    bool failed = false;   // a cluster or a resident value could not be read
    bool stopped = false;  // "Stop Search"
    bool ran = false;      // the search got past its dialogs
};

// `ScanAttribute`: the attribute at `index` of `record`'s attributes, reported as `pathText`.
// False when the search must end (stopped, limit reached, a read failed).
bool ScanAttribute(NtfsSearchContext& s, const search::SearchRequest& request, const tdataattr& a, std::int32_t record,
                   const std::string& pathText, int index, NtfsSearchCounts& n);

// `entries`: the tree nodes to search (indexes of FileInfoList) in tree order: the selected ones
// and every node below them. `selectedCount`: the selected nodes.
NtfsSearchCounts FileSearch(NtfsSearchContext& s, search::SearchDialogData& dialog, std::size_t selectedCount,
                            const std::vector<std::int32_t>& entries);

// `entry`: the first selected node (-1: none); `position`: the attribute shown (-1: none).
NtfsSearchCounts AttributeSearch(NtfsSearchContext& s, search::SearchDialogData& dialog, std::int32_t entry,
                                 std::int32_t position);

// `mapCluster`: the cluster selected in the cluster map (the range's preset first cluster).
NtfsSearchCounts ClusterSearch(NtfsSearchContext& s, search::ClusterSearchDialogData& dialog, std::int64_t mapCluster);

// Shows the last results; on "Locate Item" remembers the item and moves the window to it.
void LastSearchResults(NtfsSearchContext& s);

// The entries named by the command line's PATHs (a folder with everything below it; every entry
// with a path when there is none), in record order; `missing` gets the PATHs that name nothing.
std::vector<std::int32_t> EntriesNamed(const MftModel& model, const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing);

}  // namespace tw::ntfs

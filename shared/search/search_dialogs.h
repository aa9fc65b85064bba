// The data of the search dialogs (`TFileSearchForm`, `TClusterSearchForm`), which keep their
// states from one search to the next: the caller keeps one of each for the run.
#pragma once

#include "shared/search/search_request.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <string>

namespace tw::search {

struct SearchDialogData : ui::DialogData {
    std::string caption;
    std::string text;
    bool caseSensitive = false;
    bool hexBytes = false;
    bool firstOnly = true;
    // The NTFS file search's "Search in" (0 data attributes only, 1 all) and slack box.
    bool ntfs = false;
    int searchIn = 0;
    bool searchSlack = false;
    // Longest pattern the search can find (0: any), checked when Ok is pressed.
    std::size_t maxPatternBytes = 0;
    CaseFolding folding = CaseFolding::Ascii;

    SearchRequest request() const {
        SearchRequest r = BuildSearchRequest(text, caseSensitive, hexBytes, folding);
        r.FirstOnly = firstOnly;
        r.SearchIn = searchIn;
        r.SearchSlack = searchSlack;
        return r;
    }
};
inline constexpr const char* kFileSearchDialog = "FileSearch";
// The NTFS attribute search (`TAttrSearchForm`, "Attribute Search"): `firstOnly` (unchecked at
// first) and `searchSlack`.
inline constexpr const char* kAttrSearchDialog = "AttrSearch";

// The cluster search. The FAT module's dialog has the range and the advance rule; the NTFS
// module's takes its range from its cluster range dialog (`withRange` false).
struct ClusterSearchDialogData : SearchDialogData {
    bool withRange = true;
    std::int64_t firstCluster = 2;
    std::int64_t lastCluster = 2;  // the highest cluster of the volume
    std::int64_t clusters = 1;
    int advance = 0;  // 0 "Next in FAT", 1 "Next in Chain", 2 "Next Unused"
    bool across = true;

    SearchRequest request() const {
        SearchRequest r = SearchDialogData::request();
        r.Across = across;
        return r;
    }
};
inline constexpr const char* kClusterSearchDialog = "ClusterSearch";

}  // namespace tw::search

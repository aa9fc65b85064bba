// The state of a volume's $LogFile as far as a reset of the journal needs it: whether the volume
// was closed cleanly (its dirty flag clear and the journal's restart areas saying so), and where
// $LogFile lies.
#pragma once

#include "ntfs/engine/ntfs_volume.h"

#include <cstdint>
#include <string>

namespace tw::ntfs {

struct JournalState {
    std::string refusal;          // why the journal may not be reset; empty when it may
    tclusterruns runs;            // $LogFile's clusters
    std::int64_t bytes = 0;       // its data size
};

// Reads $Volume's flags and $LogFile's two restart pages from the volume.
JournalState ReadJournalState(NtfsVolume& volume);

}  // namespace tw::ntfs

// The lower panels' chain and subject for a record, as the window builds them, for the tests of
// the commands that take their presets from there.
#pragma once

#include "fat/app/commands/panel_chain.h"
#include "fat/app/commands/read_context.h"
#include "fat/engine/fat_volume.h"

namespace tw::fat::test {

struct Panel {
    Panel(FatVolume& v, const TFileInfo& r) {
        chain = BuildPanelChain(PanelLookup(v), v.Geometry().ClusterLimit, v.Geometry().BytesPerCluster, r.FirstCluster,
                                r.Deleted, r.Size);
        state.chain = &chain;
        state.subjectSize = r.Size;
        state.subjectDeleted = r.Deleted;
        state.fatRowCluster = r.FirstCluster;
    }
    PanelChain chain;
    PanelState state;
};

}  // namespace tw::fat::test

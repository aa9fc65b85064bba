// What the FAT module's read-only commands (statistics, system sectors, cluster views, copy,
// print, export, searches, View) work with: the loaded volume, the UI port, the settings, the
// drive's mount point, and the panel state they start from.
#pragma once

#include "fat/app/commands/panel_chain.h"
#include "fat/engine/fat_volume.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tw::fat {

struct FatReadContext {
    FatVolume& volume;
    ui::UiPort& port;
    shared::FatSettings& settings;
    std::string mountPoint;                     // of the loaded drive; empty when not mounted
    std::function<void()> clusterBufferReleased;  // the data panel's buffered cluster is gone
};

// The lower panels as the cluster commands see them.
struct PanelState {
    const PanelChain* chain = nullptr;  // `ChainList`
    std::uint64_t subjectSize = 0;
    bool subjectDeleted = false;
    std::int64_t fatRowCluster = 0;      // the cluster of the FAT grid's current row
};

// Whether a file chosen by the user lies on the loaded drive (below its mount point), so that
// the drive must be reloaded to show it.
bool LiesOnDrive(const std::string& path, const std::string& mountPoint);

}  // namespace tw::fat

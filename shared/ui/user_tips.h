// The one-time hints shown before undelete and the wipes that write raw clusters or fill a drive.
// The FAT module keeps "disable" flags, the NTFS module "show" flags; both are honoured here so
// that callers only name the tip.
#pragma once

#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"

namespace tw::ui {

enum class FatTip { Undelete = 1, ClusterWipe = 2, FreeSpaceWipe = 3 };
enum class NtfsTip { Undelete, AttrWipe, ClusterWipe, FreeWipe };

const char* FatTipText(FatTip tip);
const char* NtfsTipText(NtfsTip tip);

// Shows the tip through the port unless its setting turns it off, then stores the state of
// "Don't show this tip again". Returns true when the tip was shown.
bool ShowFatTip(UiPort& port, tw::shared::FatSettings& settings, FatTip tip);
bool ShowNtfsTip(UiPort& port, tw::shared::NtfsSettings& settings, NtfsTip tip);

}  // namespace tw::ui

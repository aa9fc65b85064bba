/*
 * Links each FAT and NTFS user tip to its text and to the settings field that decides whether it
 * is shown. ShowFatTip and ShowNtfsTip look that field up by reference. If it says the tip is off,
 * they return false without showing anything; otherwise they show the text through the UiPort and
 * write the state of the "Don't show this tip again" box back into the settings. FAT settings hold
 * disable flags and NTFS settings hold show flags, so the two functions store the box's state with
 * opposite sense.
 */
#include "shared/ui/user_tips.h"

namespace tw::ui {
namespace {

// Returns a reference so the caller can update the setting in place. FreeSpaceWipe and any value
// outside the enum map to DisableFreeSpaceWipeTip.
bool& FatDisableFlag(tw::shared::FatSettings& s, FatTip tip) {
    switch (tip) {
    case FatTip::Undelete: return s.DisableUneraseTip;
    case FatTip::ClusterWipe: return s.DisableClusterWipeTip;
    case FatTip::FreeSpaceWipe: break;
    }
    return s.DisableFreeSpaceWipeTip;
}

// Same shape for NTFS, but these fields are true while the tip should appear. FreeWipe and any
// unknown value use NTFSFreeWipeTip.
bool& NtfsShowFlag(tw::shared::NtfsSettings& s, NtfsTip tip) {
    switch (tip) {
    case NtfsTip::Undelete: return s.NTFSUndeleteTip;
    case NtfsTip::AttrWipe: return s.NTFSAttrWipeTip;
    case NtfsTip::ClusterWipe: return s.NTFSClusterWipeTip;
    case NtfsTip::FreeWipe: break;
    }
    return s.NTFSFreeWipeTip;
}

}  // namespace

// FreeSpaceWipe and any unlisted value fall through to the free space text, which is the same tip
// whose flag FatDisableFlag picks for them.
const char* FatTipText(FatTip tip) {
    switch (tip) {
    case FatTip::Undelete:
        return "Tarnwick will not make any direct modifications to your FAT table so the file recovery is not "
               "made \"in place\". Instead, a new file is created and the contents of the deleted clusters are "
               "copied there. To prevent the overwriting of other deleted clusters, save your target files to a "
               "different drive if possible. Otherwise, start with the file that has the lowest starting cluster "
               "number when undeleting more than one file.";
    case FatTip::ClusterWipe:
        return "Warning: the cluster wipe writes to the drive directly and holds an exclusive write lock on it "
               "while it runs, so the drive must not be mounted or in use by another program. If you need to wipe "
               "all of the unused clusters, check \"Use entire drive\".";
    case FatTip::FreeSpaceWipe: break;
    }
    return "The free space wipe function works by creating one or more temporary files ($$tarnwk.0, "
           "$$tarnwk.1, etc.) in the root directory and fills them with a wipe stream (up to 4 GB each) until "
           "there is no more space available on the drive. The temp files are then deleted. Other programs "
           "writing to the drive may find it full at the end of each pass; that condition is only temporary.";
}

// FreeWipe and any unlisted value fall through to the last text, in step with NtfsShowFlag.
const char* NtfsTipText(NtfsTip tip) {
    switch (tip) {
    case NtfsTip::Undelete:
        return "Tarnwick does not recover files \"in place\". Instead, a new target file is created in the "
               "directory of your choice and the contents of the deleted file's clusters are copied there. To "
               "prevent the overwriting of other deleted files, select your target files on a different drive if "
               "possible. Otherwise, start with the file that has the lowest cluster numbers to minimize the "
               "chance of overwriting other deleted file clusters.";
    case NtfsTip::AttrWipe:
        return "Warning: make sure no other running applications are writing to the drive during the attribute "
               "wipe function. Otherwise the $Bitmap file that indicates which clusters are allocated may be out "
               "of sync with Tarnwick.";
    case NtfsTip::ClusterWipe:
        return "Warning: make sure no other running applications are writing to the drive during the cluster "
               "wipe function. Otherwise the $Bitmap file that indicates which clusters are allocated may be out "
               "of sync with Tarnwick. To wipe all unallocated clusters on the drive, check \"Select entire "
               "drive\".";
    case NtfsTip::FreeWipe: break;
    }
    return "Note: Wiping the free drive space prevents recovery of deleted files. This function works by creating "
           "a temporary file in the root directory and fills it with a wipe stream until there is no more space "
           "available on the drive. The temp file is then deleted. The desktop may warn of low disk space at the "
           "end of each pass, which you can ignore since that condition is only temporary.";
}

bool ShowFatTip(UiPort& port, tw::shared::FatSettings& settings, FatTip tip) {
    bool& disabled = FatDisableFlag(settings, tip);
    if (disabled) return false;
    // Example: the user ticks the box, showTip returns true, the disable field becomes true, and
    // the next call returns false without showing. An unticked box stores false.
    disabled = port.showTip(FatTipText(tip));
    // True means the tip was shown, whatever the box's state.
    return true;
}

bool ShowNtfsTip(UiPort& port, tw::shared::NtfsSettings& settings, NtfsTip tip) {
    bool& show = NtfsShowFlag(settings, tip);
    if (!show) return false;
    // Inverted because NTFS fields mean "show": a ticked box stores false, and an unticked box
    // keeps the field true.
    show = !port.showTip(NtfsTipText(tip));
    return true;
}

}  // namespace tw::ui

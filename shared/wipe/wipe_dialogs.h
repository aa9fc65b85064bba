// The method-choice dialogs of the wipes, as the commands ask them through the UI port: each
// dialog is kept for the whole run (its last choices stay selected for the next use), gets its
// panel text from the command and gives back the method and options on OK.
#pragma once

#include "shared/ui/user_interface_port.h"

#include <string>

namespace tw::wipe {

// `TFileWipeForm` ("File Wipe"): method, "Verify final pass", "Wipe read-only files" and the
// module's purge option ("Purge directory entry" / "Purge file record").
inline constexpr const char* kFileWipeDialog = "FileWipe";
struct FileWipeData : ui::DialogData {
    std::string panel;          // "Wipe README.TXT?"
    bool ntfs = false;          // the NTFS module's purge caption
    int method = 0;
    bool verify = false;
    bool wipeReadOnly = false;
    bool purge = false;
};

// `TFSMethodForm` ("Wipe Free Space"): the method only.
inline constexpr const char* kFreeSpaceMethodDialog = "FSMethod";
struct FreeSpaceMethodData : ui::DialogData {
    int method = 0;
};

// `TSlackWipeForm` ("Slack Wipe"): method and "Verify Final Pass".
inline constexpr const char* kSlackWipeDialog = "SlackWipe";
struct SlackWipeData : ui::DialogData {
    std::string panel;  // "Files selected: 3"
    int method = 0;
    bool verify = false;
};

// `TWipeMethodForm` (NTFS): the caption is the operation's question; "Verify Final Pass" can be
// switched off for operations that do not verify.
inline constexpr const char* kWipeMethodDialog = "WipeMethod";
struct WipeMethodData : ui::DialogData {
    std::string caption = "Wipe Method";
    std::string panel;
    bool verifyEnabled = true;
    int method = 0;
    bool verify = false;
};

}  // namespace tw::wipe

// Private temporary files: a folder only this user can enter (mode 0700), made on first use under
// $XDG_RUNTIME_DIR (or /tmp) and removed with everything in it when the program ends. Used for the
// copy of a file that a viewer opens when its drive has no mount point.
#pragma once

#include <string>

namespace tw::platform {

// Creates a new file named `name` (a plain file name) in a subfolder of its own in the private
// folder, mode 0600, for writing. Returns its descriptor and path, or -1 with the reason.
int CreatePrivateTempFile(const std::string& name, std::string* path, std::string* error);

// The private folder (made when needed); empty with the reason when it cannot be made.
std::string PrivateTempFolder(std::string* error);

// Removes the private folder now (also done at program end).
void RemovePrivateTempFolder();

}  // namespace tw::platform

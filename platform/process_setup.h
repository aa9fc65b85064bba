// Start-up care shared by both programs.
#pragma once

namespace tw::platform {

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were closed), so that no
// file opened later, a volume least of all, can take their numbers and receive text meant for
// standard output or standard error. False when one could not be opened.
bool EnsureStandardDescriptors();

}  // namespace tw::platform

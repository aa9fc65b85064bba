// Devices that this user may not open by path but that another party opened for the program (the
// system's disk service, after it asked the user for the right): their descriptors, kept for the
// rest of the run. Whatever opens a volume by path (the sources, the probes of the drive list,
// the explanations of a failed load) falls back on these when the path itself is refused, so a
// granted device works wherever its path does.
#pragma once

#include "platform/volume_source.h"

#include <string>

namespace tw::platform {

// Keeps `fd`, a read-only descriptor of the device (or image file) at `path`; `openForWriting`
// supplies each write session's read-write descriptor. Takes `fd` whatever the outcome. False,
// with the reason in `why`, when `fd` is not what `path` names now or is not open for reading;
// a device granted before is replaced.
bool GrantDevice(const std::string& path, int fd, WriteOpener openForWriting, std::string* why = nullptr);

// A new read-only descriptor of the granted device that `path` names (and its write opener when
// `openForWriting` is given); -1 when it has none.
int OpenGrantedDevice(const std::string& path, WriteOpener* openForWriting = nullptr);
bool IsGrantedDevice(const std::string& path);

// Opens `path` for reading with `flags` added; where the path is refused (EACCES, EPERM), a new
// descriptor of its grant instead. errno is the path's own when both fail.
int OpenForReading(const std::string& path, int flags = 0);

// Lets go of every grant (closing the descriptors).
void ForgetGrantedDevices();

}  // namespace tw::platform

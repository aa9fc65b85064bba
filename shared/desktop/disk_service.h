// Block devices that this user may not open, opened through the system's disk service (udisks2
// on the system bus): the service asks for the right (polkit asks for a password) and hands back
// a descriptor, which the program keeps as the device's grant for the rest of the run. Reading
// needs one such opening; every writing command asks again for a read-write one.
#pragma once

#include "shared/ui/user_interface_port.h"

#include <string>

namespace tw::desktop {

// The choices of the offers.
inline constexpr const char* kOpenWithUdisks = "Open with udisks2";
inline constexpr const char* kOpenForWritingWithUdisks = "Open for writing with udisks2";

// Whether the system bus has the disk service, running or started on demand.
bool DiskServiceAvailable();

// `path` opened by the disk service, read-only or read-write; -1 with the service's reason in
// `error`.
int OpenThroughDiskService(const std::string& path, bool forWriting, std::string* error);

// Before `path` is read: when it is a block device that this user may not open for reading and
// that has no grant yet, and the disk service is there, offers to open it through the service.
// True when it is granted now. False when nothing was offered, the user closed the offer, or the
// service refused (which was shown): the caller goes on as without the service.
bool OfferDiskServiceOpening(ui::UiPort& port, const std::string& path);

}  // namespace tw::desktop

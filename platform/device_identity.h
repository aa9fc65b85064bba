// Which physical disk a block device belongs to, as the kernel describes it under /sys: the disk's
// name, model, serial number, vendor and size. For a partition these are its parent disk's, since a
// partition has no identity of its own. Fields the kernel does not give stay empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw::platform {

struct DeviceIdentity {
    std::string disk;          // "sdb"
    std::string model, serial, vendor;
    std::uint64_t diskSize = 0;  // bytes
    bool partition = false;      // the device is a partition of `disk`
};

// The identity of the block device at `path`, found under `sysRoot` (the kernel's /sys, or a tree
// shaped like it); nothing when it is no block device.
std::optional<DeviceIdentity> DescribeBlockDevice(const std::string& path, const std::string& sysRoot = "/sys");

// The identity from the device's own folder under /sys/class/block (or /sys/dev/block/MAJ:MIN,
// links resolved): the folder itself, or its parent when it holds a "partition" file.
DeviceIdentity DescribeSysfsBlock(const std::string& deviceFolder);

}  // namespace tw::platform

/*
 * Reads a block device's disk description from sysfs text files. DescribeBlockDevice resolves the
 * link for the device number under sysRoot to the device's folder and hands it to
 * DescribeSysfsBlock. That function moves up to the parent disk for a partition and reads the
 * disk's attributes, leaving any field empty whose file is missing or blank.
 */
#include "platform/device_identity.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tw::platform {
namespace {

// The first line of a small sysfs attribute, without the padding some drivers add.
std::string Attribute(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return {};
    if (text.size() > 256) text.resize(256);  // no attribute of these is longer
    // A line of only spaces, tabs or carriage returns gives empty text.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool Exists(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

}  // namespace

DeviceIdentity DescribeSysfsBlock(const std::string& deviceFolder) {
    DeviceIdentity id;
    std::string folder = deviceFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (Exists(folder + "/partition")) {
        id.partition = true;
        // A partition's folder sits inside its disk's folder, so cutting the last component
        // reaches the disk.
        folder = folder.substr(0, folder.rfind('/'));
    }
    id.disk = folder.substr(folder.rfind('/') + 1);
    id.model = Attribute(folder + "/device/model");
    id.serial = Attribute(folder + "/device/serial");
    id.vendor = Attribute(folder + "/device/vendor");
    // The size is counted in 512-byte units whatever the disk's own sector size.
    const std::string sectors = Attribute(folder + "/size");
    char* end = nullptr;
    const unsigned long long n = sectors.empty() ? 0 : std::strtoull(sectors.c_str(), &end, 10);
    // Only a wholly numeric size counts, and a count whose byte total would pass 64 bits leaves 0.
    // For example, "1953525168" gives 1000204886016 bytes.
    if (end && *end == '\0' && n <= UINT64_MAX / 512) id.diskSize = n * 512;
    return id;
}

std::optional<DeviceIdentity> DescribeBlockDevice(const std::string& path, const std::string& sysRoot) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    const std::string link = sysRoot + "/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    char* real = ::realpath(link.c_str(), nullptr);
    // A block device with no resolvable sysfs entry gives an empty identity, unlike a path that is
    // no device, which gives nothing.
    if (!real) return DeviceIdentity{};
    const std::string folder = real;
    std::free(real);
    return DescribeSysfsBlock(folder);
}

}  // namespace tw::platform

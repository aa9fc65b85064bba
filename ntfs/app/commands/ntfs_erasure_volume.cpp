/*
 * Describes the loaded NTFS volume for an erasure record: the shared description of the source and
 * offset, completed with the file system, the serial and the drive letter.
 */
#include "ntfs/app/commands/ntfs_erasure_volume.h"

#include "shared/cli/erasure_cli.h"

#include <cstdio>

namespace tw::ntfs {

std::string NtfsSerialText(const NtfsVolume& volume) {
    char serial[24];
    // Sixteen zero-padded upper-case hexadecimal digits.
    std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(volume.geometry().SerialNumber()));
    return serial;
}

output::ErasureVolume NtfsErasureVolume(const NtfsVolume& volume, const std::string& sourcePath, std::uint64_t offset) {
    output::ErasureVolume where = cli::DescribeErasureVolume(sourcePath, offset);
    where.fileSystem = "NTFS";
    where.serial = NtfsSerialText(volume);
    where.drive = std::string(1, volume.DriveLetter()) + ":";
    return where;
}

}  // namespace tw::ntfs

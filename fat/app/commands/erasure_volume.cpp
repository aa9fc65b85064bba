/*
 * Builds the erasure-record description of a FAT volume: the shared source and offset description,
 * then type, serial, trimmed label and drive text from the boot-sector geometry.
 */
#include "fat/app/commands/erasure_volume.h"

#include "shared/cli/erasure_cli.h"

#include <cstdio>

namespace tw::fat {

std::string FatTypeName(const FatGeometry& g) { return g.TypeName(); }

std::string FatSerialText(const FatGeometry& g) {
    char serial[16];
    // The 32-bit serial prints as its high and low 16-bit halves, so 0x1A2B3C4D gives "1A2B-3C4D".
    std::snprintf(serial, sizeof serial, "%04X-%04X", g.VolumeSerialNumber >> 16, g.VolumeSerialNumber & 0xFFFFu);
    return serial;
}

std::string FatLabelText(const FatGeometry& g) {
    // A label of spaces only gives npos and so an empty string.
    const std::size_t end = g.VolumeLabel.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : g.VolumeLabel.substr(0, end + 1);
}

output::ErasureVolume FatErasureVolume(const FatVolume& volume, const std::string& sourcePath, std::uint64_t offset) {
    output::ErasureVolume where = cli::DescribeErasureVolume(sourcePath, offset);
    const FatGeometry& g = volume.Geometry();
    where.fileSystem = FatTypeName(g);
    where.serial = FatSerialText(g);
    where.label = FatLabelText(g);
    where.drive = g.DriveText();
    return where;
}

}  // namespace tw::fat

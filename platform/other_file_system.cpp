#include "platform/other_file_system.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tw::platform {

namespace {

// `len` bytes at `offset`, or nothing when the source is shorter or the read fails.
std::vector<std::uint8_t> ReadAt(VolumeSource& source, std::uint64_t offset, std::size_t len) {
    const std::uint64_t size = source.size();
    if (offset > size || len > size - offset) return {};
    std::vector<std::uint8_t> buf(len);
    if (!source.read(offset, buf.data(), len)) return {};
    return buf;
}

bool HasText(VolumeSource& source, std::uint64_t offset, const char* text) {
    const std::size_t len = std::strlen(text);
    const std::vector<std::uint8_t> got = ReadAt(source, offset, len);
    return got.size() == len && std::memcmp(got.data(), text, len) == 0;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The ext2/3/4 superblock at byte 1024: its magic and the counts that no superblock leaves zero,
// so that two stray bytes in boot code or a FAT do not pass for one.
std::string ExtFamily(VolumeSource& source) {
    const std::vector<std::uint8_t> sb = ReadAt(source, 1024, 1024);
    if (sb.empty() || sb[56] != 0x53 || sb[57] != 0xEF) return {};
    const std::uint32_t inodes = Le32(sb, 0), logBlockSize = Le32(sb, 24), blocksPerGroup = Le32(sb, 32),
                        inodesPerGroup = Le32(sb, 40);
    if (inodes == 0 || logBlockSize > 6 || blocksPerGroup == 0 || inodesPerGroup == 0) return {};
    const std::uint32_t compat = Le32(sb, 92), incompat = Le32(sb, 96), roCompat = Le32(sb, 100);
    // Extents, 64-bit block numbers, flexible groups, huge files, group checksums, metadata checksums.
    if ((incompat & (0x40 | 0x80 | 0x200)) || (roCompat & (0x08 | 0x10 | 0x400))) return "ext4";
    if (compat & 0x04) return "ext3";  // a journal
    return "ext2";
}

// XFS: the superblock in sector 0, or where a boot sector was put back over it, the free space and
// inode headers of allocation group 0 in the sectors after it.
bool HasXfs(VolumeSource& source) {
    if (HasText(source, 0, "XFSB")) return true;
    for (std::uint64_t sector = 512; sector <= 4096; sector *= 2)
        if (HasText(source, sector, "XAGF") && HasText(source, 2 * sector, "XAGI")) return true;
    return false;
}

// UFS1 and UFS2 superblocks at their standard places, in either byte order.
std::string UfsKind(VolumeSource& source) {
    constexpr std::uint32_t kUfs1 = 0x00011954, kUfs2 = 0x19540119;
    for (const std::uint64_t at : {std::uint64_t{8192}, std::uint64_t{65536}, std::uint64_t{262144}}) {
        const std::vector<std::uint8_t> m = ReadAt(source, at + 1372, 4);
        if (m.empty()) continue;
        const std::uint32_t le = Le32(m, 0);
        const std::uint32_t be = std::uint32_t(m[0]) << 24 | std::uint32_t(m[1]) << 16 | std::uint32_t(m[2]) << 8 | m[3];
        if (le == kUfs1 || be == kUfs1) return "UFS1";
        if (le == kUfs2 || be == kUfs2) return "UFS2";
    }
    return {};
}

// exFAT's main boot sector, or its backup at sector 12 of its own sector size.
bool HasExFat(VolumeSource& source) {
    if (HasText(source, 3, "EXFAT   ")) return true;
    for (unsigned shift = 9; shift <= 12; ++shift) {
        const std::uint64_t at = std::uint64_t{12} << shift;
        const std::vector<std::uint8_t> s = ReadAt(source, at, 512);
        if (s.size() == 512 && std::memcmp(s.data() + 3, "EXFAT   ", 8) == 0 && s[108] == shift && s[510] == 0x55 &&
            s[511] == 0xAA)
            return true;
    }
    return false;
}

// A FAT volume under an NTFS boot sector: FAT32's backup boot sector at sector 6 or its FSInfo
// sector, else a FAT12/16 table in sector 1 (the media byte, then the all-ones entry 1).
std::string FatUnderNtfs(VolumeSource& source) {
    const std::vector<std::uint8_t> backup = ReadAt(source, 6 * 512, 512);
    if (backup.size() == 512 && std::memcmp(backup.data() + 82, "FAT32   ", 8) == 0 && backup[510] == 0x55 &&
        backup[511] == 0xAA)
        return "FAT32";
    if (HasText(source, 512, "RRaA") && HasText(source, 512 + 484, "rrAa")) return "FAT32";
    const std::vector<std::uint8_t> fat = ReadAt(source, 512, 4);
    if (fat.size() == 4 && (fat[0] == 0xF0 || fat[0] >= 0xF8) && fat[1] == 0xFF && fat[2] == 0xFF) return "FAT12/16";
    return {};
}

// NTFS keeps a copy of its boot sector in the last sector of its partition.
bool NtfsBackupAtEnd(VolumeSource& source) {
    const std::uint64_t size = source.size();
    for (const std::uint64_t sector : {std::uint64_t{512}, std::uint64_t{4096}}) {
        if (size < 2 * sector) continue;
        const std::uint64_t last = (size / sector - 1) * sector;
        const std::vector<std::uint8_t> s = ReadAt(source, last, 512);
        if (s.size() == 512 && std::memcmp(s.data() + 3, "NTFS    ", 8) == 0 && s[510] == 0x55 && s[511] == 0xAA)
            return true;
    }
    return false;
}

}  // namespace

std::string OtherFileSystemOn(VolumeSource& source, FsHint loadedAs) {
    if (std::string ext = ExtFamily(source); !ext.empty()) return ext;
    if (HasXfs(source)) return "XFS";
    if (HasText(source, 0x10040, "_BHRfS_M")) return "Btrfs";
    if (std::string ufs = UfsKind(source); !ufs.empty()) return ufs;
    if (HasExFat(source)) return "exFAT";
    if (loadedAs == FsHint::Ntfs) return FatUnderNtfs(source);
    if (loadedAs == FsHint::Fat && NtfsBackupAtEnd(source)) return "NTFS";
    return {};
}

std::string OtherFileSystemWarning(const std::string& other, const std::string& loadedName) {
    if (other.empty()) return {};
    // "an" before a name that is spoken from a vowel sound: ext4, exFAT, XFS, NTFS.
    const char first = other[0];
    const bool an = first == 'e' || first == 'X' || first == 'N';
    return std::string("This volume also holds ") + (an ? "an " : "a ") + other + " file system, which may have replaced the " +
           loadedName + " one: its free clusters can hold that file system's data.";
}

}  // namespace tw::platform

#include "test_image.h"

#include "fat/engine/byte_order.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tw::fat::test {

TinyFat TinyFat::Make(FatKind kind, std::uint32_t totalSectors, std::uint8_t spc) {
    TinyFat t;
    t.kind = kind;
    t.totalSectors = totalSectors;
    t.sectorsPerCluster = spc;
    if (kind == FatKind::Fat32) {
        t.rootEntries = 0;
        t.reservedSectors = 8;
    }
    const unsigned bits = kind == FatKind::Fat12 ? 12 : kind == FatKind::Fat16 ? 16 : 32;
    t.sectorsPerFat = 1;
    for (;;) {  // the smallest FAT that covers the clusters it leaves
        std::int64_t clusters = (totalSectors - t.dataStart()) / spc;
        std::uint64_t need = (static_cast<std::uint64_t>(clusters) + 2) * bits / 8 + 1;
        if (need <= std::uint64_t{t.sectorsPerFat} * t.bytesPerSector) break;
        ++t.sectorsPerFat;
    }
    t.bytes.assign(std::size_t{totalSectors} * t.bytesPerSector, 0);
    auto& b = t.bytes;
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    std::memcpy(&b[3], "TWTEST  ", 8);
    putLe16(b, boot::kBytesPerSector, t.bytesPerSector);
    b[boot::kSectorsPerCluster] = spc;
    putLe16(b, boot::kReservedSectors, t.reservedSectors);
    b[boot::kNumberOfFats] = t.numberOfFats;
    putLe16(b, boot::kRootEntries, t.rootEntries);
    if (totalSectors < 65536) putLe16(b, boot::kTotalSectors16, static_cast<std::uint16_t>(totalSectors));
    else putLe32(b, boot::kTotalSectors32, totalSectors);
    b[boot::kMediaDescriptor] = 0xF8;
    std::size_t ebr = boot::kExtendedBootRecord16;
    if (kind == FatKind::Fat32) {
        putLe32(b, boot::kSectorsPerFat32, t.sectorsPerFat);
        putLe32(b, boot::kRootDirectoryCluster, 2);
        ebr = boot::kExtendedBootRecord32;
    } else {
        putLe16(b, boot::kSectorsPerFat16, static_cast<std::uint16_t>(t.sectorsPerFat));
    }
    b[ebr + 2] = 0x29;
    std::memcpy(&b[ebr + 7], "TINY       ", 11);
    std::memcpy(&b[ebr + 18], kind == FatKind::Fat12 ? "FAT12   " : kind == FatKind::Fat16 ? "FAT16   " : "FAT32   ", 8);
    b[510] = 0x55; b[511] = 0xAA;
    t.setFat(0, kind == FatKind::Fat12 ? 0xFF8 : kind == FatKind::Fat16 ? 0xFFF8 : 0x0FFFFFF8);
    t.setFat(1, kind == FatKind::Fat12 ? 0xFFF : kind == FatKind::Fat16 ? 0xFFFF : 0x0FFFFFFF);
    if (kind == FatKind::Fat32) t.chain({2});
    return t;
}

std::int64_t TinyFat::dataStart() const {
    return rootStart() + (std::int64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
}

void TinyFat::setFat(std::int64_t c, std::uint32_t v) {
    for (unsigned n = 0; n < numberOfFats; ++n) {
        std::span<std::uint8_t> fat(bytes.data() + (reservedSectors + std::size_t{n} * sectorsPerFat) * bytesPerSector,
                                    std::size_t{sectorsPerFat} * bytesPerSector);
        switch (kind) {
        case FatKind::Fat12: {
            std::size_t at = static_cast<std::size_t>(c) * 3 / 2;
            std::uint16_t two = le16(fat, at);
            two = (c & 1) ? static_cast<std::uint16_t>((two & 0x000F) | ((v & 0xFFF) << 4))
                          : static_cast<std::uint16_t>((two & 0xF000) | (v & 0xFFF));
            putLe16(fat, at, two);
            break;
        }
        case FatKind::Fat16: putLe16(fat, static_cast<std::size_t>(c) * 2, static_cast<std::uint16_t>(v)); break;
        case FatKind::Fat32: putLe32(fat, static_cast<std::size_t>(c) * 4, v); break;
        }
    }
}

void TinyFat::chain(std::initializer_list<std::int64_t> clusters) {
    const std::uint32_t end = kind == FatKind::Fat12 ? 0xFFF : kind == FatKind::Fat16 ? 0xFFFF : 0x0FFFFFFF;
    auto it = clusters.begin();
    for (; it + 1 != clusters.end(); ++it) setFat(*it, static_cast<std::uint32_t>(*(it + 1)));
    setFat(*it, end);
}

std::uint8_t* TinyFat::cluster(std::int64_t c) {
    std::int64_t sector = c == 0 ? rootStart() : dataStart() + (c - 2) * sectorsPerCluster;
    if (sector < 0 || static_cast<std::size_t>(sector) * bytesPerSector >= bytes.size())
        throw std::out_of_range("cluster outside the test image");
    return bytes.data() + static_cast<std::size_t>(sector) * bytesPerSector;
}

void TinyFat::putEntry(std::int64_t dir, std::size_t index, const std::string& name11, std::uint8_t attr,
                       std::uint32_t first, std::uint32_t size) {
    std::uint8_t* s = slot(dir, index);
    std::memset(s, 0, 32);
    std::memset(s, ' ', 11);
    std::memcpy(s, name11.data(), std::min<std::size_t>(11, name11.size()));
    s[11] = attr;
    std::span<std::uint8_t> v(s, 32);
    putLe16(v, 14, 0x6D2F);        // 13:41:30
    putLe16(v, 16, 0x5A84);        // 2025-04-04
    putLe16(v, 18, 0x5A84);
    putLe16(v, 20, static_cast<std::uint16_t>(first >> 16));
    putLe16(v, 22, 0x6D2F);
    putLe16(v, 24, 0x5A84);
    putLe16(v, 26, static_cast<std::uint16_t>(first));
    putLe32(v, 28, size);
}

void TinyFat::putLongPart(std::int64_t dir, std::size_t index, std::uint8_t sequence, const std::u16string& part) {
    std::uint8_t* s = slot(dir, index);
    std::memset(s, 0xFF, 32);
    s[0] = sequence;
    s[11] = 0x0F;
    s[12] = 0;
    s[13] = 0;
    s[26] = s[27] = 0;
    static constexpr std::size_t kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t k = 0; k < 13; ++k) {
        std::uint16_t unit = k < part.size() ? part[k] : (k == part.size() ? 0 : 0xFFFF);
        s[kAt[k]] = static_cast<std::uint8_t>(unit);
        s[kAt[k] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
}

void TinyFat::putDots(std::int64_t dir, std::uint32_t parent) {
    putEntry(dir, 0, ".          ", 0x10, static_cast<std::uint32_t>(dir), 0);
    putEntry(dir, 1, "..         ", 0x10, parent, 0);
}

std::unique_ptr<platform::MemoryVolumeSource> TinyFat::source() const {
    return std::make_unique<platform::MemoryVolumeSource>(bytes, "tiny.img");
}

std::unique_ptr<FatVolume> Load(const std::vector<std::uint8_t>& bytes, bool loadFat) {
    auto v = std::make_unique<FatVolume>([bytes](char letter) -> std::unique_ptr<platform::VolumeSource> {
        if (letter != 'C') return nullptr;
        return std::make_unique<platform::MemoryVolumeSource>(bytes, "tiny.img");
    });
    if (v->CheckDrive('C') != kDriveOk) return nullptr;
    if (loadFat && !v->LoadFat(1)) return nullptr;
    return v;
}

platform::MemoryVolumeSource& MemorySource(FatVolume& v) {
    return dynamic_cast<platform::MemoryVolumeSource&>(*v.Raw().Source('C'));
}

}  // namespace tw::fat::test

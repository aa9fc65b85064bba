/*
 * Reads a whole disk's partition table into a PartitionTable and recognizes FAT and NTFS boot
 * sectors. ReadPartitionTable builds a one-shot Reader over the disk. The Reader tries the GUID
 * partition table first: the primary, then the backup, at the reported sector size and then at the
 * other common size. Failing that, it reads the master boot record and its chain of extended boot
 * records. Every candidate entry goes through one checking step that refuses ranges beyond the
 * disk or overlapping an entry accepted earlier; each refusal and each damaged structure adds a
 * sentence to the problems instead of failing the read. The table's sectorSize is shared state:
 * the GPT probe rewrites it for each size it tries, and all later disk-size and offset arithmetic
 * divides or multiplies by it.
 */
#include "platform/partition_table.h"

#include "platform/digests.h"
#include "platform/disk_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace tw::platform {

using namespace layout;

namespace {

// Zero is rejected by the leading test, so a zero sectors-per-cluster or entry size never passes
// as a power of two.
bool IsPowerOfTwo(unsigned v) { return v && !(v & (v - 1)); }

// The logical sector size a source reports, when it is one a disk can have.
std::uint32_t SaneSectorSize(std::uint32_t ss) { return ss >= 512 && ss <= 4096 && IsPowerOfTwo(ss) ? ss : 512; }

// Only the low byte is printed, so the text is always four characters, e.g. 12 gives "0x0C"; eight
// bytes hold it with its terminator.
std::string Hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}

std::string MbrTypeName(std::uint8_t type) {
    const char* name = nullptr;
    switch (type) {
    case 0x01: name = "FAT12"; break;
    case 0x04: name = "FAT16 below 32 MiB"; break;
    case 0x06: name = "FAT16"; break;
    case 0x07: name = "NTFS or exFAT"; break;
    case 0x0B: name = "FAT32"; break;
    case 0x0C: name = "FAT32 LBA"; break;
    case 0x0E: name = "FAT16 LBA"; break;
    case 0x11: name = "Hidden FAT12"; break;
    case 0x14: name = "Hidden FAT16 below 32 MiB"; break;
    case 0x16: name = "Hidden FAT16"; break;
    case 0x17: name = "Hidden NTFS"; break;
    case 0x1B: name = "Hidden FAT32"; break;
    case 0x1C: name = "Hidden FAT32 LBA"; break;
    case 0x1E: name = "Hidden FAT16 LBA"; break;
    case 0x27: name = "Recovery"; break;
    case 0x82: name = "Linux swap"; break;
    case 0x83: name = "Linux"; break;
    case 0x8E: name = "Linux LVM"; break;
    case 0xEF: name = "EFI system"; break;
    default: break;
    }
    // A listed type gets its code appended, e.g. 0x0C gives "FAT32 LBA (0x0C)"; an unlisted one
    // such as 0x42 is just "0x42".
    return name ? std::string(name) + " (" + Hex2(type) + ")" : Hex2(type);
}

// The GUID text of 16 on-disk bytes (the first three groups are stored little-endian).
std::string GuidText(const std::uint8_t* g) {
    // The formatted GUID is 36 characters, so 40 bytes leave room for the terminator.
    char b[40];
    std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g), Le16(g + 4),
                  Le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return b;
}

// Reads one disk's table in a single pass; it holds a reference to the disk, so it must not
// outlive that source, which ReadPartitionTable meets by using it as a temporary.
class Reader {
public:
    Reader(VolumeSource& disk, const std::string& name) : disk_(disk), name_(name) {}

    PartitionTable read() {
        std::vector<std::uint8_t> s0(mbr::kSectorBytes);
        // An unreadable first sector yields the default table: scheme None, no partitions and no
        // problems.
        if (!disk_.read(0, s0.data(), s0.size())) return table_;
        const bool signature = s0[mbr::kSignature] == 0x55 && s0[mbr::kSignature + 1] == 0xAA;
        // A volume's boot sector also ends in 55 AA and has boot code where the entries would be:
        // nothing in it is read as a partition entry.
        const bool volume = ProbeBootSector(s0.data()) != FsHint::Unknown;
        // The search for a protective entry runs only on a sector that has the boot signature and
        // is not a volume's boot sector. Finding one makes readGpt look for a backup, and report a
        // damaged table, even when no GPT signature is found.
        bool protective = false;
        for (std::size_t i = 0; signature && !volume && i < mbr::kEntryCount; ++i)
            if (s0[mbr::kEntries + i * mbr::kEntrySize + mbr::kType] == mbr::kTypeGptProtective) protective = true;
        // The GPT is looked for before the volume and signature tests below end the read, so a
        // disk whose first sector lacks 55 AA can still be read from its GPT.
        if (readGpt(protective)) return table_;
        if (volume || !signature) return table_;
        // All four status bytes must be 0x00 or 0x80; any other value rejects the sector as a
        // table and leaves scheme None.
        for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
            const std::uint8_t status = s0[mbr::kEntries + i * mbr::kEntrySize + mbr::kStatus];
            if (status != 0x00 && status != 0x80) return table_;  // boot code or junk, not a table
        }
        readMbr(s0.data());
        return table_;
    }

private:
    // Counts whole sectors only, in the current table_.sectorSize: 1,000,000 bytes at 512 gives
    // 1953 sectors, and the trailing partial sector is dropped.
    std::uint64_t diskSectors() const { return disk_.size() / table_.sectorSize; }

    std::string partName(unsigned number) const { return "Partition " + std::to_string(number) + " of " + name_; }

    // Checks one entry (sectors first..first+count-1) and adds it, or says why it is left out.
    void add(unsigned number, std::uint64_t first, std::uint64_t count, std::string type) {
        const std::uint64_t sectors = diskSectors();
        // first < sectors is tested first so that sectors - first cannot wrap, and the count is
        // compared with the remainder so that no sum can overflow. For example, on a 1000-sector
        // disk, first 900 with count 200 is refused because 200 > 100.
        if (first >= sectors || count > sectors - first) {
            table_.problems.push_back(partName(number) + " lies beyond the end of the disk (sectors " +
                                      std::to_string(first) + " to " + std::to_string(first + count - 1) +
                                      ", the disk has " + std::to_string(sectors) + "); it is left out.");
            return;
        }
        PartitionEntry e;
        e.number = number;
        e.offset = first * table_.sectorSize;
        e.length = count * table_.sectorSize;
        e.type = std::move(type);
        // Overlap is tested only against entries already accepted, so the entry earlier in table
        // order wins: with [1 MiB, 2 MiB) accepted, [1.5 MiB, 3 MiB) is left out. The ranges are
        // half-open, so entries that merely touch do not overlap.
        for (const auto& o : table_.partitions) {
            if (e.offset < o.offset + o.length && o.offset < e.offset + e.length) {
                table_.problems.push_back(partName(number) + " overlaps partition " + std::to_string(o.number) +
                                          "; it is left out.");
                return;
            }
        }
        table_.partitions.push_back(std::move(e));
    }

    // ---- MBR ------------------------------------------------------------------------------------

    void readMbr(const std::uint8_t* s0) {
        table_.scheme = TableScheme::Mbr;
        // MBR sector numbers count in the reported logical sector size, clamped by SaneSectorSize.
        table_.sectorSize = SaneSectorSize(disk_.logicalSectorSize());
        struct Extended {
            std::uint64_t first, count;
        };
        std::vector<Extended> extended;
        // Primary slots keep numbers 1 to 4 even when earlier slots are empty: a lone entry in
        // slot 3 is partition 3. Extended entries are only collected here, so logical partitions
        // follow all primaries.
        for (unsigned i = 0; i < mbr::kEntryCount; ++i) {
            const std::uint8_t* e = s0 + mbr::kEntries + i * mbr::kEntrySize;
            const std::uint8_t type = e[mbr::kType];
            const std::uint64_t first = Le32(e + mbr::kFirstSector), count = Le32(e + mbr::kSectorCount);
            if (type == mbr::kTypeEmpty || count == 0) continue;
            if (mbr::IsExtendedType(type)) {
                extended.push_back({first, count});
                continue;
            }
            add(i + 1, first, count, MbrTypeName(type));
        }
        // One counter runs across every extended entry, so a second chain continues the numbering
        // where the first stopped.
        unsigned next = 5;
        for (const auto& x : extended) readLogicalChain(x.first, x.count, &next);
    }

    // The extended boot records form a chain. A record usually holds one logical partition
    // (relative to the record) and a link to the next record (relative to the extended partition),
    // but any of its four entries may be a data entry or the link: every data entry counts, in
    // entry order, and the first extended entry is followed. Logical partitions are numbered from
    // 5 in that order, as Linux numbers them.
    void readLogicalChain(std::uint64_t extFirst, std::uint64_t extCount, unsigned* number) {
        const std::uint64_t sectors = diskSectors();
        if (extFirst >= sectors || extCount > sectors - extFirst) {
            table_.problems.push_back("The extended partition of " + name_ +
                                      " lies beyond the end of the disk; its logical partitions are left out.");
            return;
        }
        const std::uint64_t extEnd = extFirst + extCount;
        // No disk has more logical partitions than this; a chain that claims more is damaged.
        constexpr int kMaxLogical = 256;
        // Sectors of records already read; a link back to any of them ends the walk instead of
        // looping forever.
        std::set<std::uint64_t> visited;
        std::vector<std::uint8_t> s(mbr::kSectorBytes);
        std::uint64_t ebr = extFirst;
        // The walk continues while the next record lies inside the extended partition. The first
        // record always does, because readMbr skips extended entries with a zero count.
        for (int n = 0; ebr >= extFirst && ebr < extEnd; ++n) {
            if (!visited.insert(ebr).second) {
                table_.problems.push_back("The chain of logical partitions of " + name_ + " loops back to sector " +
                                          std::to_string(ebr) + "; it is followed no further.");
                return;
            }
            // The cap is tested after the loop check, so 256 records are read and the 257th ends
            // the chain with a problem.
            if (n == kMaxLogical) {
                table_.problems.push_back("The chain of logical partitions of " + name_ + " holds more than " +
                                          std::to_string(kMaxLogical) + " entries; it is followed no further.");
                return;
            }
            if (!disk_.read(ebr * table_.sectorSize, s.data(), s.size()) || s[mbr::kSignature] != 0x55 ||
                s[mbr::kSignature + 1] != 0xAA) {
                table_.problems.push_back("The extended boot record at sector " + std::to_string(ebr) + " of " +
                                          name_ + " is unreadable or damaged; the chain ends there.");
                return;
            }
            // Only the first extended-type entry of a record is followed; any later ones are
            // ignored.
            const std::uint8_t* link = nullptr;
            for (unsigned i = 0; i < mbr::kEntryCount; ++i) {
                const std::uint8_t* entry = s.data() + mbr::kEntries + i * mbr::kEntrySize;
                if (entry[mbr::kType] == mbr::kTypeEmpty || Le32(entry + mbr::kSectorCount) == 0) continue;
                if (mbr::IsExtendedType(entry[mbr::kType])) {
                    if (!link) link = entry;
                    continue;
                }
                // The number is taken before the bounds test, so a refused logical partition still
                // uses its number and the ones after it keep their chain positions.
                const unsigned num = (*number)++;
                // Data entries are relative to their own record: a record at sector 2048 with a
                // first sector of 63 places the partition at 2111.
                const std::uint64_t first = ebr + Le32(entry + mbr::kFirstSector);
                const std::uint64_t count = Le32(entry + mbr::kSectorCount);
                // Checked against the extended partition here; add then checks it against the disk
                // and the earlier entries.
                if (first >= extEnd || count > extEnd - first)
                    table_.problems.push_back(partName(num) + " lies outside its extended partition; it is left out.");
                else
                    add(num, first, count, MbrTypeName(entry[mbr::kType]));
            }
            // A record with no link ends the chain normally, with no problem recorded.
            if (!link) return;
            // The link is relative to the start of the extended partition, not to this record:
            // with the extended partition at 2048 and a link of 50000, the next record is at
            // 52048.
            ebr = extFirst + Le32(link + mbr::kFirstSector);
        }
        // Reached only when a link leads outside the extended partition.
        table_.problems.push_back("The chain of logical partitions of " + name_ +
                                  " points outside its extended partition; it is followed no further.");
    }

    // ---- GPT ------------------------------------------------------------------------------------

    struct GptHeader {
        std::uint64_t current = 0, backup = 0, entriesLba = 0;
        std::uint32_t entryCount = 0, entrySize = 0, entriesCrc = 0;
    };

    // Reads and checks the header at `lba`: signature, size, CRC, own position, entry array bounds.
    bool readGptHeader(std::uint64_t lba, GptHeader* h) {
        const std::uint32_t ss = table_.sectorSize;
        std::vector<std::uint8_t> s(ss);
        // The header fills one sector of the size being tried.
        if (lba >= diskSectors() || !disk_.read(lba * ss, s.data(), ss)) return false;
        if (std::memcmp(s.data() + gpt::kSignature, gpt::kSignatureText, 8) != 0) return false;
        const std::uint32_t size = Le32(s.data() + gpt::kHeaderSize);
        // The CRC covers only the header's declared size, which must lie between the minimum and
        // one sector.
        if (size < gpt::kMinHeaderSize || size > ss) return false;
        const std::uint32_t crc = Le32(s.data() + gpt::kHeaderCrc);
        // The CRC is computed with its own field zeroed; zeroing the local copy lets Crc32 run
        // over the header in place.
        PutLe32(s.data() + gpt::kHeaderCrc, 0);
        if (Crc32(s.data(), size) != crc) return false;
        h->current = Le64(s.data() + gpt::kCurrentLba);
        h->backup = Le64(s.data() + gpt::kBackupLba);
        h->entriesLba = Le64(s.data() + gpt::kEntriesLba);
        h->entryCount = Le32(s.data() + gpt::kEntryCount);
        h->entrySize = Le32(s.data() + gpt::kEntrySize);
        h->entriesCrc = Le32(s.data() + gpt::kEntriesCrc);
        // A header must name the sector it was read from, so a primary found at the backup's
        // place, or the reverse, is refused.
        if (h->current != lba) return false;
        if (h->entrySize < gpt::kMinEntrySize || h->entrySize > gpt::kMaxEntrySize || !IsPowerOfTwo(h->entrySize) ||
            h->entryCount == 0 || h->entryCount > gpt::kMaxEntryCount)
            return false;
        // Both factors are 32-bit, so the 64-bit product cannot overflow. For example, 128 entries
        // of 128 bytes need 16384 bytes between the array's first sector and the end of the disk.
        const std::uint64_t bytes = std::uint64_t(h->entryCount) * h->entrySize;
        return h->entriesLba < diskSectors() && bytes <= disk_.size() - h->entriesLba * ss;
    }

    bool readGptEntries(const GptHeader& h, std::vector<std::uint8_t>* entries) {
        // The buffer holds the whole array; its size is already bounded by the entry count and
        // entry size limits and by the disk-fit check in readGptHeader.
        entries->assign(std::size_t(h.entryCount) * h.entrySize, 0);
        // Entries are accepted only when their CRC matches the one in the header.
        return disk_.read(h.entriesLba * table_.sectorSize, entries->data(), entries->size()) &&
               Crc32(entries->data(), entries->size()) == h.entriesCrc;
    }

    bool readGpt(bool protectiveMbr) {
        // The header lies in the second logical sector: 512 bytes on most disks, 4096 on 4Kn ones.
        const std::uint32_t preferred = SaneSectorSize(disk_.logicalSectorSize());
        // Kept across both sizes, so a signature seen at either size still ends in a Gpt result
        // below.
        bool signature = false;  // a header with a sound CRC, or at least its signature, was seen
        for (std::uint32_t ss : {preferred, preferred == 512u ? 4096u : 512u}) {
            // Set before each try because diskSectors, readGptHeader and readGptEntries all use
            // it. On success it keeps the size that worked.
            table_.sectorSize = ss;
            // Disks of fewer than three sectors at this size are skipped.
            if (diskSectors() < 3) continue;
            GptHeader primary, backup;
            std::vector<std::uint8_t> entries;
            const bool primaryHeader = readGptHeader(1, &primary);
            if (primaryHeader && readGptEntries(primary, &entries)) {
                table_.scheme = TableScheme::Gpt;
                readGptEntryArray(primary, entries);
                return true;
            }
            std::vector<std::uint8_t> s(ss);
            // Either a header that passed its checks but whose entries failed, or a bare signature
            // where the header belongs, counts as a signature.
            if (primaryHeader || (disk_.read(ss, s.data(), ss) && std::memcmp(s.data(), gpt::kSignatureText, 8) == 0))
                signature = true;
            // With no signature and no protective entry, this size shows no sign of a GPT, and no
            // backup is searched at it.
            if (!signature && !protectiveMbr) continue;
            // The primary header or its entries are damaged: the backup at the last sector (or
            // where the primary says it is) stands in.
            std::vector<std::uint64_t> places{diskSectors() - 1};
            // The primary's own pointer to its backup is tried as well when it differs from the
            // last sector.
            if (primaryHeader && primary.backup != diskSectors() - 1) places.push_back(primary.backup);
            for (std::uint64_t lba : places) {
                if (readGptHeader(lba, &backup) && readGptEntries(backup, &entries)) {
                    table_.scheme = TableScheme::Gpt;
                    table_.problems.push_back("The primary GUID partition table of " + name_ +
                                              " is damaged; its backup copy at the end of the disk is used.");
                    readGptEntryArray(backup, entries);
                    return true;
                }
            }
        }
        // Evidence of a GPT without a readable copy still sets scheme Gpt with no partitions, so
        // read() returns without reading the MBR entries.
        if (protectiveMbr || signature) {
            table_.scheme = TableScheme::Gpt;
            table_.problems.push_back("Both GUID partition tables of " + name_ +
                                      " are damaged; no partition can be read from them.");
            return true;
        }
        // Undoes the last size tried above, so that readMbr starts from the clamped reported size.
        table_.sectorSize = SaneSectorSize(disk_.logicalSectorSize());
        return false;
    }

    void readGptEntryArray(const GptHeader& h, const std::vector<std::uint8_t>& entries) {
        // An all-zero type GUID marks an unused slot.
        static const std::uint8_t zero[16] = {};
        // Numbers follow slots, so slot 0 is partition 1, and gaps in the array leave gaps in the
        // numbering.
        for (std::uint32_t i = 0; i < h.entryCount; ++i) {
            const std::uint8_t* e = entries.data() + std::size_t(i) * h.entrySize;
            if (std::memcmp(e + gpt::kTypeGuid, zero, 16) == 0) continue;
            const std::uint64_t first = Le64(e + gpt::kFirstLba), last = Le64(e + gpt::kLastLba);
            if (last < first) {
                table_.problems.push_back(partName(i + 1) + " ends before it begins; it is left out.");
                continue;
            }
            // Only first 0 and last 2^64 - 1 wrap the count to 0.
            const std::uint64_t count = last - first + 1;
            if (count == 0) {
                table_.problems.push_back(partName(i + 1) + " lies beyond the end of the disk; it is left out.");
                continue;
            }
            // add checks the range against the disk's size and against earlier entries.
            add(i + 1, first, count, GptTypeName(e + gpt::kTypeGuid));
        }
    }

    VolumeSource& disk_;
    std::string name_;
    // Filled in by every step and returned by copy from read().
    PartitionTable table_;
};

}  // namespace

// NTFS and exFAT are recognized by their eight-byte name at offset 3. Any other sector must pass a
// FAT parameter test, and only the first 17 bytes of the sector are read.
FsHint ProbeBootSector(const std::uint8_t* b) {
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0) return FsHint::Ntfs;
    // exFAT is read by the FAT module.
    if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) return FsHint::Fat;
    const unsigned bps = Le16(b + 11);
    const unsigned spc = b[13];
    const unsigned reserved = Le16(b + 14);
    const unsigned fats = b[16];
    // The first byte must be one of the two x86 jump opcodes that begin a boot sector.
    const bool jump = b[0] == 0xEB || b[0] == 0xE9;
    // For example, 512 bytes per sector, 8 sectors per cluster, 32 reserved sectors and 2 FATs
    // pass, while 0 reserved sectors or 5 FATs fail.
    if (jump && IsPowerOfTwo(bps) && bps >= 512 && bps <= 4096 && IsPowerOfTwo(spc) && reserved >= 1 && fats >= 1 &&
        fats <= 4)
        return FsHint::Fat;
    return FsHint::Unknown;
}

FsHint ProbeFileSystem(VolumeSource& source, std::uint64_t offset) {
    std::uint8_t b[512];
    // A failed or short read gives Unknown without probing.
    if (!source.read(offset, b, sizeof b)) return FsHint::Unknown;
    return ProbeBootSector(b);
}

std::string GptTypeName(const std::uint8_t* guid) {
    const std::string text = GuidText(guid);
    static const struct {
        const char* guid;
        const char* name;
    } known[] = {
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data"},
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    };
    // The comparison uses the uppercase text that GuidText prints, and an unlisted GUID is
    // returned as that text.
    for (const auto& k : known)
        if (text == k.guid) return k.name;
    return text;
}

PartitionTable ReadPartitionTable(VolumeSource& disk, const std::string& name) { return Reader(disk, name).read(); }

}  // namespace tw::platform

// Helpers shared by the NTFS tests: a builder of file records, image loading, running tools.
#pragma once

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_layout.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/volume_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace tw::ntfs::test {

// Path of a fixture image under NTFS_FIXTURE_DIR.
inline std::string fixture(const std::string& name) { return std::string(NTFS_FIXTURE_DIR) + "/" + name; }

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream is opened at its end, so tellg gives the file size; a file that cannot be opened
    // gives an empty vector.
    std::vector<std::uint8_t> bytes(in ? std::size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Runs a shell command and returns its standard output; fails the test when it cannot run.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // A command that cannot be started fails the test but still returns, with empty output.
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// `command -v` exits with 0 only when the shell finds the tool; otherwise the assertion fails with
// the install hint.
inline void requireTool(const char* tool) {
    ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()), 0)
        << tool << " is missing: install sleuthkit / ntfs-3g";
}

// An opener that serves one in-memory source as drive C and counts the opens.
struct MemoryDrive {
    std::shared_ptr<platform::MemoryVolumeSource> source;
    // Counts every call of the opener, refused letters included.
    int opens = 0;
    // Non-owning pointer to the source, kept after the opener hands ownership over, so a test can
    // still make reads fail (setFailReadsFrom); it stays valid only while the holder of the source
    // keeps it.
    platform::MemoryVolumeSource* raw = nullptr;

    explicit MemoryDrive(std::vector<std::uint8_t> bytes) {
        auto owned = std::make_unique<platform::MemoryVolumeSource>(std::move(bytes));
        raw = owned.get();
        pending = std::move(owned);
    }
    VolumeOpener opener() {
        // Captures `this`: the MemoryDrive must outlive every volume using this opener.
        return [this](char letter) -> std::unique_ptr<platform::VolumeSource> {
            ++opens;
            // The source is handed over once: after `pending` is moved out, later opens of C
            // return nullptr as well.
            if (letter != 'C' || !pending) return nullptr;
            return std::move(pending);
        };
    }
    // Owns the source until the first open of C.
    std::unique_ptr<platform::MemoryVolumeSource> pending;
};

// Builds one 1 KiB file record, attribute by attribute, with correct lengths and fixups undone
// (the bytes are as after fixups: ready for MftModel::LoadMftRecordBytes).
class RecordBuilder {
public:
    // Header: the update sequence array at 48 with 3 entries (the number plus one word for each of
    // two 512-byte sectors), the first attribute at 56, flags bit 0 in use and bit 1 directory;
    // finish() makes even an empty record complete.
    explicit RecordBuilder(bool inUse = true, bool directory = false) : rec_(1024, 0) {
        std::memcpy(rec_.data(), "FILE", 4);
        put(layout::record::kUsaOffset, 48, 2);
        put(layout::record::kUsaCount, 3, 2);
        put(layout::record::kFirstAttribute, 56, 2);
        put(layout::record::kFlags, (inUse ? 1 : 0) | (directory ? 2 : 0), 2);
        pos_ = 56;
        finish();
    }
    // Writes the 8-byte base record reference, which makes this record an extension of that one.
    RecordBuilder& base(std::uint64_t baseRecord) { put(layout::record::kBaseRecord, baseRecord, 8); return *this; }

    // The name sits at 24 and the value after it, both rounded to 8: with no name and a 48-byte
    // value, valueOff is 24 and len align(72) = 72; with a 2-character name, valueOff is align(28)
    // = 32.
    RecordBuilder& resident(std::uint32_t type, const std::vector<std::uint8_t>& value, const std::u16string& name = u"") {
        const std::size_t nameOff = 24, valueOff = align(nameOff + name.size() * 2);
        const std::size_t len = align(valueOff + value.size());
        begin(type, len, false, name, nameOff);
        // Value length at +16 (4 bytes), value offset at +20 (2 bytes).
        put(pos_ + 16, value.size(), 4);
        put(pos_ + 20, valueOff, 2);
        std::copy(value.begin(), value.end(), rec_.begin() + std::ptrdiff_t(pos_ + valueOff));
        return advance(len);
    }
    // Name at 64, mapping pairs after it; the +1 leaves room for the terminating zero, already
    // there since the record starts zeroed: 6 pair bytes with no name give len align(71) = 72.
    RecordBuilder& nonResident(std::uint32_t type, const std::vector<std::uint8_t>& pairs, std::int64_t dataSize,
                               const std::u16string& name = u"") {
        const std::size_t nameOff = 64, pairsOff = align(nameOff + name.size() * 2);
        const std::size_t len = align(pairsOff + pairs.size() + 1);
        begin(type, len, true, name, nameOff);
        // Pairs offset at +32 and data size at +48; the VCN range and allocated size stay zero.
        put(pos_ + 32, pairsOff, 2);
        put(pos_ + 48, std::uint64_t(dataSize), 8);
        std::copy(pairs.begin(), pairs.end(), rec_.begin() + std::ptrdiff_t(pos_ + pairsOff));
        return advance(len);
    }
    RecordBuilder& fileName(const std::u16string& name, std::uint8_t ns, std::uint64_t parent) {
        // $FILE_NAME value: parent reference in bytes 0-7, name length in characters at 64,
        // namespace at 65, then the name in UTF-16 little-endian from 66; times and sizes stay
        // zero.
        std::vector<std::uint8_t> v(66 + name.size() * 2, 0);
        for (int i = 0; i < 8; ++i) v[i] = std::uint8_t(parent >> (8 * i));
        v[64] = std::uint8_t(name.size());
        v[65] = ns;
        for (std::size_t i = 0; i < name.size(); ++i) {
            v[66 + 2 * i] = std::uint8_t(name[i]);
            v[67 + 2 * i] = std::uint8_t(name[i] >> 8);
        }
        return resident(0x30, v);
    }
    RecordBuilder& stdInfo(std::uint64_t created, std::uint64_t modified, std::uint64_t accessed, std::uint16_t flags) {
        // $STANDARD_INFORMATION value of 48 bytes: created at 0, modified at 8, accessed at 24 and
        // the flags as a 16-bit word at 32; offset 16 stays zero.
        std::vector<std::uint8_t> v(48, 0);
        auto put8 = [&](std::size_t o, std::uint64_t x) { for (int i = 0; i < 8; ++i) v[o + i] = std::uint8_t(x >> (8 * i)); };
        put8(0, created);
        put8(8, modified);
        put8(24, accessed);
        v[32] = std::uint8_t(flags);
        v[33] = std::uint8_t(flags >> 8);
        return resident(0x10, v);
    }
    // A resident $ATTRIBUTE_LIST naming (type, record) pairs.
    RecordBuilder& attributeList(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& entries) {
        std::vector<std::uint8_t> v;
        for (auto [type, ref] : entries) {
            // Each entry is 32 bytes: attribute type at 0, entry length 32 at 4, record reference
            // at 16; every other field stays zero.
            std::vector<std::uint8_t> e(32, 0);
            for (int i = 0; i < 4; ++i) e[i] = std::uint8_t(type >> (8 * i));
            e[4] = 32;
            for (int i = 0; i < 8; ++i) e[16 + i] = std::uint8_t(ref >> (8 * i));
            v.insert(v.end(), e.begin(), e.end());
        }
        return resident(0x20, v);
    }

    // Returned by reference, so a test can edit the bytes after building.
    std::vector<std::uint8_t>& bytes() { return rec_; }
    // Offset where the next attribute would start, which is where the end marker sits now.
    std::size_t attrPos() const { return pos_; }
    // Little-endian write through layout::putLe, given the record's size as its bound.
    void put(std::size_t off, std::uint64_t v, unsigned width) { layout::putLe(rec_.data(), rec_.size(), off, v, width); }

private:
    // Rounds up to a multiple of 8: 28 becomes 32, 72 stays 72.
    static std::size_t align(std::size_t n) { return (n + 7) & ~std::size_t(7); }
    void begin(std::uint32_t type, std::size_t len, bool nonResident, const std::u16string& name, std::size_t nameOff) {
        put(pos_, type, 4);
        put(pos_ + 4, len, 4);
        rec_[pos_ + 8] = nonResident ? 1 : 0;
        rec_[pos_ + 9] = std::uint8_t(name.size());
        // The name offset is written as 0 when there is no name; names are stored as 16-bit
        // little-endian units.
        put(pos_ + 10, name.empty() ? 0 : nameOff, 2);
        for (std::size_t i = 0; i < name.size(); ++i) put(pos_ + nameOff + 2 * i, name[i], 2);
    }
    RecordBuilder& advance(std::size_t len) {
        // The next attribute's header overwrites this end marker when it is added.
        pos_ += len;
        finish();
        return *this;
    }
    void finish() {
        // After every attribute the end marker goes at pos_ and bytes in use become pos_ + 8 (an
        // empty record: 56 + 8 = 64), so the record is complete at each step.
        put(pos_, 0xFFFFFFFF, 4);
        put(layout::record::kBytesInUse, pos_ + 8, 4);
        put(layout::record::kBytesAllocated, 1024, 4);
    }
    std::vector<std::uint8_t> rec_;
    std::size_t pos_ = 0;
};

// A model filled from built records (record n = records[n]); records 0-5 are placeholders with the
// root directory at 5.
struct BuiltModel {
    // The opener never gives a source: the model is fed only bytes through load().
    NtfsVolume volume{[](char) { return nullptr; }};
    MftModel model{volume};

    void load(std::vector<std::vector<std::uint8_t>> records, bool dosNames = false) {
        // Clear first, so a second load does not mix with the records of the first.
        model.Clear();
        model.DosFileNames = dosNames;
        for (std::size_t i = 0; i < records.size(); ++i)
            model.LoadMftRecordBytes(std::int32_t(i), records[i].data(), records[i].size());
        model.FinishLoad();
    }
    // Records 0-4 are named $sys0 to $sys4 in namespace 3 with parent 5; record 5 is a directory
    // named "." whose parent is itself.
    static std::vector<std::vector<std::uint8_t>> systemRecords() {
        std::vector<std::vector<std::uint8_t>> r;
        for (int i = 0; i < 5; ++i) r.push_back(RecordBuilder().fileName(u"$sys" + std::u16string(1, char16_t('0' + i)), 3, 5).bytes());
        r.push_back(RecordBuilder(true, true).fileName(u".", 3, 5).bytes());
        return r;
    }
};

// A copy of the 3 TiB sparse fixture whose $MFT claims one run of 2^30 clusters from its own
// start (far more records than the volume can hold), and optionally a data size to match.
inline std::string ForgedHugeCopy(const std::string& name, std::int64_t dataSize) {
    // The process id in the name keeps concurrent test processes from sharing a copy.
    const std::string path = ::testing::TempDir() + name + "-" + std::to_string(::getpid()) + ".img";
    int status = 0;
    // --sparse=always keeps the fixture's holes, so the 3 TiB copy takes little real disk space.
    run("cp --sparse=always '" + fixture("ntfs-huge.img") + "' '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    NtfsVolume vol([&](char l) { return l == 'C' ? platform::openVolumeSource(path) : nullptr; });
    EXPECT_EQ(vol.LoadVolume('C'), kLoaded);
    tbytearray rec;
    EXPECT_TRUE(vol.ReadMftRecord('C', true, rec, 0));
    std::size_t dataAttr = 0;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        // The first non-resident $DATA (type 0x80) wins; offset 0 can never be an attribute, so it
        // serves as "not found".
        if (a.type == 0x80 && a.nonResident && dataAttr == 0) dataAttr = a.offset;
    });
    EXPECT_NE(dataAttr, 0u);
    // The absolute offset of the pairs in the record is the attribute offset plus the pairs offset
    // stored at +32.
    const std::size_t pairs = dataAttr + layout::le16(rec.data(), rec.size(), dataAttr + 32);
    // The attribute must reach at least 8 bytes past its pairs, so the forged run overwrites only
    // bytes inside the attribute.
    EXPECT_GE(layout::le32(rec.data(), rec.size(), dataAttr + 4) + dataAttr, pairs + 8);
    const auto lcn = std::uint64_t(vol.geometry().MftLcn());
    // Below 0x800000 the LCN fits the 3-byte signed offset with its top bit clear, so it decodes
    // as positive.
    EXPECT_LT(lcn, 0x800000u);
    // Header 0x34: a 4-byte length (0x40000000 clusters) and a 3-byte LCN, filling the 8 bytes.
    const std::uint8_t runs[] = {0x34, 0x00, 0x00, 0x00, 0x40, std::uint8_t(lcn), std::uint8_t(lcn >> 8), std::uint8_t(lcn >> 16)};
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Record 0 starts at the $MFT's first sector, so each write goes to that byte position plus
    // its offset inside the record.
    const std::int64_t at = vol.geometry().MftStartSector * 512;
    f.seekp(at + std::int64_t(pairs));
    f.write(reinterpret_cast<const char*>(runs), sizeof runs);
    // With a positive `dataSize` the $DATA size is overwritten too; otherwise it stays as on disk.
    if (dataSize > 0) {
        std::uint8_t size[8];
        for (int i = 0; i < 8; ++i) size[i] = std::uint8_t(std::uint64_t(dataSize) >> (8 * i));
        f.seekp(at + std::int64_t(dataAttr + layout::attr::kDataSize));
        f.write(reinterpret_cast<const char*>(size), sizeof size);
    }
    // Checks that every seek and write on the stream succeeded.
    EXPECT_TRUE(f.good());
    return path;
}

}  // namespace tw::ntfs::test

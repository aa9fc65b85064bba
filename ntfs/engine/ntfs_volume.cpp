/*
 * Reads an NTFS volume's geometry from its boot record, finds the run lists of $MFT (record 0) and
 * $Bitmap (record 6), and then serves reads and writes of MFT records, clusters and $Bitmap bits
 * over the raw source. LoadVolume has to succeed first: it fills geo_, gives the raw reader its
 * sector size and sector total, loads $MFT's runs (which also set MftRecordCount), then $Bitmap's
 * runs and a one-sector bitmap buffer. Record numbers reach sectors only through mapRecord and
 * mapMftSectors, which split a record that straddles two runs into pieces. IsClusterInUse and
 * NextBitmapChange share bitmapBuffer_ and bitmapSector_, the one $Bitmap sector held in memory.
 */
#include "ntfs/engine/ntfs_volume.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/ntfs_layout.h"
#include "ntfs/engine/ntfs_text.h"
#include "platform/other_file_system.h"

#include <algorithm>
#include <cstring>

namespace tw::ntfs {

using namespace layout;

namespace {

// A record size decoded above this becomes 0, which LoadVolume's geometry check rejects.
constexpr std::int32_t kMaxRecordSize = 65536;

char upper(char letter) {
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Reads `width` little-endian bytes from the 80 kept boot bytes; a field outside them reads as 0.
std::int64_t bootField(const std::array<std::uint8_t, 80>& b, std::size_t off, unsigned width) {
    return static_cast<std::int64_t>(readLe(b.data(), b.size(), off, width));
}

// Size of a record from its encoded boot-record byte: negative v means 2^-v bytes, else v clusters.
std::int64_t decodeRecordSize(std::uint8_t code, std::int64_t bytesPerCluster) {
    // Example: code 0xF6 is -10 and gives 1024 bytes; code 1 with 4096-byte clusters gives 4096. A
    // negative code beyond -31 gives 0.
    const auto v = static_cast<std::int8_t>(code);
    if (v < 0) return -v <= 31 ? (std::int64_t(1) << -v) : 0;
    return v * bytesPerCluster;
}

}  // namespace

std::int64_t NtfsGeometry::TotalSectors() const { return bootField(BootRecord, boot::kTotalSectors, 8); }
std::int64_t NtfsGeometry::MftLcn() const { return bootField(BootRecord, boot::kMftLcn, 8); }
std::int64_t NtfsGeometry::MftMirrorLcn() const { return bootField(BootRecord, boot::kMftMirrorLcn, 8); }
std::uint64_t NtfsGeometry::SerialNumber() const {
    return static_cast<std::uint64_t>(bootField(BootRecord, boot::kSerialNumber, 8));
}
std::uint8_t NtfsGeometry::MediaDescriptor() const { return BootRecord[boot::kMediaDescriptor]; }
std::uint16_t NtfsGeometry::SectorsPerTrack() const {
    return static_cast<std::uint16_t>(bootField(BootRecord, boot::kSectorsPerTrack, 2));
}
std::uint16_t NtfsGeometry::Heads() const { return static_cast<std::uint16_t>(bootField(BootRecord, boot::kHeads, 2)); }

// Entry 0 of the update sequence array is the number stamped over the last two bytes of every
// sector; entries 1 to n - 1 hold the bytes it covered. Each covered pair is put back even when a
// check fails. The result is false when the array cannot cover every sector or a sector's tail
// does not carry the number. Example: a 1024-byte record in 512-byte sectors needs n >= 3 and
// restores bytes 510-511 and 1022-1023.
bool ApplyFixups(std::uint8_t* rec, std::size_t size, std::uint32_t bytesPerSector) {
    if (bytesPerSector < 2) return true;
    const std::size_t a = le16(rec, size, record::kUsaOffset);
    const std::size_t n = le16(rec, size, record::kUsaCount);
    const std::size_t sectors = size / bytesPerSector;
    // The update sequence number and one entry per sector, all inside the block.
    bool whole = n >= sectors + 1 && a + 2 * n <= size;
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t target = i * bytesPerSector - 2;
        const std::size_t source = a + 2 * i;
        if (target + 2 > size) break;  // later entries lie further out still
        if (source + 2 > size) break;
        if (rec[target] != rec[a] || rec[target + 1] != rec[a + 1]) whole = false;
        rec[target] = rec[source];
        rec[target + 1] = rec[source + 1];
    }
    return whole;
}

NtfsVolume::NtfsVolume(VolumeOpener opener) : raw_(std::move(opener)) {}

bool NtfsVolume::LoadBootRecord(char letter) {
    // The sector size is not known before sector 0 is read; 4096 bytes cover every sector size.
    putLe(geo_.BootRecord.data(), geo_.BootRecord.size(), boot::kBytesPerSector, 4096, 2);
    raw_.setBytesPerSector(4096);
    std::vector<std::uint8_t> buf(4096);
    platform::VolumeSource* src = raw_.source(letter);
    bool ok = false;
    if (src) {
        // A volume smaller than 4096 bytes still has a readable boot sector.
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(src->size(), 4096));
        ok = len >= boot::kKeptBytes && src->read(0, buf.data(), len);
    }
    if (!ok) return false;
    // Only the first 80 bytes are kept; geometry getters read nothing past them.
    std::memcpy(geo_.BootRecord.data(), buf.data(), boot::kKeptBytes);
    // The declared sector size is taken here as it stands; LoadVolume's geometry check rejects
    // sizes it cannot use.
    raw_.setBytesPerSector(static_cast<std::uint32_t>(bootField(geo_.BootRecord, boot::kBytesPerSector, 2)));
    return true;
}

// Clears the previous volume's state first, so a failed load leaves DriveLetter at '?' with empty
// run lists; the letter is set only once every step has succeeded. The codes come in the order the
// steps run: boot record, NTFS signature, $MFT, $Bitmap.
int NtfsVolume::LoadVolume(char letter) {
    letter = upper(letter);
    geo_.DriveLetter = '?';
    geo_.MftRuns.clear();
    geo_.BitmapRuns.clear();
    geo_.MftRecordCount = 0;
    otherFileSystem_.clear();
    geo_.TotalDamage = DamagedTotal::None;
    if (letter < 'A' || letter > 'Z' || !LoadBootRecord(letter)) return kBootRecordUnreadable;
    if (std::memcmp(geo_.BootRecord.data() + boot::kSystemId, "NTFS    ", 8) != 0) return kNotNtfs;

    const auto& b = geo_.BootRecord;
    geo_.BytesPerSector = static_cast<std::int32_t>(bootField(b, boot::kBytesPerSector, 2));
    // Volumes with clusters above 64 KiB store the sectors per cluster as a negative power of two.
    const std::uint8_t spcCode = b[boot::kSectorsPerCluster];
    // Example: 0x08 gives 8; 0xF4 gives 2^12 = 4096 sectors; a code whose power would exceed 20
    // gives 0, which fails the geometry check.
    geo_.SectorsPerCluster = spcCode <= 0x80 ? spcCode : (256 - spcCode <= 20 ? (1 << (256 - spcCode)) : 0);
    const std::int64_t bpc = std::int64_t(geo_.BytesPerSector) * geo_.SectorsPerCluster;
    geo_.BytesPerCluster = bpc <= INT32_MAX ? static_cast<std::int32_t>(bpc) : 0;
    const std::int64_t bpr = decodeRecordSize(b[boot::kMftRecordSize], geo_.BytesPerCluster);
    geo_.BytesPerMftRecord = bpr <= kMaxRecordSize ? static_cast<std::int32_t>(bpr) : 0;
    geo_.BytesPerIndexRecord = decodeRecordSize(b[boot::kIndexRecordSize], geo_.BytesPerCluster);
    geo_.SectorsPerMftRecord = geo_.BytesPerSector > 0 ? geo_.BytesPerMftRecord / geo_.BytesPerSector : 0;
    const std::int64_t mftLcn = geo_.MftLcn();
    const std::int64_t totalSectors = geo_.TotalSectors();
    // -1 when the $MFT cluster is negative or its sector number would overflow; that also fails
    // the geometry check.
    geo_.MftStartSector = (mftLcn >= 0 && geo_.SectorsPerCluster > 0 && mftLcn <= INT64_MAX / geo_.SectorsPerCluster)
                              ? mftLcn * geo_.SectorsPerCluster
                              : -1;
    // TotalDamageOf reads MftStartSector and SectorsPerMftRecord, so it has to run after both are
    // set.
    geo_.TotalDamage = TotalDamageOf(totalSectors, letter);
    std::int64_t usedSectors = totalSectors;
    if (geo_.TotalDamage != DamagedTotal::None) {
        // Every walk over the volume's clusters is then bounded by what the source holds.
        const platform::VolumeSource* src = raw_.source(letter);
        const std::uint64_t held = src ? std::min<std::uint64_t>(src->size(), INT64_MAX) : 0;
        usedSectors = geo_.BytesPerSector > 0 ? static_cast<std::int64_t>(held / std::uint64_t(geo_.BytesPerSector)) : 0;
    }
    geo_.TotalClusters = geo_.SectorsPerCluster > 0 && usedSectors > 0 ? usedSectors / geo_.SectorsPerCluster : 0;
    raw_.setTotalSectors(usedSectors > 0 ? usedSectors : 0);
    // Sector size and sector total have just changed, so nothing cached under the old ones may be
    // served.
    raw_.InvalidateReadCache();

    // A geometry that no sector arithmetic can use (zero sizes, records that are not whole sectors)
    // cannot lead to $MFT.
    const bool sane = geo_.BytesPerSector >= 256 && geo_.BytesPerSector <= 4096 &&
                      (geo_.BytesPerSector & (geo_.BytesPerSector - 1)) == 0 && geo_.SectorsPerCluster > 0 &&
                      geo_.BytesPerCluster > 0 && geo_.BytesPerMftRecord >= geo_.BytesPerSector &&
                      geo_.BytesPerMftRecord % geo_.BytesPerSector == 0 && geo_.MftStartSector >= 0;
    if (!sane || !LoadMftRuns(letter)) return kMftNotFound;
    if (!LoadBitmapRuns(letter)) return kBitmapNotFound;
    if (platform::VolumeSource* src = raw_.source(letter)) otherFileSystem_ = platform::OtherFileSystemOn(*src, platform::FsHint::Ntfs);
    geo_.DriveLetter = letter;
    return kLoaded;
}

std::string NtfsVolume::OtherFileSystemWarning() const { return platform::OtherFileSystemWarning(otherFileSystem_, "NTFS"); }

// The checks run in order and the first that holds decides. EndsBeforeMft example: 100 sectors
// with 2-sector records allow $MFT to start no later than sector 98; a start at 99 is damaged.
// FarBeyondSource is skipped when there is no source or it holds 0 bytes.
DamagedTotal NtfsVolume::TotalDamageOf(std::int64_t totalSectors, char letter) {
    const std::int64_t bps = geo_.BytesPerSector;
    if (bps <= 0) return DamagedTotal::None;  // no sector arithmetic at all: the load fails anyway
    if (totalSectors <= 0) return DamagedTotal::NotPositive;
    if (totalSectors > INT64_MAX / bps) return DamagedTotal::TooLarge;
    if (geo_.MftStartSector >= 0 && geo_.SectorsPerMftRecord > 0 &&
        geo_.MftStartSector >= totalSectors - geo_.SectorsPerMftRecord + 1)
        return DamagedTotal::EndsBeforeMft;
    const platform::VolumeSource* src = raw_.source(letter);
    const std::uint64_t held = src ? src->size() : 0;
    if (held > 0 && std::uint64_t(totalSectors * bps) / std::uint64_t(kCutImageFactor) > held)
        return DamagedTotal::FarBeyondSource;
    return DamagedTotal::None;
}

// Any other code, kLoaded included, gives the empty string.
std::string NtfsVolume::LoadVolumeMessage(int code, char letter) {
    const char* first = nullptr;
    switch (code) {
        case kBootRecordUnreadable: first = "Error loading boot record"; break;
        case kNotNtfs: first = "Non-NTFS file system detected"; break;
        case kMftNotFound: first = "Error loading $MFT file"; break;
        case kBitmapNotFound: first = "Error loading $Bitmap file"; break;
        default: return "";
    }
    return std::string(first) + " for drive " + upper(letter) + ". This module only supports the NTFS file system. " +
           "Run the Tarnwick FAT module for FAT and exFAT file systems. CD-ROM and " + "remote network drives are not supported.";
}

// Geometry and run lists stay in geo_; only the letter, the note about another file system and the
// read cache are reset.
void NtfsVolume::Unload() {
    geo_.DriveLetter = '?';
    otherFileSystem_.clear();
    raw_.InvalidateReadCache();
}

// `v` is a sector offset within $MFT's data. Whole runs before it are skipped, then pieces are
// taken until `sectors` is covered. Example with one sector per cluster: runs (LCN 100, 2) and
// (LCN 500, 10), two sectors from v = 1, give sector 101 count 1 and sector 500 count 1. False
// when the runs end first; a request for 0 sectors succeeds with no pieces.
bool NtfsVolume::mapMftSectors(std::int64_t v, std::int64_t sectors, std::vector<Piece>& pieces) const {
    pieces.clear();
    const std::int64_t spc = geo_.SectorsPerCluster;
    if (spc <= 0 || v < 0) return false;
    for (const DataRun& r : geo_.MftRuns) {
        if (sectors == 0) break;
        if (r.Length <= 0) continue;
        const std::int64_t u = r.Length > INT64_MAX / spc ? INT64_MAX : r.Length * spc;
        if (v >= u) {
            v -= u;
            continue;
        }
        // A sparse run or one outside the volume holds no record.
        if (r.Lcn < 0 || r.Lcn > INT64_MAX / spc || r.Lcn * spc > INT64_MAX - u) return false;
        const std::int64_t n = std::min(sectors, u - v);
        pieces.push_back({r.Lcn * spc + v, n});
        sectors -= n;
        v = 0;
    }
    return sectors == 0;
}

// Any record except 0 has to lie below MftRecordCount, which is 0 until computeRecordCount runs,
// so only record 0 can be mapped while $MFT's runs are being loaded.
bool NtfsVolume::mapRecord(std::int64_t record, std::vector<Piece>& pieces) const {
    pieces.clear();
    if (record == 0) {
        // Record 0 is read before the runs of $MFT are known.
        if (geo_.MftStartSector < 0) return false;
        pieces.push_back({geo_.MftStartSector, geo_.SectorsPerMftRecord});
        return true;
    }
    if (record < 0 || record >= geo_.MftRecordCount) return false;
    return mapMftSectors(record * geo_.SectorsPerMftRecord, geo_.SectorsPerMftRecord, pieces);
}

std::int64_t NtfsVolume::MftRecordToSector(std::int64_t record) const {
    std::vector<Piece> pieces;
    return mapRecord(record, pieces) ? pieces.front().sector : -1;
}

// `out` is replaced only after every piece has been read; a record without the FILE signature
// still replaces it but returns false. With rawRead set, the sector tails are left as stored.
bool NtfsVolume::ReadMftRecord(char letter, bool rawRead, tbytearray& out, std::int64_t record) {
    std::vector<Piece> pieces;
    if (geo_.SectorsPerMftRecord <= 0 || !mapRecord(record, pieces)) return false;
    // A record that straddles two runs is read from both, each piece where its run lies.
    tbytearray piece;
    tbytearray result;
    result.reserve(std::size_t(geo_.BytesPerMftRecord));
    for (const Piece& p : pieces) {
        if (!raw_.ReadSectorsCached(letter, p.sector, p.count, piece)) return false;
        result.insert(result.end(), piece.begin(), piece.end());
    }
    out.swap(result);
    if (out.size() < 4 || std::memcmp(out.data(), "FILE", 4) != 0) return false;
    if (!rawRead) ApplyFixups(out.data(), out.size(), static_cast<std::uint32_t>(geo_.BytesPerSector));
    return true;
}

// The bytes are written exactly as given, with no update sequence applied here, to the letter of
// the loaded volume; `at` advances by each piece's bytes.
bool NtfsVolume::WriteMftRecord(const tbytearray& data, std::int64_t record) {
    if (geo_.BytesPerMftRecord <= 0 || data.size() != std::size_t(geo_.BytesPerMftRecord)) return false;
    std::vector<Piece> pieces;
    if (!mapRecord(record, pieces)) return false;
    std::size_t at = 0;
    for (const Piece& p : pieces) {
        if (!raw_.WriteSectors(geo_.DriveLetter, p.sector, static_cast<std::uint32_t>(p.count), data.data() + at))
            return false;
        at += std::size_t(p.count) * std::size_t(geo_.BytesPerSector);
    }
    return true;
}

// The record is read with fixups applied. The length is compared against size - offset so that
// offset + length cannot overflow.
bool NtfsVolume::ReadMftRecordPart(std::int32_t offset, std::int32_t length, tbytearray& out, std::int64_t record) {
    tbytearray rec;
    if (!ReadMftRecord(geo_.DriveLetter, false, rec, record)) return false;
    if (offset < 0 || length < 0 || std::size_t(offset) > rec.size() || std::size_t(length) > rec.size() - std::size_t(offset))
        return false;
    out.assign(rec.begin() + offset, rec.begin() + offset + length);
    return true;
}

bool NtfsVolume::ReadCluster(std::int64_t cluster, tbytearray& out) {
    if (geo_.BytesPerCluster <= 0) return false;
    // LCN -1 marks a sparse cluster, which reads as zeros; any other negative cluster fails.
    if (cluster == -1) {
        out.assign(std::size_t(geo_.BytesPerCluster), 0);
        return true;
    }
    if (cluster < 0 || cluster > INT64_MAX / geo_.SectorsPerCluster) return false;
    return raw_.ReadSectorsCached(geo_.DriveLetter, cluster * geo_.SectorsPerCluster, geo_.SectorsPerCluster, out);
}

// One uncached read of `count` clusters into `dest`, which must hold count * BytesPerCluster
// bytes. The range is bounded by the raw reader's sector total, and a single read is limited to
// UINT32_MAX sectors.
bool NtfsVolume::ReadClusters(std::int64_t first, std::int64_t count, std::uint8_t* dest) {
    const std::int64_t spc = geo_.SectorsPerCluster;
    if (geo_.BytesPerCluster <= 0 || spc <= 0 || first < 0 || count < 1) return false;
    const std::int64_t total = raw_.totalSectors();
    if (first > total / spc || count > total / spc - first) return false;
    if (count * spc > UINT32_MAX) return false;
    return raw_.ReadSectors(geo_.DriveLetter, first * spc, static_cast<std::uint32_t>(count * spc), dest);
}

// Writes only the first BytesPerCluster bytes of `data`, and only to a cluster below
// TotalClusters.
bool NtfsVolume::WriteCluster(std::int64_t cluster, const tbytearray& data) {
    if (cluster < 0 || geo_.BytesPerCluster <= 0 || data.size() < std::size_t(geo_.BytesPerCluster)) return false;
    if (cluster >= geo_.TotalClusters) return false;
    return raw_.WriteSectors(geo_.DriveLetter, cluster * geo_.SectorsPerCluster,
                             static_cast<std::uint32_t>(geo_.SectorsPerCluster), data.data());
}

// Sparse clusters (negative LCN) and unreadable ones both contribute zeros, but only unreadable
// ones are listed. The bound is checked before each cluster is appended, so `out` can exceed
// maxBytes by less than one cluster; callers trim it, as loadSystemFileRuns does.
void NtfsVolume::ReadRunData(const tclusterruns& runs, tbytearray& out, std::uint64_t maxBytes,
                             std::vector<std::int64_t>* unreadable) {
    out.clear();
    const std::size_t bpc = geo_.BytesPerCluster > 0 ? std::size_t(geo_.BytesPerCluster) : 0;
    if (bpc == 0) return;
    // Without a caller's bound no run list can usefully yield more than the volume holds.
    if (maxBytes == UINT64_MAX && geo_.TotalClusters > 0)
        maxBytes = std::uint64_t(geo_.TotalClusters) * bpc;
    tbytearray cluster;
    for (const DataRun& r : runs) {
        for (std::int64_t k = 0; k < r.Length; ++k) {
            if (out.size() >= maxBytes) return;
            // An unreadable cluster contributes zeros so that later clusters keep their positions.
            if (r.Lcn < 0 || r.Lcn > INT64_MAX - k) {
                cluster.assign(bpc, 0);
            } else if (!ReadCluster(r.Lcn + k, cluster)) {
                cluster.assign(bpc, 0);
                if (unreadable) unreadable->push_back(r.Lcn + k);
            }
            out.insert(out.end(), cluster.begin(), cluster.end());
        }
    }
}

// Example with 1000 clusters on the volume: runs (LCN 10, 100) and (LCN 5000, 50) count only the
// first run's 100 clusters, since the second starts past the end; a data size of 204800 bytes with
// 4096-byte clusters caps that at 50; 50 clusters of 8 sectors with 2-sector records give 200
// records. BytesPerCluster is nonzero here because the geometry check passed before.
void NtfsVolume::computeRecordCount() {
    const std::int64_t spc = geo_.SectorsPerCluster;
    const std::int64_t bpc = geo_.BytesPerCluster;
    std::int64_t volumeBytes = geo_.TotalClusters > INT64_MAX / bpc ? INT64_MAX : geo_.TotalClusters * bpc;
    // During a load DriveLetter is still '?', so the letter being loaded finds the source.
    if (platform::VolumeSource* src = raw_.source(geo_.DriveLetter == '?' ? loadingLetter_ : geo_.DriveLetter))
        volumeBytes = std::min<std::int64_t>(volumeBytes, static_cast<std::int64_t>(std::min<std::uint64_t>(src->size(), INT64_MAX)));
    const std::int64_t volumeClusters = volumeBytes / bpc;
    // Runs may claim far more records than can be read. Counted are only the clusters up to the
    // last one that lies on the volume (a run reaching past its end holds no records there) ...
    std::int64_t clusters = 0;
    std::int64_t readableEnd = 0;
    for (const DataRun& r : geo_.MftRuns) {
        if (r.Length <= 0) continue;
        if (r.Lcn >= 0 && r.Lcn < volumeClusters) {
            const std::int64_t inside = std::min(r.Length, volumeClusters - r.Lcn);
            // readableEnd is where the on-volume part of this run ends within $MFT's data,
            // measured from before this run's length is added.
            readableEnd = inside > INT64_MAX - clusters ? INT64_MAX : clusters + inside;
        }
        clusters = r.Length > INT64_MAX - clusters ? INT64_MAX : clusters + r.Length;
    }
    clusters = std::min(clusters, readableEnd);
    // ... and up to the cluster that holds the last byte of $MFT's data: clusters wholly past its
    // data size hold no records of it.
    if (geo_.MftDataSize > 0) clusters = std::min(clusters, geo_.MftDataSize / bpc + (geo_.MftDataSize % bpc != 0));
    const std::int64_t sectors = clusters > INT64_MAX / spc ? INT64_MAX : clusters * spc;
    std::int64_t count = sectors / geo_.SectorsPerMftRecord;
    // No volume holds more records than it has room for.
    count = std::min<std::int64_t>(count, volumeBytes / geo_.BytesPerMftRecord);
    geo_.MftRecordCount = std::min<std::int64_t>(count, INT32_MAX);
}

// The base record must hold a $FILE_NAME equal to `name` and a $DATA, either inline or named in
// its attribute list. Runs held in extension records are appended in the order the list names
// them. With countRecords set, the record count is computed again after the base record and after
// each extension, so that mapRecord can reach extensions whose numbers lie in runs only just
// learned.
bool NtfsVolume::loadSystemFileRuns(char letter, std::int64_t recordNo, const char* name, tclusterruns& runs,
                                    bool countRecords) {
    runs.clear();
    if (countRecords) {
        geo_.MftRecordCount = 0;
        geo_.MftDataSize = 0;
    }
    tbytearray rec;
    if (!ReadMftRecord(letter, false, rec, recordNo)) return false;
    bool nameFound = false;
    bool dataFound = false;
    std::vector<std::int64_t> extents;
    tbytearray listBytes;
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        if (a.type == attr::kAttributeList) {
            const std::uint8_t* v = a.value;
            std::size_t size = a.valueAvail;
            if (a.nonResident) {
                tclusterruns listRuns;
                DecodeDataRuns(a.pairs, a.pairsLen, listRuns);
                const std::uint64_t want = a.dataSize > 0 ? std::uint64_t(a.dataSize) : 0;
                ReadRunData(listRuns, listBytes, want);
                v = listBytes.data();
                // The list's clusters are read whole, so the walk is trimmed to its data size.
                size = static_cast<std::size_t>(std::min<std::uint64_t>(listBytes.size(), want));
            }
            WalkAttributeList(v, size, [&](std::uint32_t type, std::uint64_t ref) {
                if (type != attr::kData) return;
                dataFound = true;
                if (ref != static_cast<std::uint64_t>(recordNo) && ref != 0) extents.push_back(std::int64_t(ref));
            });
        } else if (a.type == attr::kFileName && !a.nonResident && a.value) {
            // Copied into a zeroed buffer so that a short value reads zeros past its end; the name
            // is capped at the 256 characters that fit after its offset.
            std::uint8_t buf[filename::kMaxValue] = {};
            std::memcpy(buf, a.value, std::min(a.valueAvail, sizeof buf));
            const std::size_t chars = std::min<std::size_t>(buf[filename::kNameLength], (sizeof buf - filename::kName) / 2);
            if (Utf16ToUtf8(buf + filename::kName, chars) == name) nameFound = true;
        } else if (a.type == attr::kData && a.declaredNameChars == 0 && a.nonResident) {
            DecodeDataRuns(a.pairs, a.pairsLen, runs);
            if (countRecords && a.lowestVcn == 0) geo_.MftDataSize = std::max<std::int64_t>(a.dataSize, 0);
            dataFound = true;
        }
    });
    if (!nameFound || !dataFound) return false;
    if (countRecords) computeRecordCount();
    for (std::int64_t x : extents) {
        if (!ReadMftRecord(letter, false, rec, x)) return false;
        WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
            if (a.type == attr::kData && a.declaredNameChars == 0 && a.nonResident) {
                tclusterruns more;
                DecodeDataRuns(a.pairs, a.pairsLen, more);
                AppendRuns(more, runs);
                // When record 0 holds only later pieces, the first piece carries the data size.
                if (countRecords && a.lowestVcn == 0 && geo_.MftDataSize == 0) geo_.MftDataSize = std::max<std::int64_t>(a.dataSize, 0);
            }
        });
        if (countRecords) computeRecordCount();
    }
    return true;
}

bool NtfsVolume::LoadMftRuns(char letter) {
    // Set so that computeRecordCount finds the source while DriveLetter is still '?'.
    loadingLetter_ = upper(letter);
    return loadSystemFileRuns(letter, 0, "$MFT", geo_.MftRuns, true);
}

bool NtfsVolume::LoadBitmapRuns(char letter) {
    loadingLetter_ = upper(letter);
    if (!loadSystemFileRuns(letter, 6, "$Bitmap", geo_.BitmapRuns, false)) return false;
    // One sector's worth of bitmap, the size IsClusterInUse requires before it reads any bit.
    bitmapBuffer_.assign(std::size_t(geo_.BytesPerSector), 0);
    ResetBitmapCache();
    return true;
}

// Answers "in use" whenever it cannot tell: negative cluster, no buffer, a cluster past $Bitmap's
// runs, a sparse bitmap run or a failed read. Example with 512-byte sectors (4096 bits each):
// cluster 10000 is in the bitmap's third sector, bit 1808, byte 226, bit 0. A sector is read only
// when it differs from the one held.
bool NtfsVolume::IsClusterInUse(std::int64_t c) {
    const std::int64_t bitsPerSector = std::int64_t(geo_.BytesPerSector) * 8;
    if (c < 0 || bitsPerSector <= 0 || bitmapBuffer_.size() != std::size_t(geo_.BytesPerSector)) return true;
    std::int64_t v = c / bitsPerSector;
    const std::int64_t spc = geo_.SectorsPerCluster;
    std::int64_t s = -1;
    for (const DataRun& r : geo_.BitmapRuns) {
        if (r.Length <= 0) continue;
        const std::int64_t u = r.Length > INT64_MAX / spc ? INT64_MAX : r.Length * spc;
        if (v < u) {
            if (r.Lcn < 0 || r.Lcn > (INT64_MAX - v) / spc) return true;
            s = r.Lcn * spc + v;
            break;
        }
        v -= u;
    }
    if (s < 0) return true;
    if (s != bitmapSector_) {
        if (!raw_.ReadSectors(geo_.DriveLetter, s, 1, bitmapBuffer_.data())) {
            bitmapSector_ = -1;
            return true;
        }
        bitmapSector_ = s;
    }
    const std::int64_t b = c % bitsPerSector;
    return (bitmapBuffer_[std::size_t(b / 8)] >> (b % 8)) & 1;
}

// Returns the first cluster in [from, end) whose bit differs from `inUse`, else `end`. From a
// byte-aligned cluster it skips 8 clusters for each following byte of the held sector that is all
// 0xFF or all 0x00, as long as the 8 end by `end`. Example for free space: c = 16 with bytes 2 to
// 5 zero jumps to 48. The skip stops at the sector's end, and the next call to IsClusterInUse
// loads the following sector.
std::int64_t NtfsVolume::NextBitmapChange(std::int64_t from, std::int64_t end, bool inUse) {
    const std::uint8_t same = inUse ? 0xFF : 0x00;
    for (std::int64_t c = std::max<std::int64_t>(from, 0); c < end;) {
        if (IsClusterInUse(c) != inUse) return c;
        // IsClusterInUse left the sector of c in the buffer when it could read it.
        const std::int64_t bitsPerSector = std::int64_t(geo_.BytesPerSector) * 8;
        if (bitmapSector_ >= 0 && c % 8 == 0) {
            std::int64_t b = (c % bitsPerSector) / 8;
            std::int64_t next = c;
            while (b < bitsPerSector / 8 && next + 8 <= end && bitmapBuffer_[std::size_t(b)] == same) {
                ++b;
                next += 8;
            }
            if (next > c) {
                c = next;
                continue;
            }
        }
        ++c;
    }
    return end;
}

// Each piece becomes a (byte offset on the volume, byte length) pair and must lie within the raw
// reader's sectors; false when the record cannot be mapped or yields no extent.
bool NtfsVolume::MftRecordExtents(std::int64_t record, std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) const {
    extents.clear();
    std::vector<Piece> pieces;
    if (geo_.SectorsPerMftRecord <= 0 || !mapRecord(record, pieces)) return false;
    const std::uint64_t bps = std::uint64_t(geo_.BytesPerSector);
    for (const Piece& p : pieces) {
        if (p.sector < 0 || p.count <= 0 || p.sector > raw_.totalSectors() || p.count > raw_.totalSectors() - p.sector) return false;
        extents.emplace_back(std::uint64_t(p.sector) * bps, std::uint64_t(p.count) * bps);
    }
    return !extents.empty();
}

// `offset` and `len` are positions within $MFT's data, not on the volume, and must be whole
// sectors; the pieces are read uncached into `dest` one after another. A length of 0 succeeds
// without reading.
bool NtfsVolume::ReadMftBytes(char letter, std::uint64_t offset, std::size_t len, std::uint8_t* dest) {
    const std::uint64_t bps = std::uint64_t(geo_.BytesPerSector);
    if (bps == 0 || offset % bps != 0 || len % bps != 0) return false;
    std::vector<Piece> pieces;
    if (!mapMftSectors(static_cast<std::int64_t>(offset / bps), static_cast<std::int64_t>(len / bps), pieces)) return false;
    for (const Piece& p : pieces) {
        if (p.sector > raw_.totalSectors() || p.count > raw_.totalSectors() - p.sector) return false;
        if (!raw_.ReadSectors(letter, p.sector, static_cast<std::uint32_t>(p.count), dest)) return false;
        dest += std::size_t(p.count) * bps;
    }
    return true;
}

}  // namespace tw::ntfs

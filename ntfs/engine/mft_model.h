// The in-memory model of a loaded NTFS volume: one tmftrec per file record, one tfileinfo per kept
// file name, one tdataattr per attribute, and the cluster owner map.
//
// Storage is compact: records, names and attributes live in flat vectors and refer to each other by
// index; names are UTF-8 in one character pool; times are kept as FILETIME values; paths and titles
// are produced on demand by accessor functions.
#pragma once

#include "ntfs/engine/data_runs.h"
#include "ntfs/engine/ntfs_volume.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::ntfs {

// Why a file record could not be taken as it stands on disk.
enum RecordDamage : std::uint8_t {
    kRecordSound = 0,
    kRecordTorn = 1,        // a sector's end does not hold the update sequence number: a torn write
    kRecordBaad = 2,        // signed "BAAD": a multi-sector transfer failed when it was written
    kRecordUnsigned = 3,    // neither "FILE" nor "BAAD", nor an unused record of zeros
    kRecordUnreadable = 4,  // its sectors could not be read
};
// "torn (update sequence mismatch)", "BAAD", ... for the reports.
const char* RecordDamageText(std::uint8_t damage);

// What the load of a volume could not use: damaged records (listed, flagged, their contents not
// trusted) and the sectors or clusters that could not be read at all.
struct LoadDamage {
    std::vector<std::int64_t> damagedRecords;      // record numbers, torn, BAAD or unsigned
    std::vector<std::int64_t> unreadableRecords;   // record numbers
    std::vector<std::int64_t> unreadableSectors;   // first sector of each unreadable record (-1: unmapped)
    std::vector<std::int64_t> unreadableClusters;  // of attribute lists read from their runs
    // Records whose attribute list lies in clusters that could not be read whole (a run outside
    // the volume or sparse, runs shorter than the list, an unreadable cluster): the extension
    // records it names are not known.
    std::vector<std::int64_t> unreadableLists;
    bool any() const {
        return !damagedRecords.empty() || !unreadableRecords.empty() || !unreadableClusters.empty();
    }
};

struct tmftrec {
    std::int64_t Size = 0;
    std::uint64_t ModifiedTime = 0;  // FILETIME values of $STANDARD_INFORMATION
    std::uint64_t AccessedTime = 0;
    std::uint64_t CreatedTime = 0;
    std::uint32_t firstName = 0;     // Names: FileInfoList[firstName, firstName + nameCount)
    std::uint32_t firstAttrRef = 0;  // Attrs: attribute indices at attrRefs[firstAttrRef, + attrCount)
    std::uint32_t attrCount = 0;
    std::int32_t ChildCount = 0;
    std::int32_t DataAttrIndex = 0;
    std::uint16_t nameCount = 0;
    std::uint16_t DosAttributes = 0;
    bool Deleted = true;
    bool Directory = false;
    bool hasTimes = false;           // false: the time texts are empty
    bool hasExtents = false;
    bool fileRecord = false;         // read, and signed "FILE"
    std::uint8_t Damage = kRecordSound;  // RecordDamage; a damaged record is not deleted
};

constexpr std::uint8_t kNoNamespace = 255;

struct tfileinfo {
    // The record number of the parent reference (its low 48 bits; the sequence number is not kept).
    // It may name no record of the list: resolve it with MftModel::RecordIndex.
    std::int64_t Parent = 0;
    std::uint32_t nameOffset = 0;    // in the name pool
    std::int32_t Record = 0;         // always a record of the list
    std::uint16_t nameLength = 0;    // UTF-8 bytes
    std::uint8_t Depth = 0;
    std::uint8_t Namespace = kNoNamespace;
    bool hasPath = false;            // false: an orphan or a "<none>" entry, whose Path is empty
};

struct tdataattr {
    std::int64_t Size = 0;
    std::uint32_t Type = 0;
    std::uint32_t nameId = 0;        // 0: no name ("<none>"); else an index of the attribute name table
    std::uint32_t firstRun = 0;      // Runs: the model's run store [firstRun, firstRun + runCount)
    std::uint32_t runCount = 0;
    std::int32_t ValueOffset = 0;
    std::int32_t Record = 0;
};

struct ClusterMapEntry {
    std::int64_t StartLcn = 0;
    std::int64_t RunLength = 0;
    std::int32_t RecordIndex = 0;
    std::int32_t AttrIndex = 0;
};

struct ClusterOwner {
    bool found = false;
    std::int32_t record = -1;
    std::int32_t attr = -1;
};

// Progress of the record loader: a message, a position in percent; returning false cancels.
using ProgressFn = std::function<bool(const std::string& message, int percent)>;

class MftModel {
public:
    explicit MftModel(NtfsVolume& volume);
    MftModel(const MftModel&) = delete;
    MftModel& operator=(const MftModel&) = delete;

    // Which $FILE_NAME namespaces become entries: off keeps POSIX, Win32 and Win32+DOS names; on
    // keeps DOS and Win32+DOS names.
    bool DosFileNames = false;

    // Empties the model and the volume's read cache.
    void Clear();
    // Reads record n (which must be the next record, n == MftRecList().size()) and appends it.
    bool LoadMftRecord(std::int32_t n);
    // Loads every record of $MFT, merges extension records, builds the cluster map and the paths.
    // False when cancelled through `progress` (the model is then incomplete and should be cleared)
    // or when the records do not fit in memory (the model is then empty and LoadError says so).
    bool LoadAllMftRecords(const ProgressFn& progress = {});
    // Why the last LoadAllMftRecords failed; empty after a load or a cancel.
    const std::string& LoadError() const { return loadError_; }
    // What the last load could not use.
    const LoadDamage& Damage() const { return damage_; }
    // The two halves of the load for callers that hold record bytes themselves (tests, fuzzing):
    // appends record n (== MftRecList().size()) from already fixed-up bytes, then, after the last
    // record, merges extensions and builds the cluster map and the paths.
    bool LoadMftRecordBytes(std::int32_t n, std::uint8_t* bytes, std::size_t size);
    void FinishLoad();

    const std::vector<tmftrec>& MftRecList() const { return records_; }
    const std::vector<tfileinfo>& FileInfoList() const { return infos_; }
    const std::vector<tdataattr>& DataAttrList() const { return attrs_; }
    const std::vector<ClusterMapEntry>& ClusterMapList() const { return clusterMap_; }

    // The one check of every record number read from disk (base record, parent and attribute list
    // references): its index in MftRecList, or -1 when the number names no record of the list.
    std::int32_t RecordIndex(std::int64_t number) const;
    // The record of a name (an empty deleted record for an entry of no record).
    const tmftrec& RecordOf(const tfileinfo& e) const;
    const tmftrec& RecordAt(std::int64_t number) const;

    // Per-record views.
    std::span<const tfileinfo> Names(std::int32_t record) const;
    std::span<const std::uint32_t> Attrs(std::int32_t record) const;  // indices into DataAttrList
    const tdataattr* Attr(std::int32_t record, std::int32_t position) const;
    // Record numbers that the record's attribute list names for $DATA (not checked: see RecordIndex).
    std::span<const std::int64_t> Extents(std::int32_t record) const;
    std::int32_t FileInfoIndex(const tfileinfo& e) const { return static_cast<std::int32_t>(&e - infos_.data()); }

    // Text forms.
    std::string_view Name(const tfileinfo& e) const;
    std::string Path(const tfileinfo& e) const;
    // Appends Path(e) to `out` without building it apart.
    void AppendPath(const tfileinfo& e, std::string& out) const;
    std::string Title(const tdataattr& a) const;
    std::string AttrName(const tdataattr& a) const;  // "" when unnamed
    std::span<const DataRun> Runs(const tdataattr& a) const;
    bool IsUnnamedData(const tdataattr& a) const { return a.Type == 0x80 && a.nameId == 0; }
    std::string Modified(const tmftrec& r) const;
    std::string Accessed(const tmftrec& r) const;
    std::string Created(const tmftrec& r) const;
    // The runs of every unnamed $DATA attribute of a record, in order: the file's whole run list.
    tclusterruns DataRunsOf(std::int32_t record) const;

    ClusterOwner FindClusterOwner(std::int64_t cluster) const;
    int CompareTreeOrder(const tfileinfo& a, const tfileinfo& b) const;

    // Changes made by purge and the file wipes.
    void DecrementChildCount(std::int32_t record);
    // Removes the cluster map entries owned by a record (its clusters are free again).
    void RemoveClusterOwner(std::int32_t record);
    // A purged record in memory: the entry (an index of FileInfoList) becomes a "<none>" entry
    // without path or parent; its record keeps no attribute, size, times or children and stays
    // deleted; the parent's child count drops by one.
    void MarkPurged(std::int32_t entry);
    // A wiped file in memory: deleted, and its clusters free in the cluster map.
    void MarkWiped(std::int32_t record);
    // The record's attributes after they were changed on the volume (a read-only file cleared).
    void SetDosAttributes(std::int32_t record, std::uint16_t attributes);

    NtfsVolume& volume() { return vol_; }

private:
    // What the record decoder appends to: the model's own lists, or a batch of records that a
    // second thread decodes and that is then appended to them in record order.
    struct Decoded {
        std::vector<tmftrec> records;
        std::vector<tfileinfo> infos;
        std::vector<tdataattr> attrs;
        std::vector<std::uint32_t> attrRefs;
        std::vector<DataRun> runs;
        std::string namePool;
        std::vector<std::string> attrNames;
        std::unordered_map<std::string, std::uint32_t> attrNameIds;
        std::unordered_map<std::int32_t, std::vector<std::int64_t>> extents;
        // Extension records holding names: (holder, base record number from the header).
        std::vector<std::pair<std::int32_t, std::int64_t>> nameBases;
        LoadDamage damage;
        std::string scratch;
        // Attribute lists of a batch, taken when it is appended (a non-resident one must be read).
        struct LaterList {
            std::int32_t record;
            std::uint32_t firstRun;
            std::uint32_t runCount;
            std::int64_t dataSize;
            bool nonResident;
            std::vector<std::uint8_t> value;  // a resident list's bytes
        };
        std::vector<LaterList> laterLists;
        void clear();
    };
    using LaterList = Decoded::LaterList;

    bool loadAll(const ProgressFn& progress);
    // Decodes records [first, first + count) from `bytes` (count records) into `out`. Only the
    // loading thread may read the volume (`mayRead`): a worker leaves attribute lists for later.
    void decodeRecords(Decoded& out, std::int64_t first, std::size_t count, std::uint8_t* bytes,
                       const std::vector<bool>& readOk, bool mayRead);
    void appendBatch(Decoded& batch);
    // Without `mayRead` the record's attribute lists are left in out.laterLists.
    void parseRecord(Decoded& out, std::int32_t n, std::uint8_t* rec, std::size_t size, bool readOk,
                     std::uint8_t damage = kRecordSound, bool mayRead = true);
    // Takes the extension records that an attribute list names for $DATA, reading a non-resident
    // list from its runs (out.runs[firstRun, + runCount)) first.
    void takeAttributeList(Decoded& out, tmftrec& r, std::int32_t n, const std::uint8_t* value, std::size_t len,
                           bool nonResident, std::uint32_t firstRun, std::uint32_t runCount, std::int64_t dataSize);
    void appendStandIn(Decoded& out, std::int32_t n);
    void appendName(Decoded& out, std::int32_t n, const std::uint8_t* utf16, std::size_t chars, std::uint8_t ns,
                    std::int64_t parent);
    static std::uint32_t internAttrName(Decoded& out, const std::uint8_t* utf16, std::size_t chars);
    void resolveNameRecords();
    void mergeExtensions();
    void buildClusterMap();
    void indexClusterMap();
    void buildPaths();

    NtfsVolume& vol_;
    Decoded own_;
    std::vector<tmftrec>& records_ = own_.records;
    std::vector<tfileinfo>& infos_ = own_.infos;
    std::vector<tdataattr>& attrs_ = own_.attrs;
    std::vector<std::uint32_t>& attrRefs_ = own_.attrRefs;
    std::vector<DataRun>& runs_ = own_.runs;
    std::vector<ClusterMapEntry> clusterMap_;
    // clusterMapEnds_[i]: the furthest end (StartLcn + RunLength) of clusterMap_[0..i].
    std::vector<std::int64_t> clusterMapEnds_;
    std::string& namePool_ = own_.namePool;
    std::vector<std::string>& attrNames_ = own_.attrNames;
    std::unordered_map<std::int32_t, std::vector<std::int64_t>>& extents_ = own_.extents;
    std::vector<std::pair<std::int32_t, std::int64_t>>& nameBases_ = own_.nameBases;
    tbytearray listBuffer_;
    std::string loadError_;
    LoadDamage& damage_ = own_.damage;
};

}  // namespace tw::ntfs

/*
 * Loads a volume's $MFT into flat tables linked by index: one tmftrec per record, each pointing at
 * a span of name entries and a span of attribute references whose attributes point at spans of
 * runs, with all names in one pool. $MFT is read in chunks. The calling thread decodes one chunk
 * while a worker decodes the next into a separate Decoded batch, which appendBatch rebases onto
 * the model. Only the calling thread reads the volume. FinishLoad must follow the last record, and
 * Mark* calls later edit the tables in place.
 */
#include "ntfs/engine/mft_model.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/ntfs_layout.h"
#include "ntfs/engine/ntfs_text.h"
#include "platform/system_memory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

namespace tw::ntfs {

using namespace layout;

namespace {

constexpr std::string_view kNoneName = "<none>";
// An attribute list longer than this is not a real one; reading more would only cost memory.
constexpr std::uint64_t kMaxAttributeList = 4u << 20;
// Records per chunk are this divided by the record size: 1024-byte records give 1024 per chunk.
constexpr std::size_t kBulkBytes = 1u << 20;
// Room made before the first record is read; a larger $MFT grows the lists as it is read.
constexpr std::int64_t kReserveRecords = 1 << 20;

// With dosNames, namespaces 2 and 3 are kept; without it, 0, 1 and 3 are kept. Any other value is
// dropped.
bool namespaceKept(std::uint8_t ns, bool dosNames) {
    switch (ns) {
        case 0: case 1: return !dosNames;
        case 2: return dosNames;
        case 3: return true;
        default: return false;
    }
}

}  // namespace

// kRecordSound and any unknown value both give "sound".
const char* RecordDamageText(std::uint8_t damage) {
    switch (damage) {
        case kRecordTorn: return "torn (update sequence mismatch)";
        case kRecordBaad: return "marked BAAD";
        case kRecordUnsigned: return "not a file record";
        case kRecordUnreadable: return "unreadable";
        default: return "sound";
    }
}

// Clear also drops the volume's read cache, so the first load reads from disk.
MftModel::MftModel(NtfsVolume& volume) : vol_(volume) { Clear(); }

void MftModel::Clear() {
    clusterMap_ = {};
    clusterMapEnds_ = {};
    own_.clear();
    vol_.raw().InvalidateReadCache();
}

// Slot 0 of attrNames is "" so that nameId 0 means unnamed. appendBatch relies on both pools
// starting the same way.
void MftModel::Decoded::clear() {
    records = {};
    infos = {};
    attrs = {};
    attrRefs = {};
    runs = {};
    namePool = std::string(kNoneName);  // every "<none>" entry points at offset 0
    attrNames = {""};
    attrNameIds.clear();
    extents.clear();
    nameBases = {};
    laterLists = {};
    damage = {};
}

// The name is stored as UTF-8, and nameLength counts its bytes. The function must be called while
// out.records.back() is record n, because it raises that record's name count.
void MftModel::appendName(Decoded& out, std::int32_t n, const std::uint8_t* utf16, std::size_t chars, std::uint8_t ns,
                          std::int64_t parent) {
    tfileinfo e;
    e.nameOffset = static_cast<std::uint32_t>(out.namePool.size());
    AppendUtf16AsUtf8(utf16, chars, out.namePool);
    e.nameLength = static_cast<std::uint16_t>(out.namePool.size() - e.nameOffset);
    e.Namespace = ns;
    e.Record = n;
    e.Parent = parent;
    out.infos.push_back(e);
    ++out.records.back().nameCount;
}

// Returns the same id for the same text. Ids index attrNames, and a null name is looked up as "".
// scratch is copied into attrNames only when the name is new.
std::uint32_t MftModel::internAttrName(Decoded& out, const std::uint8_t* utf16, std::size_t chars) {
    out.scratch.clear();
    if (utf16) AppendUtf16AsUtf8(utf16, chars, out.scratch);
    auto [it, added] = out.attrNameIds.try_emplace(out.scratch, static_cast<std::uint32_t>(out.attrNames.size()));
    if (added) out.attrNames.push_back(out.scratch);
    return it->second;
}

// Collects the records that an attribute list names for $DATA, skipping those that point at n
// itself, and marks r as having extents. A non-resident list is first read from the volume into
// listBuffer_, so this must run on the loading thread.
void MftModel::takeAttributeList(Decoded& out, tmftrec& r, std::int32_t n, const std::uint8_t* v, std::size_t len,
                                 bool nonResident, std::uint32_t firstRun, std::uint32_t runCount, std::int64_t dataSize) {
    if (nonResident) {
        // At most 4 MiB is read, and a size of zero or less reads nothing.
        const std::uint64_t want = dataSize > 0 ? std::min<std::uint64_t>(std::uint64_t(dataSize), kMaxAttributeList) : 0;
        // firstRun and runCount index out.runs. For lists queued by a worker, appendBatch passes
        // own_ with the model's run offset already added.
        tclusterruns listRuns(out.runs.begin() + firstRun, out.runs.begin() + firstRun + runCount);
        const std::size_t unreadableBefore = out.damage.unreadableClusters.size();
        vol_.ReadRunData(listRuns, listBuffer_, want, &out.damage.unreadableClusters);
        v = listBuffer_.data();
        len = static_cast<std::size_t>(std::min<std::uint64_t>(listBuffer_.size(), want));
        // Zeros stand in for what could not be read: the list is then not the record's.
        const bool hole = std::any_of(listRuns.begin(), listRuns.end(), [](const DataRun& run) { return run.Lcn < 0; });
        // A list with holes, a short read, new unreadable clusters or an oversized size is
        // recorded under n in unreadableLists. It is still walked.
        if (hole || len < want || out.damage.unreadableClusters.size() != unreadableBefore ||
            std::uint64_t(std::max<std::int64_t>(dataSize, 0)) > kMaxAttributeList)
            out.damage.unreadableLists.push_back(n);
    }
    WalkAttributeList(v, len, [&](std::uint32_t type, std::uint64_t ref) {
        if (type != attr::kData || ref == static_cast<std::uint64_t>(n)) return;
        out.extents[n].push_back(static_cast<std::int64_t>(ref));
        r.hasExtents = true;
    });
}

void MftModel::parseRecord(Decoded& out, std::int32_t n, std::uint8_t* rec, std::size_t size, bool readOk, std::uint8_t damage,
                           bool mayRead) {
    out.records.emplace_back();
    tmftrec& r = out.records.back();
    // Both spans begin at the current ends of the tables, so everything this call appends becomes
    // this record's.
    r.firstName = static_cast<std::uint32_t>(out.infos.size());
    r.firstAttrRef = static_cast<std::uint32_t>(out.attrRefs.size());
    r.Damage = damage;
    if (damage == kRecordUnreadable) {
        out.damage.unreadableRecords.push_back(n);
        out.damage.unreadableSectors.push_back(vol_.MftRecordToSector(n));
    } else if (damage != kRecordSound) {
        out.damage.damagedRecords.push_back(n);
    }
    // A record whose state cannot be read is not known to be deleted: it is listed as damaged, and
    // no command takes it for a deleted file.
    if (damage != kRecordSound && damage != kRecordTorn) r.Deleted = false;
    // Only a record read whole and signed "FILE" is parsed further. A torn one still reaches here
    // and has its in-use flag read below.
    if (!readOk || size < 4 || std::memcmp(rec, "FILE", 4) != 0) {
        // An unused record has no entry; a damaged one is listed, so that it is seen and counted.
        if (damage != kRecordSound) appendStandIn(out, n);
        return;
    }

    const std::uint16_t flags = le16(rec, size, record::kFlags);
    r.fileRecord = true;
    r.Deleted = (flags & record::kFlagInUse) == 0;
    r.Directory = (flags & record::kFlagDirectory) != 0;
    bool seenData = false;
    // Every attribute gets a tdataattr and a reference, whatever its type, so attrCount counts
    // them all.
    WalkAttributes(rec, size, [&](const AttributeView& a) {
        tdataattr d;
        d.Type = a.type;
        d.Record = n;
        // Whether the attribute is named comes from the declared length, and the text comes from
        // the readable characters.
        d.nameId = a.declaredNameChars == 0 ? 0 : internAttrName(out, a.name, a.nameChars);
        if (!a.nonResident) {
            d.ValueOffset = static_cast<std::int32_t>(a.valueOffset);
            d.Size = a.valueLength;
        } else {
            d.Size = a.dataSize;
            // The decoded runs are appended to out.runs, and firstRun and runCount locate them.
            // Resident attributes leave both at their defaults.
            d.firstRun = static_cast<std::uint32_t>(out.runs.size());
            if (a.pairs) AppendDecodedRuns(a.pairs, a.pairsLen, out.runs);
            d.runCount = static_cast<std::uint32_t>(out.runs.size() - d.firstRun);
        }
        // The first unnamed $DATA gives the file's size: a run list continued in further
        // instances records its size only in the first (the others hold 0).
        if (a.declaredNameChars == 0 && a.type == attr::kData && !seenData) {
            seenData = true;
            r.Size = d.Size;
            // This records the attribute's position among this record's attributes, which is the
            // count reached so far.
            r.DataAttrIndex = static_cast<std::int32_t>(r.attrCount);
        }
        if (a.type == attr::kStandardInformation && !a.nonResident) {
            // Only the fields that lie inside the value are taken; a short value leaves the rest 0.
            const std::uint8_t* v = a.value;
            const std::size_t len = v ? a.valueAvail : 0;
            // hasTimes is set even for a short value, whose missing fields read as 0.
            r.hasTimes = true;
            r.CreatedTime = le64(v, len, stdinfo::kCreated);
            r.ModifiedTime = le64(v, len, stdinfo::kModified);
            r.AccessedTime = le64(v, len, stdinfo::kAccessed);
            r.DosAttributes = le16(v, len, stdinfo::kFileAttributes);
        } else if (a.type == attr::kAttributeList) {
            const std::size_t len = a.value ? a.valueAvail : 0;
            if (mayRead) {
                takeAttributeList(out, r, n, a.value, len, a.nonResident, d.firstRun, d.runCount, a.dataSize);
            } else {
                // Only the loading thread reads the volume: the list is taken when the batch is
                // appended, in the same order.
                out.laterLists.push_back({n, d.firstRun, d.runCount, a.dataSize, a.nonResident,
                                          std::vector<std::uint8_t>(a.value, a.value + (a.nonResident ? 0 : len))});
            }
        } else if (a.type == attr::kFileName && !a.nonResident && a.value) {
            // The value is copied into a zero-filled buffer of fixed size, so a truncated value
            // reads as zeros instead of bytes beyond it.
            std::uint8_t buf[filename::kMaxValue] = {};
            std::memcpy(buf, a.value, std::min(a.valueAvail, sizeof buf));
            const std::uint8_t ns = buf[filename::kNamespace];
            if (namespaceKept(ns, DosFileNames)) {
                // The length is capped to the characters that fit in the buffer after the name's
                // offset.
                const std::size_t chars = std::min<std::size_t>(buf[filename::kNameLength], (sizeof buf - filename::kName) / 2);
                // Only the record-number part of the parent reference is kept.
                const auto parent = static_cast<std::int64_t>(le64(buf, sizeof buf, filename::kParent) & kRecordNumberMask);
                appendName(out, n, buf + filename::kName, chars, ns, parent);
            }
        }
        out.attrRefs.push_back(static_cast<std::uint32_t>(out.attrs.size()));
        out.attrs.push_back(d);
        ++r.attrCount;
    });
    // A name kept in an extension record (hard links that outgrew the base record) belongs to the
    // file of the base record; which record that is can be told only once every record is read.
    const std::uint64_t base = le64(rec, size, record::kBaseRecord) & kRecordNumberMask;
    // Queued only when the record holds kept names and its base reference names another record.
    // resolveNameRecords decides later.
    if (r.nameCount > 0 && base != 0 && base != std::uint64_t(n)) out.nameBases.emplace_back(n, std::int64_t(base));
    if (r.nameCount == 0) appendStandIn(out, n);
}

// Only the length and record are set, and the other fields keep tfileinfo's defaults. Setting
// nameCount to 1 assumes no name was added for this record.
void MftModel::appendStandIn(Decoded& out, std::int32_t n) {
    tfileinfo e;
    e.nameLength = static_cast<std::uint16_t>(kNoneName.size());
    e.Record = n;
    out.infos.push_back(e);
    out.records.back().nameCount = 1;
}

// n must be the next record number, so that record numbers stay equal to indexes. The record is
// appended even when the read fails, and the result tells whether it succeeded.
bool MftModel::LoadMftRecord(std::int32_t n) {
    if (n < 0 || std::size_t(n) != records_.size()) return false;
    tbytearray buf;
    const bool ok = vol_.ReadMftRecord(vol_.DriveLetter(), false, buf, n);
    parseRecord(own_, n, buf.data(), buf.size(), ok);
    return ok;
}

// Reports lack of memory through loadError_ and false. Exceptions other than std::bad_alloc pass
// to the caller.
bool MftModel::LoadAllMftRecords(const ProgressFn& progress) {
    Clear();
    loadError_.clear();
    const std::int64_t count = vol_.geometry().MftRecordCount;
    auto noMemory = [&](std::int64_t loaded) {
        loadError_ = "Not enough memory to load the " + std::to_string(count) + " MFT records of drive " +
                     std::string(1, vol_.DriveLetter()) + ":";
        if (loaded > 0) loadError_ += " (" + std::to_string(loaded) + " loaded)";
    };
    // Every record costs at least its tmftrec: a count that cannot fit is refused before reading.
    const std::uint64_t memory = platform::PhysicalMemoryBytes();
    // For example, 10 million records with a 64-byte tmftrec need 640 MB before anything else. A
    // machine with less physical memory is refused, and a memory reading of 0 skips the check.
    if (count > 0 && memory > 0 && std::uint64_t(count) > memory / sizeof(tmftrec)) {
        noMemory(0);
        return false;
    }
    try {
        return loadAll(progress);
    } catch (const std::bad_alloc&) {
        // The number of records appended before the failure is taken for the message before Clear
        // empties the model.
        const auto loaded = static_cast<std::int64_t>(records_.size());
        Clear();
        noMemory(loaded);
        return false;
    }
}

bool MftModel::loadAll(const ProgressFn& progress) {
    const NtfsGeometry& g = vol_.geometry();
    const std::int64_t count = g.MftRecordCount;
    // A record size of 0 or less stops the loop at once, so nothing is loaded, yet FinishLoad
    // still runs and true is returned.
    const std::size_t bpr = g.BytesPerMftRecord > 0 ? std::size_t(g.BytesPerMftRecord) : 0;
    // Sized for what a volume usually holds, not for what its runs claim: the lists grow with the
    // records actually read.
    if (count > 0 && bpr > 0) {
        // Reserves for at most kReserveRecords records, even when count is larger.
        const auto expect = static_cast<std::size_t>(std::min<std::int64_t>(count, kReserveRecords));
        records_.reserve(expect);
        infos_.reserve(expect);
        attrs_.reserve(expect * 3);
        attrRefs_.reserve(expect * 3);
        namePool_.reserve(expect * 16);
    }
    const char letter = vol_.DriveLetter();
    // A record larger than 1 MiB gives one record per chunk.
    std::size_t perChunk = bpr ? std::max<std::size_t>(1, kBulkBytes / bpr) : 1;
    // A small $MFT shrinks the chunk to its record count, so the buffers are no larger than
    // needed.
    if (count > 0 && std::uint64_t(count) < perChunk) perChunk = std::size_t(count);
    // Two pieces at a time: this thread decodes the first while a worker decodes the second into a
    // batch of its own, which is then appended, so that the records stay in record order.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::vector<bool> readOk;
        std::size_t count = 0;
    } pieces[2];
    for (Piece& p : pieces) {
        p.bytes.resize(perChunk * bpr);
        p.readOk.resize(perChunk);
    }
    auto read = [&](Piece& p, std::int64_t first) {
        // The last chunk comes out shorter, and a chunk starting at or past the end comes out
        // empty.
        p.count = static_cast<std::size_t>(std::clamp<std::int64_t>(count - first, 0, std::int64_t(perChunk)));
        if (p.count == 0) return;
        // $MFT is read in large sequential pieces; a piece that fails as a whole (a damaged or
        // truncated volume) is read again record by record so that every readable record counts.
        if (vol_.ReadMftBytes(letter, std::uint64_t(first) * bpr, p.count * bpr, p.bytes.data())) {
            std::fill(p.readOk.begin(), p.readOk.begin() + std::ptrdiff_t(p.count), true);
        } else {
            for (std::size_t i = 0; i < p.count; ++i)
                p.readOk[i] = vol_.ReadMftBytes(letter, std::uint64_t(first + std::int64_t(i)) * bpr, bpr, p.bytes.data() + i * bpr);
        }
    };
    int lastPercent = -1;
    auto report = [&](std::int64_t n) {
        // The percent comes from the records done. Progress is reported only when the percent
        // changes or every 16384 records, and the shown number is rounded down to a hundred. A
        // false return from progress cancels the load.
        const int percent = static_cast<int>((n + 1) * 100 / count);
        if (!progress || (percent == lastPercent && n % 16384 != 0)) return true;
        lastPercent = percent;
        return progress("Loading MFT record: " + std::to_string(n - n % 100), percent);
    };
    Decoded batch;
    // Each pass handles two chunks: pieces[0] on this thread and pieces[1] on the worker.
    for (std::int64_t n = 0; n < count && bpr > 0;) {
        read(pieces[0], n);
        const std::int64_t second = n + std::int64_t(pieces[0].count);
        // Both chunks are read before decoding starts, because the worker must not read the
        // volume.
        read(pieces[1], second);
        std::exception_ptr failed;
        std::thread worker;
        if (pieces[1].count > 0) {
            // The same batch is reused and cleared for each worker.
            batch.clear();
            worker = std::thread([&] {
                try {
                    // With mayRead false, attribute lists are queued in laterLists instead of
                    // being read here.
                    decodeRecords(batch, second, pieces[1].count, pieces[1].bytes.data(), pieces[1].readOk, false);
                } catch (...) {
                    // The exception is kept and rethrown after the join, so a bad_alloc on the
                    // worker reaches LoadAllMftRecords' handler.
                    failed = std::current_exception();
                }
            });
        }
        // Joins the worker if decoding on this thread throws. Destroying a joinable std::thread
        // would call std::terminate.
        struct Join {
            std::thread& t;
            ~Join() { if (t.joinable()) t.join(); }
        } join{worker};
        bool cancelled = false;
        for (std::size_t i = 0; i < pieces[0].count && !cancelled; ++i, ++n) {
            // Decodes one record at a time, so progress and cancelling are checked after each
            // record.
            decodeRecords(own_, n, 1, pieces[0].bytes.data() + i * bpr, std::vector<bool>{pieces[0].readOk[i]}, true);
            cancelled = !report(n);
        }
        if (worker.joinable()) worker.join();
        if (failed) std::rethrow_exception(failed);
        // On cancel the batch is dropped and FinishLoad never runs, which leaves the model partly
        // loaded.
        if (cancelled) return false;
        // The worker's records follow pieces[0]'s, keeping record order.
        if (pieces[1].count > 0) appendBatch(batch);
        // n advances over the worker's records here, and their progress is reported now.
        for (std::size_t i = 0; i < pieces[1].count; ++i, ++n)
            if (!report(n)) return false;
    }
    if (progress) progress("MFT records loaded: " + std::to_string(count), 100);
    FinishLoad();
    return true;
}

// Classifies each record before parsing it. A failed read is unreadable. A "FILE" record is sound
// when its fixups apply and torn when they fail. "BAAD" is BAAD, four zero bytes count as sound
// and unused, and anything else is unsigned.
void MftModel::decodeRecords(Decoded& out, std::int64_t first, std::size_t count, std::uint8_t* bytes,
                                    const std::vector<bool>& readOk, bool mayRead) {
    const NtfsGeometry& g = vol_.geometry();
    const std::size_t bpr = std::size_t(g.BytesPerMftRecord);
    const std::uint32_t bps = g.BytesPerSector > 0 ? std::uint32_t(g.BytesPerSector) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* rec = bytes + i * bpr;
        const bool ok = readOk[i] && std::memcmp(rec, "FILE", 4) == 0;
        std::uint8_t damage = kRecordSound;
        // Fixups are applied in place on the chunk's bytes.
        if (!readOk[i]) damage = kRecordUnreadable;
        else if (ok) damage = ApplyFixups(rec, bpr, bps) ? kRecordSound : kRecordTorn;
        else if (std::memcmp(rec, "BAAD", 4) == 0) damage = kRecordBaad;
        else if (std::memcmp(rec, "\0\0\0\0", 4) != 0) damage = kRecordUnsigned;
        parseRecord(out, static_cast<std::int32_t>(first + std::int64_t(i)), rec, bpr, ok, damage, mayRead);
    }
}

// Every index in the batch counts from zero, so each one is shifted by the size of the matching
// model table. For example, with 5000 name entries already held, a batch firstName of 3 becomes
// 5003.
void MftModel::appendBatch(Decoded& batch) {
    const auto infoBase = static_cast<std::uint32_t>(infos_.size());
    const auto attrBase = static_cast<std::uint32_t>(attrs_.size());
    const auto refBase = static_cast<std::uint32_t>(attrRefs_.size());
    const auto runBase = static_cast<std::uint32_t>(runs_.size());
    // Both pools begin with "<none>", at which every stand-in entry points.
    const auto poolShift = static_cast<std::uint32_t>(namePool_.size() - kNoneName.size());
    namePool_.append(batch.namePool, kNoneName.size());
    // Maps batch name ids to model ids. Id 0, the unnamed slot, stays 0.
    std::vector<std::uint32_t> nameIds(batch.attrNames.size(), 0);
    for (std::size_t i = 1; i < batch.attrNames.size(); ++i) {
        auto [it, added] = own_.attrNameIds.try_emplace(batch.attrNames[i], static_cast<std::uint32_t>(attrNames_.size()));
        if (added) attrNames_.push_back(batch.attrNames[i]);
        nameIds[i] = it->second;
    }
    for (tmftrec r : batch.records) {
        r.firstName += infoBase;
        r.firstAttrRef += refBase;
        records_.push_back(r);
    }
    for (tfileinfo e : batch.infos) {
        if (e.nameOffset != 0) e.nameOffset += poolShift;
        infos_.push_back(e);
    }
    for (tdataattr a : batch.attrs) {
        a.firstRun += runBase;
        a.nameId = nameIds[a.nameId];
        attrs_.push_back(a);
    }
    for (const std::uint32_t ref : batch.attrRefs) attrRefs_.push_back(ref + attrBase);
    runs_.insert(runs_.end(), batch.runs.begin(), batch.runs.end());
    // A record's list here replaces any earlier list kept for the same record.
    for (auto& [record, list] : batch.extents) extents_[record] = std::move(list);
    nameBases_.insert(nameBases_.end(), batch.nameBases.begin(), batch.nameBases.end());
    auto take = [](std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from) { to.insert(to.end(), from.begin(), from.end()); };
    take(damage_.damagedRecords, batch.damage.damagedRecords);
    take(damage_.unreadableRecords, batch.damage.unreadableRecords);
    take(damage_.unreadableSectors, batch.damage.unreadableSectors);
    // Lists queued by the worker are read now, on this thread, with their runs rebased, and land
    // on the record at its final index.
    for (const LaterList& l : batch.laterLists)
        takeAttributeList(own_, records_[std::size_t(l.record)], l.record, l.value.data(), l.value.size(), l.nonResident,
                          l.firstRun + runBase, l.runCount, l.dataSize);
}

// Same order rule as LoadMftRecord, but for bytes the caller supplies. They are parsed exactly as
// given.
bool MftModel::LoadMftRecordBytes(std::int32_t n, std::uint8_t* bytes, std::size_t size) {
    if (n < 0 || std::size_t(n) != records_.size()) return false;
    const bool ok = bytes && size >= 4 && std::memcmp(bytes, "FILE", 4) == 0;
    parseRecord(own_, n, bytes, size, ok);
    return ok;
}

// The order matters. Names move before paths are built. Extension attributes merge before the
// cluster map counts attributes, so each run is counted once under its base.
void MftModel::FinishLoad() {
    resolveNameRecords();
    mergeExtensions();
    buildClusterMap();
    buildPaths();
}

std::int32_t MftModel::RecordIndex(std::int64_t number) const {
    return number >= 0 && std::uint64_t(number) < records_.size() ? static_cast<std::int32_t>(number) : -1;
}

const tmftrec& MftModel::RecordAt(std::int64_t number) const {
    // Out-of-range numbers share this empty record instead of failing.
    static const tmftrec kNoRecord;
    const std::int32_t i = RecordIndex(number);
    return i < 0 ? kNoRecord : records_[std::size_t(i)];
}

const tmftrec& MftModel::RecordOf(const tfileinfo& e) const { return RecordAt(e.Record); }

// Rebuilds the name table in record order, with each holder's names moved after its base's own
// names.
void MftModel::resolveNameRecords() {
    // (base, holder): the names a holder keeps for its base record.
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    for (const auto& [holder, baseNumber] : nameBases_) {
        const std::int32_t base = RecordIndex(baseNumber);
        // A base reference outside $MFT, to an unreadable record, or to a record whose state differs
        // (a stale extension of a file since deleted, or of a record since reused) leaves the names
        // with the record that holds them.
        if (base < 0 || base == holder) continue;
        const tmftrec& b = records_[std::size_t(base)];
        // The base must be a FILE record in the same deleted state as the holder.
        if (!b.fileRecord || b.Deleted != records_[std::size_t(holder)].Deleted) continue;
        moves.emplace_back(base, holder);
    }
    if (moves.empty()) return;
    // Sorted by base and then holder, so one pass over the records meets each base's holders in
    // turn.
    std::sort(moves.begin(), moves.end());
    // The names move into their base record's names, after its own ones (which lose the "<none>"
    // stand-in of a base that keeps no name itself): paths, the tree and every view then see them
    // as the file's names. The holder keeps a "<none>" entry, as every record without a name does.
    std::vector<std::uint32_t> oldFirst(records_.size());
    std::vector<std::uint16_t> oldCount(records_.size());
    std::vector<bool> movedAway(records_.size(), false);
    for (std::size_t r = 0; r < records_.size(); ++r) {
        oldFirst[r] = records_[r].firstName;
        oldCount[r] = records_[r].nameCount;
    }
    for (const auto& [base, holder] : moves) movedAway[std::size_t(holder)] = true;
    auto isStandIn = [](const tfileinfo& e) { return e.Namespace == kNoNamespace && e.nameOffset == 0; };
    std::vector<tfileinfo> out;
    out.reserve(infos_.size() + moves.size());
    auto m = moves.begin();
    for (std::size_t r = 0; r < records_.size(); ++r) {
        tmftrec& rec = records_[r];
        rec.firstName = static_cast<std::uint32_t>(out.size());
        const tfileinfo* own = infos_.data() + oldFirst[r];
        const bool arrivals = m != moves.end() && std::size_t(m->first) == r;
        if (movedAway[r]) {
            tfileinfo none;
            none.nameLength = static_cast<std::uint16_t>(kNoneName.size());
            none.Record = static_cast<std::int32_t>(r);
            out.push_back(none);
        } else if (!(arrivals && oldCount[r] == 1 && isStandIn(own[0]))) {
            out.insert(out.end(), own, own + oldCount[r]);
        }
        for (; m != moves.end() && std::size_t(m->first) == r; ++m) {
            const std::size_t h = std::size_t(m->second);
            // Capped so that the 16-bit nameCount cannot overflow. Any further names are left out.
            for (std::uint16_t i = 0; i < oldCount[h] && out.size() - rec.firstName < UINT16_MAX; ++i) {
                out.push_back(infos_[oldFirst[h] + i]);
                // Arriving names take the base's record number, so paths and views treat them as
                // the base file's names.
                out.back().Record = static_cast<std::int32_t>(r);
            }
        }
        rec.nameCount = static_cast<std::uint16_t>(out.size() - rec.firstName);
    }
    infos_ = std::move(out);
}

void MftModel::mergeExtensions() {
    // In record order, as the merge of one record may empty a later one.
    for (std::size_t p = 0; p < records_.size(); ++p) {
        if (!records_[p].hasExtents) continue;
        tmftrec& base = records_[p];
        // A DataAttrIndex of 0 is set to the position where the first merged attribute will land.
        if (base.DataAttrIndex == 0) base.DataAttrIndex = static_cast<std::int32_t>(base.attrCount);
        for (const std::int64_t number : extents_[static_cast<std::int32_t>(p)]) {
            const std::int32_t x = RecordIndex(number);
            if (x < 0 || std::size_t(x) == p) continue;
            tmftrec& ext = records_[std::size_t(x)];
            // A record with an attribute list of its own is a base record, never an extension:
            // merging it would let two records swallow each other's attributes.
            if (ext.Deleted != base.Deleted || ext.hasExtents || ext.attrCount == 0) continue;
            // The base's span must end the reference table for the extension's references to
            // follow it. For example, base references at 10..12 in a table of 40 are copied to
            // 40..42, and the extension's are appended from 43. The old slots stay unused.
            if (base.firstAttrRef + base.attrCount != attrRefs_.size()) {
                const std::uint32_t start = static_cast<std::uint32_t>(attrRefs_.size());
                for (std::uint32_t i = 0; i < base.attrCount; ++i) attrRefs_.push_back(attrRefs_[base.firstAttrRef + i]);
                base.firstAttrRef = start;
            }
            for (std::uint32_t i = 0; i < ext.attrCount; ++i) {
                const std::uint32_t ref = attrRefs_[ext.firstAttrRef + i];
                attrRefs_.push_back(ref);
                // The sizes of unnamed $DATA are added across records, since extension instances
                // hold their own sizes.
                if (IsUnnamedData(attrs_[ref])) base.Size += attrs_[ref].Size;
            }
            base.attrCount += ext.attrCount;
            // The extension is emptied so that its attributes are not counted again in the cluster
            // map or in Attrs.
            ext.attrCount = 0;
            ext.Size = 0;
        }
    }
}

// The first pass counts runs to reserve room, and the second fills the map. Deleted records,
// sparse runs and empty runs are left out, and the map is sorted by start cluster.
void MftModel::buildClusterMap() {
    clusterMap_.clear();
    std::size_t n = 0;
    for (const tmftrec& r : records_)
        if (!r.Deleted)
            for (std::uint32_t j = 0; j < r.attrCount; ++j) n += attrs_[attrRefs_[r.firstAttrRef + j]].runCount;
    clusterMap_.reserve(n);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const tmftrec& r = records_[i];
        if (r.Deleted) continue;
        for (std::uint32_t j = 0; j < r.attrCount; ++j) {
            for (const DataRun& run : Runs(attrs_[attrRefs_[r.firstAttrRef + j]]))
                if (run.Lcn >= 0 && run.Length > 0)
                    clusterMap_.push_back({run.Lcn, run.Length, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
        }
    }
    std::sort(clusterMap_.begin(), clusterMap_.end(),
              [](const ClusterMapEntry& a, const ClusterMapEntry& b) { return a.StartLcn < b.StartLcn; });
    indexClusterMap();
}

void MftModel::indexClusterMap() {
    // clusterMapEnds_[i] is the furthest end among entries 0..i, saturating at INT64_MAX. For
    // example, (0,100), (10,5) and (20,5) give ends of 100, 100 and 100.
    clusterMapEnds_.resize(clusterMap_.size());
    std::int64_t end = INT64_MIN;
    for (std::size_t i = 0; i < clusterMap_.size(); ++i) {
        const ClusterMapEntry& e = clusterMap_[i];
        end = std::max(end, e.RunLength > INT64_MAX - e.StartLcn ? INT64_MAX : e.StartLcn + e.RunLength);
        clusterMapEnds_[i] = end;
    }
}

void MftModel::buildPaths() {
    // The depth of the path of each folder's first name, found once per folder: a name's path is
    // its parent's first name's path and one more level. A chain that loops, breaks off, or is
    // deeper than 255 levels (the depth is 8 bits wide) reaches no root.
    constexpr std::uint16_t kUnknown = 0xFFFF, kOnWalk = 0xFFFE, kNoPath = 0xFFFD;
    std::vector<std::uint16_t> depthOf(records_.size(), kUnknown);
    std::vector<std::int32_t> walk;
    auto isFolder = [&](std::int32_t x) {
        return x >= 0 && records_[std::size_t(x)].Directory && records_[std::size_t(x)].nameCount > 0;
    };
    auto deeper = [](std::uint16_t d) { return d >= 255 ? kNoPath : std::uint16_t(d + 1); };
    // Walks up the parent chain without recursion, marking each folder kOnWalk, then assigns
    // depths from the top down. For a chain x to y to a parent of 5, y gets 0 and x gets 1, and
    // x's children get Depth 2.
    auto folderDepth = [&](std::int32_t x) {
        walk.clear();
        std::uint16_t v = kNoPath;  // the depth of the last folder of the walk
        for (std::int32_t y = x;;) {
            std::uint16_t& d = depthOf[std::size_t(y)];
            if (d == kOnWalk) break;  // a loop
            if (d != kUnknown) {
                // A folder already known at the start of the walk returns its depth directly.
                if (walk.empty()) return d;
                // The walk met a folder already known: the one before it lies a level deeper.
                v = d == kNoPath ? kNoPath : deeper(d);
                break;
            }
            d = kOnWalk;
            walk.push_back(y);
            const std::int64_t parent = infos_[records_[std::size_t(y)].firstName].Parent;
            if (parent <= 5) {
                // Parents 1 to 5 end at the root with depth 0, and parent 0 gives no path.
                v = parent >= 1 ? 0 : kNoPath;
                break;
            }
            y = RecordIndex(parent);
            // A parent that is not a named directory ends the walk with v still kNoPath, so the
            // whole chain gets no path.
            if (!isFolder(y)) break;
        }
        for (std::size_t i = walk.size(); i-- > 0;) {
            depthOf[std::size_t(walk[i])] = v;
            if (v != kNoPath) v = deeper(v);
        }
        return depthOf[std::size_t(x)];
    };
    // Each entry counts toward its parent's ChildCount only when that parent is a folder. Entries
    // whose parent is 1 to 5 have a path at depth 0.
    for (tfileinfo& e : infos_) {
        e.hasPath = false;
        e.Depth = 0;
        if (e.Parent <= 5) {
            e.hasPath = e.Parent >= 1;
            continue;
        }
        const std::int32_t x = RecordIndex(e.Parent);
        if (!isFolder(x)) continue;
        ++records_[std::size_t(x)].ChildCount;
        const std::uint16_t d = depthOf[std::size_t(x)] != kUnknown ? depthOf[std::size_t(x)] : folderDepth(x);
        // A depth of 255 would not fit Depth's 8 bits once one is added, so such entries get no
        // path.
        if (d == kNoPath || d >= 255) continue;
        e.hasPath = true;
        e.Depth = static_cast<std::uint8_t>(d + 1);
    }
}

std::span<const tfileinfo> MftModel::Names(std::int32_t record) const {
    if (record < 0 || std::size_t(record) >= records_.size()) return {};
    const tmftrec& r = records_[std::size_t(record)];
    return {infos_.data() + r.firstName, r.nameCount};
}

std::span<const std::uint32_t> MftModel::Attrs(std::int32_t record) const {
    if (record < 0 || std::size_t(record) >= records_.size()) return {};
    const tmftrec& r = records_[std::size_t(record)];
    return {attrRefs_.data() + r.firstAttrRef, r.attrCount};
}

const tdataattr* MftModel::Attr(std::int32_t record, std::int32_t position) const {
    const auto refs = Attrs(record);
    if (position < 0 || std::size_t(position) >= refs.size()) return nullptr;
    return &attrs_[refs[std::size_t(position)]];
}

std::span<const std::int64_t> MftModel::Extents(std::int32_t record) const {
    const auto it = extents_.find(record);
    if (it == extents_.end()) return {};
    return it->second;
}

std::string_view MftModel::Name(const tfileinfo& e) const {
    return std::string_view(namePool_).substr(e.nameOffset, e.nameLength);
}

std::string MftModel::Path(const tfileinfo& e) const {
    std::string path;
    AppendPath(e, path);
    return path;
}

// Builds the folder part of e's path, such as C:\Users\a\, always ending with a backslash and
// never holding e's own name. Each folder contributes its first name. Nothing is written when e
// has no path or a parent is out of range or nameless.
void MftModel::AppendPath(const tfileinfo& e, std::string& out) const {
    if (!e.hasPath) return;
    std::array<const tfileinfo*, 255> parts;
    std::size_t count = 0;
    const tfileinfo* q = &e;
    // Collects at most 255 folders, matching the depth limit of buildPaths.
    while (q->Parent > 5 && count < parts.size()) {
        const std::int32_t i = RecordIndex(q->Parent);
        if (i < 0 || records_[std::size_t(i)].nameCount == 0) return;
        q = &infos_[records_[std::size_t(i)].firstName];
        parts[count++] = q;
    }
    out += vol_.DriveLetter();
    out += ":\\";
    while (count > 0) {
        const tfileinfo& part = *parts[--count];
        out.append(namePool_, part.nameOffset, part.nameLength);
        out += '\\';
    }
}

std::string MftModel::AttrName(const tdataattr& a) const {
    return a.nameId < attrNames_.size() ? attrNames_[a.nameId] : std::string();
}

std::string MftModel::Title(const tdataattr& a) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", a.Type);
    return std::string(hex) + "  " + (a.nameId == 0 ? std::string(kNoneName) : AttrName(a));
}

std::span<const DataRun> MftModel::Runs(const tdataattr& a) const { return {runs_.data() + a.firstRun, a.runCount}; }

std::string MftModel::Modified(const tmftrec& r) const { return r.hasTimes ? FormatFileTime(r.ModifiedTime) : ""; }
std::string MftModel::Accessed(const tmftrec& r) const { return r.hasTimes ? FormatFileTime(r.AccessedTime) : ""; }
std::string MftModel::Created(const tmftrec& r) const { return r.hasTimes ? FormatFileTime(r.CreatedTime) : ""; }

// Joins the runs of every unnamed $DATA in attribute order, including those merged from extension
// records.
tclusterruns MftModel::DataRunsOf(std::int32_t record) const {
    tclusterruns out;
    for (std::uint32_t ref : Attrs(record))
        if (IsUnnamedData(attrs_[ref])) {
            const auto runs = Runs(attrs_[ref]);
            out.insert(out.end(), runs.begin(), runs.end());
        }
    return out;
}

// upper_bound finds the first run starting after c. The scan then goes backwards while the running
// maximum end still passes c.
ClusterOwner MftModel::FindClusterOwner(std::int64_t c) const {
    auto it = std::upper_bound(clusterMap_.begin(), clusterMap_.end(), c,
                               [](std::int64_t v, const ClusterMapEntry& e) { return v < e.StartLcn; });
    // A run that starts earlier may reach further than the ones after it (runs of a damaged volume
    // nest): every run whose start is at or below c and that may still reach c is looked at.
    for (auto i = std::size_t(it - clusterMap_.begin()); i > 0 && clusterMapEnds_[i - 1] > c; --i) {
        const ClusterMapEntry& e = clusterMap_[i - 1];
        if (c - e.StartLcn < e.RunLength) return {true, e.RecordIndex, e.AttrIndex};
    }
    return {};
}

// Orders by depth first, then folders before files, then names ignoring case.
int MftModel::CompareTreeOrder(const tfileinfo& a, const tfileinfo& b) const {
    if (a.Depth != b.Depth) return a.Depth < b.Depth ? -1 : 1;
    const bool da = RecordOf(a).Directory;
    const bool db = RecordOf(b).Directory;
    if (da != db) return da ? -1 : 1;
    return CompareNamesIgnoreCase(std::string(Name(a)), std::string(Name(b)));
}

void MftModel::DecrementChildCount(std::int32_t record) {
    if (record >= 0 && std::size_t(record) < records_.size()) --records_[std::size_t(record)].ChildCount;
}

// The running ends are rebuilt, because removing entries changes every maximum after them.
void MftModel::RemoveClusterOwner(std::int32_t record) {
    std::erase_if(clusterMap_, [record](const ClusterMapEntry& e) { return e.RecordIndex == record; });
    indexClusterMap();
}

void MftModel::MarkPurged(std::int32_t entry) {
    if (entry < 0 || std::size_t(entry) >= infos_.size()) return;
    tfileinfo& e = infos_[std::size_t(entry)];
    const std::int64_t parent = e.Parent;
    e.nameOffset = 0;  // the pool's "<none>"
    e.nameLength = static_cast<std::uint16_t>(kNoneName.size());
    e.Namespace = kNoNamespace;
    e.Depth = 0;
    e.Parent = 0;
    e.hasPath = false;
    // e.Record indexes records_ without a check, so the entry must come from this model.
    tmftrec& r = records_[std::size_t(e.Record)];
    r.Directory = false;
    r.ChildCount = 0;
    r.DataAttrIndex = 0;
    r.Size = 0;
    r.DosAttributes = 0;
    r.ModifiedTime = r.AccessedTime = r.CreatedTime = 0;
    r.hasTimes = false;
    r.attrCount = 0;
    r.hasExtents = false;
    extents_.erase(e.Record);
    // An out-of-range parent gives -1 from RecordIndex, which DecrementChildCount ignores.
    if (parent > 0) DecrementChildCount(RecordIndex(parent));
}

// Marks the record deleted and removes all of its runs from the owner map.
void MftModel::MarkWiped(std::int32_t record) {
    if (record < 0 || std::size_t(record) >= records_.size()) return;
    records_[std::size_t(record)].Deleted = true;
    RemoveClusterOwner(record);
}

void MftModel::SetDosAttributes(std::int32_t record, std::uint16_t attributes) {
    if (record >= 0 && std::size_t(record) < records_.size()) records_[std::size_t(record)].DosAttributes = attributes;
}

}  // namespace tw::ntfs

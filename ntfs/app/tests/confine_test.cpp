// The raw writes stay inside what they planned and what an independent reader allows, also on
// volumes that disagree with themselves: a file whose run lies inside another live file's run,
// $Bitmap bits cleared under a live file, a deleted file whose extension record reads "BAAD"; and
// the file wipe through an ntfs-3g mount reaches every data stream of the file or none.
#include "write_test_support.h"

#include "ntfs/app/commands/file_wipe.h"
#include "ntfs/engine/attribute_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;

class ConfineTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "istat", "blkls", "ntfsfix", "ntfs-3g"})
            ASSERT_TRUE(haveTool(tool)) << tool << " is missing (apt-get install sleuthkit ntfs-3g)";
    }
};

// Byte offsets where two images differ.
std::vector<std::uint64_t> ChangedBytes(const std::string& before, const std::string& after) {
    std::vector<std::uint64_t> out;
    EXPECT_EQ(before.size(), after.size());
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t at = 0; at < n; at += 4096) {
        const std::size_t len = std::min<std::size_t>(4096, n - at);
        if (std::memcmp(before.data() + at, after.data() + at, len) == 0) continue;
        for (std::size_t k = at; k < at + len; ++k)
            if (before[k] != after[k]) out.push_back(k);
    }
    return out;
}

// The Sleuth Kit's unallocated clusters (blkls -l: "addr|f").
std::set<std::int64_t> TskFreeClusters(const std::string& image) {
    std::set<std::int64_t> out;
    std::istringstream in(run("blkls -l '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || line.compare(bar + 1, 1, "f") != 0 || line.empty() || !std::isdigit(line[0])) continue;
        out.insert(std::stoll(line.substr(0, bar)));
    }
    return out;
}

// The clusters istat lists for a record's unnamed $DATA, in file order.
std::vector<std::int64_t> TskDataClusters(const std::string& image, std::int64_t record) {
    std::vector<std::int64_t> out;
    std::istringstream in(run("istat '" + image + "' " + std::to_string(record) + " 2>/dev/null"));
    bool inData = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.find("$DATA") != std::string::npos && line.find("Name: N/A") != std::string::npos &&
                     line.find("Non-Resident") != std::string::npos;
            continue;
        }
        if (!inData) continue;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                out.push_back(std::stoll(w));
    }
    return out;
}

// The command line's output (both streams) and exit status.
std::string Cli(const std::string& args, int* exitStatus) {
    int status = -1;
    std::string out = run(std::string(TARNWICK_NTFS_BIN) + " " + args + " 2>&1", &status);
    *exitStatus = WEXITSTATUS(status);
    return out;
}

std::string PortText(const ui::ScriptedUiPort& port) {
    std::string all;
    for (const std::string& t : port.texts()) all += t + "\n";
    return all;
}

// ---- The damaged volumes ------------------------------------------------------------------------

// INNER1.bin's run lies inside OUTER1.bin's: the last cluster of INNER1.bin holds OUTER1.bin's
// bytes, so its slack is refused and nothing of it written; OUTER1.bin's own slack is wiped.
TEST_F(ConfineTest, RawSlackOfAFileInsideAnotherLiveFilesRunIsRefused) {
    const std::string image = CopyToScratch(fixture("crossed.img"), "crossed-slack");
    const std::string before = readText(image);
    const auto live = LiveContents(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    const std::int32_t outer = rig.recordOf("C:\\OUTER1.bin"), inner = rig.recordOf("C:\\INNER1.bin");
    rig.answerMethod(wipe::kDod3, true);
    NtfsWriteContext ctx = rig.context();
    const WriteOutcome out = NtfsWipeSlack(ctx, {rig.entry("C:\\INNER1.bin"), rig.entry("C:\\OUTER1.bin")});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 1);
    const std::string texts = PortText(rig.port);
    EXPECT_TRUE(Contains(texts, "belongs to C:\\OUTER1.bin")) << texts;
    EXPECT_TRUE(Contains(texts, "Files refused: 1")) << texts;
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    // Only the slack of OUTER1.bin's last cluster changed.
    const std::vector<std::int64_t> clusters = TskDataClusters(image, outer);
    ASSERT_FALSE(clusters.empty());
    const std::int64_t bpc = rig.volume->geometry().BytesPerCluster;
    const std::uint64_t slackFrom = std::uint64_t(clusters.back() * bpc + 40000 % bpc), slackEnd = std::uint64_t((clusters.back() + 1) * bpc);
    const auto changed = ChangedBytes(before, readText(image));
    EXPECT_FALSE(changed.empty());
    for (std::uint64_t b : changed) ASSERT_TRUE(b >= slackFrom && b < slackEnd) << "byte " << b << " changed";
    EXPECT_GE(inner, 16);
}

// OUTER2.bin's $Bitmap bits are clear and INNER2.bin's run lies inside it: the unused cluster
// wipe of the whole drive writes none of OUTER2.bin's clusters, names the conflict and exits 3.
TEST_F(ConfineTest, UnusedClusterWipeSparesALiveFileWhoseBitmapBitsAreClear) {
    const std::string image = CopyToScratch(fixture("crossed.img"), "crossed-unused");
    const auto live = LiveContents(image);
    int rc = -1;
    const std::string text = Cli("--wipe-unused '" + image + "' --yes", &rc);
    EXPECT_EQ(rc, 3) << text;
    EXPECT_TRUE(Contains(text, "refused: cluster 373 belongs to C:\\OUTER2.bin but $Bitmap marks it free")) << text;
    EXPECT_FALSE(Contains(text, "Unused clusters wiped: 0")) << text;
    EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
    // The dry run says the same.
    const std::string dry = Cli("--wipe-unused '" + image + "' --dry-run", &rc);
    EXPECT_EQ(rc, 3) << dry;
    EXPECT_TRUE(Contains(dry, "would refuse: cluster 373 belongs to C:\\OUTER2.bin")) << dry;
}

// A deleted file whose attribute list names an extension record that cannot be read is not
// purged at all: nothing is written.
TEST_F(ConfineTest, PurgeRefusesAFileWhoseExtensionRecordCannotBeRead) {
    const std::string image = CopyToScratch(fixture("brokenext.img"), "brokenext");
    const std::string before = readText(image);
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    std::int32_t entry = -1;
    for (std::size_t i = 0; i < rig.model->FileInfoList().size() && entry < 0; ++i) {
        const std::int32_t r = rig.model->FileInfoList()[i].Record;
        if (r < 16 || !rig.model->MftRecList()[std::size_t(r)].Deleted) continue;
        for (std::uint32_t ref : rig.model->Attrs(r))
            if (rig.model->DataAttrList()[ref].Type == 0x20) entry = std::int32_t(i);
    }
    ASSERT_GE(entry, 0) << "no deleted record with an attribute list";
    rig.port.answer(ui::MessageResult::Ok, "Purge the");
    const WriteOutcome out = rig.purge({entry});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.items, 0);
    const std::string texts = PortText(rig.port);
    EXPECT_TRUE(Contains(texts, "cannot be read")) << texts;
    EXPECT_TRUE(Contains(texts, "Records refused: 1")) << texts;
    EXPECT_EQ(rig.faults->writeCount(), 0u);
    EXPECT_TRUE(readText(image) == before) << "the image changed";
}

// A live file's extension record reads "BAAD": its runs are not known whole, so no cluster can be
// called free (nor any file's cluster its own): the unused cluster wipe writes nothing and names
// the record.
TEST_F(ConfineTest, AnUnreadableLiveExtensionRecordRefusesEveryRawClusterWrite) {
    const std::string image = CopyToScratch(fixture("brokenlive.img"), "brokenlive");
    const std::string before = readText(image);
    int rc = -1;
    const std::string text = Cli("--wipe-unused '" + image + "' --yes", &rc);
    EXPECT_EQ(rc, 3) << text;
    EXPECT_TRUE(Contains(text, "refused: the runs of C:\\live-listed.txt are not known whole: its extension record")) << text;
    EXPECT_TRUE(Contains(text, "Unused clusters wiped: 0")) << text;
    EXPECT_TRUE(readText(image) == before) << "the image changed";
}

// ---- Records and attribute lists that cannot be read --------------------------------------------

// Writes `bytes` over the image from byte `at`.
void Patch(const std::string& image, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good()) << image;
}

// Where byte `index` of the data that `runs` hold lies on the volume.
std::uint64_t ByteOfRuns(const tclusterruns& runs, std::int64_t bpc, std::uint64_t index) {
    for (const DataRun& r : runs) {
        const std::uint64_t bytes = std::uint64_t(r.Length * bpc);
        if (index < bytes) return std::uint64_t(r.Lcn * bpc) + index;
        index -= bytes;
    }
    ADD_FAILURE() << "byte " << index << " lies past the runs";
    return 0;
}

// Where on the volume field byte `offset` of record `record` lies, checked to be no byte that
// the update sequence replaces on disk (a sector's last two).
std::uint64_t RecordByte(WriteRig& rig, std::int64_t record, std::size_t offset) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    EXPECT_TRUE(rig.volume->MftRecordExtents(record, extents));
    const auto bps = std::size_t(rig.volume->geometry().BytesPerSector);
    EXPECT_LT(offset % bps, bps - 2) << "byte " << offset << " of record " << record << " is an update sequence byte";
    for (const auto& [at, length] : extents) {
        if (offset < length) return at + offset;
        offset -= std::size_t(length);
    }
    ADD_FAILURE() << "byte " << offset << " lies outside record " << record;
    return 0;
}

// The first attribute of `type` of a record, as it stands on the volume with its fixups applied.
AttributeView FirstAttribute(WriteRig& rig, std::int64_t record, std::uint32_t type, tbytearray& rec) {
    AttributeView found;
    EXPECT_TRUE(rig.volume->ReadMftRecord('C', false, rec, record));
    WalkAttributes(rec.data(), rec.size(), [&](const AttributeView& a) {
        if (a.type == type && found.type == 0) found = a;
    });
    EXPECT_EQ(found.type, type) << "record " << record;
    return found;
}

// A live file whose record cannot be read while $MFT's $BITMAP has it in use owns clusters that no
// one can name: with $Bitmap cleared under them too, nothing says they are in use, yet the unused
// cluster wipe must not call them free. A record the bitmap has free is no owner.
TEST_F(ConfineTest, UnusedClusterWipeRefusesWhatAnUnreadableRecordInUseMayOwn) {
    struct Case {
        const char* name;
        const char* signature;
        bool inUseInMftBitmap;
        const char* refusal;  // empty: the file's clusters are free by every account and wiped
    } cases[] = {
        {"marked BAAD", "BAAD", true, "is in use but cannot be read (marked BAAD): the clusters it owns are not known"},
        {"not a file record", "JUNK", true, "is in use but cannot be read (not a file record): the clusters it owns are not known"},
        {"free in the bitmap", "BAAD", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = CopyToScratch(fixture("confine-4k.img"), std::string("unreadable-record-") + c.signature +
                                                                                (c.inUseInMftBitmap ? "1" : "0"));
        std::int32_t record = -1;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> data;  // B.bin's bytes on the volume
        {
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            const NtfsGeometry& g = rig.volume->geometry();
            const std::int64_t bpc = g.BytesPerCluster;
            record = rig.recordOf("C:\\B.bin");
            ASSERT_GE(record, 16);
            for (const DataRun& r : rig.model->Runs(*rig.model->Attr(record, rig.dataPosition(record)))) {
                ASSERT_GE(r.Lcn, 0);
                data.emplace_back(std::uint64_t(r.Lcn * bpc), std::uint64_t(r.Length * bpc));
                for (std::int64_t k = r.Lcn; k < r.Lcn + r.Length; ++k) {
                    const std::uint64_t at = ByteOfRuns(g.BitmapRuns, bpc, std::uint64_t(k / 8));
                    std::uint8_t byte = 0;
                    ASSERT_TRUE(rig.volume->raw().source('C')->read(at, &byte, 1));
                    Patch(image, at, {std::uint8_t(byte & ~(1u << (k % 8)))});
                }
            }
            if (!c.inUseInMftBitmap) {
                tbytearray rec;
                const AttributeView b = FirstAttribute(rig, 0, 0xB0, rec);
                ASSERT_TRUE(b.nonResident && b.pairs);
                tclusterruns runs;
                DecodeDataRuns(b.pairs, b.pairsLen, runs);
                const std::uint64_t at = ByteOfRuns(runs, bpc, std::uint64_t(record / 8));
                std::uint8_t byte = 0;
                ASSERT_TRUE(rig.volume->raw().source('C')->read(at, &byte, 1));
                Patch(image, at, {std::uint8_t(byte & ~(1u << (record % 8)))});
            }
            Patch(image, RecordByte(rig, record, 0), std::vector<std::uint8_t>(c.signature, c.signature + 4));
        }
        const std::string before = readText(image);
        int rc = -1;
        const std::string text = Cli("--wipe-unused '" + image + "' --yes", &rc);
        const std::string after = readText(image);
        bool kept = true;
        for (const auto& [at, length] : data) kept = kept && after.compare(at, length, before, at, length) == 0;
        if (*c.refusal) {
            EXPECT_EQ(rc, 3) << text;
            EXPECT_TRUE(Contains(text, "refused: record " + std::to_string(record) + " " + c.refusal)) << text;
            EXPECT_TRUE(kept) << "B.bin's clusters were written";
            EXPECT_TRUE(after == before) << "the image changed";
        } else {
            EXPECT_EQ(rc, 0) << text;
            EXPECT_FALSE(kept) << "the free clusters were not wiped";
        }
    }
}

// A live file's attribute list lies in clusters that cannot be read whole: zeros in their place
// would say the file has no extension records, so its runs are not known and nothing is called
// free. The dry run says the same.
TEST_F(ConfineTest, AnAttributeListThatCannotBeReadWholeRefusesTheUnusedClusterWipe) {
    struct Case {
        const char* name;
        std::function<void(const std::string& image, WriteRig& rig, std::int32_t record)> damage;
    } cases[] = {
        {"its run lies outside the volume",
         [](const std::string& image, WriteRig& rig, std::int32_t record) {
             tbytearray rec;
             const AttributeView a = FirstAttribute(rig, record, 0x20, rec);
             ASSERT_TRUE(a.nonResident && a.pairs && a.pairsLen > 0);
             const std::size_t pairs = std::size_t(a.pairs - rec.data());
             const std::uint8_t head = rec[pairs];
             const std::size_t lengthBytes = head & 15u, offsetBytes = head >> 4;
             ASSERT_GE(offsetBytes, 2u);
             // The largest positive start its bytes can hold: far past this 8 MiB volume.
             std::vector<std::uint8_t> lcn(offsetBytes, 0xFF);
             lcn.back() = 0x7F;
             for (std::size_t k = 0; k < offsetBytes; ++k) RecordByte(rig, record, pairs + 1 + lengthBytes + k);
             Patch(image, RecordByte(rig, record, pairs + 1 + lengthBytes), lcn);
         }},
        {"its runs are shorter than the list",
         [](const std::string& image, WriteRig& rig, std::int32_t record) {
             tbytearray rec;
             const AttributeView a = FirstAttribute(rig, record, 0x20, rec);
             ASSERT_TRUE(a.nonResident);
             const std::uint64_t size = std::uint64_t(a.dataSize) * 4;
             std::vector<std::uint8_t> le(8);
             for (std::size_t k = 0; k < 8; ++k) le[k] = std::uint8_t(size >> (8 * k));
             RecordByte(rig, record, a.offset + layout::attr::kDataSize + 7);
             Patch(image, RecordByte(rig, record, a.offset + layout::attr::kDataSize), le);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = CopyToScratch(fixture("brokenlive.img"), "unread-list-" + std::to_string(&c - cases));
        int rc = -1;
        {
            // The extension record signed "BAAD" signed "FILE" again: a sound volume.
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            ASSERT_FALSE(rig.model->Damage().damagedRecords.empty());
            for (const std::int64_t n : rig.model->Damage().damagedRecords) Patch(image, RecordByte(rig, n, 0), {'F', 'I', 'L', 'E'});
        }
        const std::string sound = Cli("--wipe-unused '" + image + "' --dry-run", &rc);
        ASSERT_EQ(rc, 0) << sound;
        {
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            c.damage(image, rig, rig.recordOf("C:\\live-listed.txt"));
        }
        const std::string before = readText(image);
        const std::string refusal = "refused: the runs of C:\\live-listed.txt are not known whole: its attribute list cannot be read";
        const std::string dry = Cli("--wipe-unused '" + image + "' --dry-run", &rc);
        EXPECT_EQ(rc, 3) << dry;
        EXPECT_TRUE(Contains(dry, "would refuse: the runs of C:\\live-listed.txt are not known whole: its attribute list")) << dry;
        const std::string text = Cli("--wipe-unused '" + image + "' --yes", &rc);
        EXPECT_EQ(rc, 3) << text;
        EXPECT_TRUE(Contains(text, refusal)) << text;
        EXPECT_TRUE(Contains(text, "Unused clusters wiped: 0")) << text;
        EXPECT_TRUE(readText(image) == before) << "the image changed";
    }
}

// ---- The oracle: every raw writing command on every cluster size --------------------------------

// A raw writing command, its plan as the engine proves it before the run, and what The Sleuth Kit
// lets it change: `allowed` says whether a changed byte may change.
struct RawCommand {
    const char* name;
    std::function<std::shared_ptr<platform::WritePlan>(WriteRig&)> plan;
    std::function<WriteOutcome(WriteRig&)> run;
    std::function<std::function<bool(std::uint64_t)>(const std::string& image, WriteRig&)> allowed;
};

std::int32_t Record(WriteRig& rig, const char* full) { return rig.recordOf(full); }

// The bytes of records `records`, found through $MFT's clusters as istat lists them.
std::function<bool(std::uint64_t)> InRecords(const std::string& image, std::int64_t bpc, std::vector<std::int32_t> records) {
    const std::vector<std::int64_t> mft = TskDataClusters(image, 0);
    const std::string stat = run("fsstat '" + image + "' 2>/dev/null");
    const std::size_t at = stat.find("Size of MFT Entries: ");
    const std::int64_t recordBytes = at == std::string::npos ? 0 : std::stoll(stat.substr(at + 21));
    EXPECT_GT(recordBytes, 0) << stat;
    std::map<std::int64_t, std::int64_t> index;  // cluster -> its place in $MFT
    for (std::size_t k = 0; k < mft.size(); ++k)
        if (mft[k] != 0) index[mft[k]] = std::int64_t(k);
    return [=](std::uint64_t b) {
        const auto it = index.find(std::int64_t(b) / bpc);
        if (it == index.end() || recordBytes <= 0) return false;
        const std::int64_t record = (it->second * bpc + std::int64_t(b) % bpc) / recordBytes;
        return std::find(records.begin(), records.end(), record) != records.end();
    };
}

// Changed clusters must be unallocated to The Sleuth Kit (and, with `only`, among those clusters).
std::function<bool(std::uint64_t)> InFreeClusters(const std::string& image, std::int64_t bpc, const std::vector<std::int64_t>& only = {}) {
    std::set<std::int64_t> free = TskFreeClusters(image);
    if (!only.empty()) {
        std::set<std::int64_t> both;
        for (std::int64_t c : only)
            if (free.count(c)) both.insert(c);
        free = std::move(both);
    }
    return [free = std::move(free), bpc](std::uint64_t b) { return free.count(std::int64_t(b) / bpc) > 0; };
}

const char* const kSlackFiles[] = {"C:\\A.bin", "C:\\B.bin", "C:\\docs\\C.bin", "C:\\frag.bin"};

std::vector<RawCommand> RawCommands() {
    return {
        {"purge",
         [](WriteRig& rig) {
             auto plan = std::make_shared<platform::WritePlan>();
             const NtfsClaims claims(*rig.model);
             for (const char* f : {"C:\\gone.bin", "C:\\gonedir\\inner.bin", "C:\\gonedir"})
                 EXPECT_EQ(PlanPurge(*rig.volume, *rig.model, claims, rig.entry(f), *plan), "");
             return plan;
         },
         [](WriteRig& rig) {
             rig.port.answer(ui::MessageResult::Ok, "Purge the");
             return rig.purge({rig.entry("C:\\gone.bin"), rig.entry("C:\\gonedir"), rig.entry("C:\\gonedir\\inner.bin")});
         },
         [](const std::string& image, WriteRig& rig) {
             return InRecords(image, rig.volume->geometry().BytesPerCluster,
                              {Record(rig, "C:\\gone.bin"), Record(rig, "C:\\gonedir\\inner.bin"), Record(rig, "C:\\gonedir")});
         }},
        {"unused clusters",
         [](WriteRig& rig) {
             return PlanUnusedClusterWipe(*rig.volume, NtfsClaims(*rig.model), 0, rig.volume->geometry().TotalClusters, 0).writes;
         },
         [](WriteRig& rig) { return rig.clusters(0, rig.volume->geometry().TotalClusters, 0, wipe::kDod3, true); },
         [](const std::string& image, WriteRig& rig) { return InFreeClusters(image, rig.volume->geometry().BytesPerCluster); }},
        {"deleted attribute",
         [](WriteRig& rig) {
             const std::int32_t r = Record(rig, "C:\\gone.bin");
             return PlanAttributeWipe(*rig.volume, *rig.model, NtfsClaims(*rig.model), *rig.model->Attr(r, rig.dataPosition(r))).writes;
         },
         [](WriteRig& rig) {
             const std::int32_t r = Record(rig, "C:\\gone.bin");
             return rig.attribute(r, rig.dataPosition(r), wipe::kDod3, true);
         },
         [](const std::string& image, WriteRig& rig) {
             return InFreeClusters(image, rig.volume->geometry().BytesPerCluster, TskDataClusters(image, Record(rig, "C:\\gone.bin")));
         }},
        {"raw slack",
         [](WriteRig& rig) {
             auto plan = std::make_shared<platform::WritePlan>();
             const NtfsClaims claims(*rig.model);
             for (const char* f : kSlackFiles) {
                 const SlackTarget t = FindSlack(*rig.volume, *rig.model, claims, Record(rig, f));
                 EXPECT_EQ(t.problem, "") << f;
                 plan->add(t.offset, t.length, f);
             }
             return plan;
         },
         [](WriteRig& rig) {
             rig.answerMethod(wipe::kDod3, true);
             std::vector<std::int32_t> entries;
             for (const char* f : kSlackFiles) entries.push_back(rig.entry(f));
             NtfsWriteContext ctx = rig.context();
             return NtfsWipeSlack(ctx, entries);
         },
         [](const std::string& image, WriteRig& rig) {
             // From the end of each file's data to the end of the cluster istat gives for it.
             const std::int64_t bpc = rig.volume->geometry().BytesPerCluster;
             std::vector<std::pair<std::uint64_t, std::uint64_t>> slack;
             for (const char* f : kSlackFiles) {
                 const std::int32_t r = Record(rig, f);
                 const std::int64_t size = rig.model->MftRecList()[std::size_t(r)].Size;
                 const std::vector<std::int64_t> clusters = TskDataClusters(image, r);
                 if (std::size_t(size / bpc) >= clusters.size()) {
                     ADD_FAILURE() << f << ": istat lists " << clusters.size() << " clusters";
                     continue;
                 }
                 const std::int64_t c = clusters[std::size_t(size / bpc)];
                 slack.emplace_back(std::uint64_t(c * bpc + size % bpc), std::uint64_t((c + 1) * bpc));
             }
             return [slack](std::uint64_t b) {
                 return std::any_of(slack.begin(), slack.end(), [b](const auto& s) { return b >= s.first && b < s.second; });
             };
         }},
    };
}

// Every raw writing command on a clean volume of each cluster size: every changed byte lies inside
// the plan the engine proves and inside what The Sleuth Kit allows (blkls's unallocated clusters,
// istat's runs and $MFT records, fsstat's record size); afterwards ntfsfix finds nothing and every
// live file reads as before.
TEST_F(ConfineTest, EveryRawWriteStaysInsideItsPlanAndWhatTheSleuthKitAllows) {
    for (const char* volume : {"confine-512.img", "confine-4k.img", "confine-64k.img"})
        for (const RawCommand& command : RawCommands()) {
            SCOPED_TRACE(std::string(volume) + ": " + command.name);
            const std::string image = CopyToScratch(fixture(volume), "oracle");
            const std::string before = readText(image);
            const auto live = LiveContents(image);
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            const std::shared_ptr<platform::WritePlan> plan = command.plan(rig);
            ASSERT_TRUE(plan && !plan->empty());
            const std::function<bool(std::uint64_t)> allowed = command.allowed(image, rig);
            const WriteOutcome out = command.run(rig);
            EXPECT_TRUE(out.ran && !out.failed) << PortText(rig.port);
            EXPECT_GT(out.items, 0);
            const auto changed = ChangedBytes(before, readText(image));
            EXPECT_FALSE(changed.empty());
            std::size_t outside = 0;
            for (std::uint64_t b : changed)
                if (!plan->covers(b, 1) || !allowed(b)) {
                    if (++outside <= 3) ADD_FAILURE() << "byte " << b << (plan->covers(b, 1) ? " outside what TSK allows" : " outside the plan");
                }
            EXPECT_EQ(outside, 0u);
            ExpectNtfsfixClean(image);
            EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
        }
}

// ---- Named streams through the mount --------------------------------------------------------------

// Through ntfs-3g's windows stream interface every stream of the file is overwritten before the
// file goes; where the mount shows streams otherwise the file is refused before anything changes.
TEST_F(ConfineTest, FileWipeThroughTheMountReachesEveryStreamOrNone) {
    struct Case {
        const char* options;
        bool wiped;
    };
    for (const Case c : {Case{"streams_interface=windows", true}, Case{"", false}}) {
        SCOPED_TRACE(c.options);
        const std::string image = CopyToScratch(fixture("confine-4k.img"), std::string("streams-") + (c.wiped ? "w" : "x"));
        auto live = LiveContents(image);
        // The stream's bytes as The Sleuth Kit reads them (its attribute 128-N named "extra").
        std::string streamBytes;
        {
            LoadedImage img(image);
            ASSERT_TRUE(img.loaded);
            for (const tfileinfo& e : img.model->FileInfoList())
                if (FullName(*img.model, e) == "C:\\streamed.txt") {
                    std::istringstream in(run("istat '" + image + "' " + std::to_string(e.Record)));
                    for (std::string line; std::getline(in, line);) {
                        const std::size_t at = line.find("$DATA (128-");
                        if (at != std::string::npos && line.find("Name: extra") != std::string::npos)
                            streamBytes = icat(image, std::to_string(e.Record) + "-" + line.substr(at + 7, line.find(')', at) - at - 7));
                    }
                }
        }
        ASSERT_GT(streamBytes.size(), 8192u);
        const std::string before = readText(image);
        ASSERT_TRUE(Contains(before, streamBytes.substr(0, 4096)));
        {
            Ntfs3gMount m(image, scratch("streams-mnt"), c.options);
            ASSERT_TRUE(m.ok());
            WriteRig rig(image);
            ASSERT_TRUE(rig.loaded);
            rig.mountPoint = m.point();
            rig.port.answerDialog(wipe::kFileWipeDialog, [](ui::DialogData& d) {
                auto& f = static_cast<wipe::FileWipeData&>(d);
                f.method = wipe::kSimple;
                f.verify = true;
                return true;
            });
            NtfsWriteContext ctx = rig.context();
            const WriteOutcome out = NtfsWipeFiles(ctx, {rig.entry("C:\\streamed.txt")});
            EXPECT_EQ(out.items, c.wiped ? 1 : 0) << PortText(rig.port);
            if (!c.wiped) {
                EXPECT_TRUE(Contains(PortText(rig.port), "streams_interface=windows")) << PortText(rig.port);
            }
            ASSERT_TRUE(m.unmount());
        }
        const std::string after = readText(image);
        if (c.wiped) {
            EXPECT_FALSE(Contains(after, streamBytes.substr(0, 4096))) << "the named stream is still in the image";
            EXPECT_FALSE(Contains(after, streamBytes.substr(streamBytes.size() - 2048))) << "the stream's last cluster is still there";
            auto now = LiveContents(image);
            EXPECT_EQ(now.count("streamed.txt"), 0u) << "the file is still listed";
            for (auto* names : {&live, &now})
                std::erase_if(*names, [](const auto& kv) { return kv.first.rfind("streamed.txt", 0) == 0; });
            EXPECT_TRUE(now == live) << "another live file changed";
        } else {
            EXPECT_TRUE(LiveContents(image) == live);
            EXPECT_TRUE(Contains(after, streamBytes.substr(0, 4096)));
        }
        ExpectNtfsfixClean(image);
    }
}

}  // namespace
}  // namespace tw::ntfs

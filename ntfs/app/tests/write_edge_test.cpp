// Edge cases of the purge and the deleted attribute wipe on a volume made for them (ntfs-edge.img):
// a deleted file whose record needed an attribute list (its streams live in extension records), a
// deleted file whose data is all sparse, a deleted file whose clusters a live file took over, a
// deleted folder after its entry, a fragmented deleted file; records 0 to 15; the raw writes
// refused while ntfs-3g has the image mounted. After every writing command the volume is checked
// by ntfsfix, ntfs-3g, The Sleuth Kit and a search of the image for the targets' contents.
#include "write_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;

class WriteEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "istat", "ntfsfix", "ntfs-3g"}) ASSERT_TRUE(haveTool(tool)) << tool << " is missing";
    }
};

// The entry of a record (deleted records without a name show as "<none>").
std::int32_t EntryOfRecord(const MftModel& model, std::int32_t record) {
    const auto& infos = model.FileInfoList();
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].Record == record) return std::int32_t(i);
    ADD_FAILURE() << "no entry for record " << record;
    return -1;
}

// The deleted record whose unnamed data is `size` bytes and the first with an attribute list.
std::int32_t DeletedRecordOfSize(const MftModel& model, std::int64_t size) {
    for (std::size_t r = 16; r < model.MftRecList().size(); ++r)
        if (model.MftRecList()[r].Deleted && model.MftRecList()[r].Size == size) return std::int32_t(r);
    return -1;
}
std::int32_t DeletedRecordWithAttributeList(const MftModel& model) {
    for (std::size_t r = 16; r < model.MftRecList().size(); ++r) {
        if (!model.MftRecList()[r].Deleted) continue;
        for (std::uint32_t ref : model.Attrs(std::int32_t(r)))
            if (model.DataAttrList()[ref].Type == 0x20) return std::int32_t(r);
    }
    return -1;
}

// The extension records istat shows for a record's attribute list ("MFT Entry: N" of its lines).
std::vector<std::int32_t> ExtensionRecords(const std::string& image, std::int32_t record) {
    std::vector<std::int32_t> out;
    std::istringstream in(run("istat '" + image + "' " + std::to_string(record) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("MFT Entry: ");
        if (at == std::string::npos) continue;
        const std::int32_t n = std::stoi(line.substr(at + 11));
        if (n != record && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// The purge of the file with the attribute list clears its extension records as well: the
// contents of its streams, kept in those records, are nowhere in the image. With it: a folder
// after its entry, the all-sparse file and the file whose clusters were reused.
TEST_F(WriteEdgeTest, PurgeClearsExtensionRecordsAndFoldersAfterTheirEntries) {
    const std::string image = CopyToScratch(fixture("ntfs-edge.img"), "edge-purge");
    const KeptVolume kept(image);
    ASSERT_TRUE(Contains(readText(image), "edge stream marker 07"));
    std::int32_t listed = -1;
    std::vector<std::int32_t> extensions, records;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        listed = DeletedRecordWithAttributeList(*rig.model);
        ASSERT_GE(listed, 16) << "the fixture has no deleted record with an attribute list";
        extensions = ExtensionRecords(image, listed);
        ASSERT_GE(extensions.size(), 2u) << "istat shows no extension record";
        const std::vector<std::int32_t> entries{rig.entry("C:\\gonedir"), rig.entry("C:\\gonedir\\inner.txt"),
                                                EntryOfRecord(*rig.model, listed), rig.entry("C:\\holes.bin"),
                                                rig.entry("C:\\reused.bin")};
        for (std::int32_t e : entries) records.push_back(rig.model->FileInfoList()[std::size_t(e)].Record);
        rig.port.answer(MessageResult::Ok, "Purge the 5 selected items from the Master File Table?");
        const WriteOutcome out = rig.purge(entries);
        EXPECT_EQ(out.items, 5) << rig.port.texts().back();
        EXPECT_EQ(rig.port.texts().back(), "Items purged: 5");
        EXPECT_EQ(rig.removed.back(), entries[0]) << "the folder goes after its entry";
    }
    for (std::int32_t r : records) ExpectEmptyRecord(image, r);
    for (std::int32_t x : extensions) ExpectEmptyRecord(image, x);
    kept.expectSound(image, {"gonedir", "holes.bin", "reused.bin", "OrphanFile-" + std::to_string(listed)},
                     {"edge stream marker 00", "edge stream marker 07", "edge stream marker 11", "edge streams main",
                      "edge inner marker"});
}

// Records 0 to 15 are refused before anything is written, each alone and beside a purgeable
// file, even when the record is marked not in use on disk.
TEST_F(WriteEdgeTest, RecordsZeroToFifteenAreNeverPurged) {
    const std::string image = CopyToScratch(fixture("ntfs-edge.img"), "edge-system");
    for (std::int32_t r : {12, 13, 15})
        ASSERT_TRUE(PatchMftRecord(image, r, [](std::vector<std::uint8_t>& rec) { rec[22] &= 0xFE; }));
    const std::string before = readText(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const std::int32_t file = rig.entry("C:\\holes.bin");
        for (std::int32_t r : {0, 3, 5, 11, 12, 13, 15}) {
            SCOPED_TRACE(r);
            const std::int32_t e = EntryOfRecord(*rig.model, r);
            ASSERT_GE(e, 0);
            const bool deleted = rig.model->RecordOf(rig.model->FileInfoList()[std::size_t(e)]).Deleted;
            for (const std::vector<std::int32_t>& selection : {std::vector<std::int32_t>{e}, std::vector<std::int32_t>{file, e}}) {
                const WriteOutcome out = rig.purge(selection);
                EXPECT_FALSE(out.ran);
                const std::string text = rig.port.texts().back();
                EXPECT_TRUE(Contains(text, deleted ? " is a system file. Records 0 to 15 cannot be purged."
                                                   : " is still in use. Only deleted nodes can be purged."))
                    << text;
            }
        }
        EXPECT_EQ(rig.faults->writeCount(), 0u);
        EXPECT_TRUE(rig.port.allAnswered());
    }
    EXPECT_TRUE(readText(image) == before);
}

// The deleted attribute wipe: an all-sparse attribute wipes nothing and counts its clusters as
// sparse; clusters a live file took over are counted as allocated and keep the live file's bytes;
// a fragmented file's clusters are all wiped; the attribute list of the file that needed one.
TEST_F(WriteEdgeTest, AttributeWipeOfSparseReusedAndScatteredData) {
    const std::string image = CopyToScratch(fixture("ntfs-edge.img"), "edge-attr");
    const std::string scattered = readText(fixture("originals/ntfs-edge-scattered.bin"));
    ASSERT_EQ(scattered.size(), 300u * 4096);
    const KeptVolume kept(image);
    const std::string before = readText(image);
    std::int32_t listed = -1;
    struct Case {
        const char* what;
        std::string expect;  // the summary
        bool changes;        // whether the image changes
    };
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const std::int32_t holes = rig.recordOf("C:\\holes.bin");
        const std::int32_t reused = rig.recordOf("C:\\reused.bin");
        const std::int32_t scatteredRec = DeletedRecordOfSize(*rig.model, std::int64_t(scattered.size()));
        ASSERT_GE(scatteredRec, 16);
        const Case sparse{"all sparse", "Unallocated clusters wiped: 0\rSparse clusters skipped: 256", false};
        const Case taken{"reused", "Unallocated clusters wiped: 0\rAllocated clusters skipped: 8", false};
        const Case spread{"scattered", "Unallocated clusters wiped: 300", true};
        for (const auto& [record, c] : {std::pair{holes, sparse}, std::pair{reused, taken}, std::pair{scatteredRec, spread}}) {
            SCOPED_TRACE(c.what);
            const WriteOutcome out = rig.attribute(record, rig.dataPosition(record), wipe::kDod3, true);
            EXPECT_TRUE(out.ran);
            EXPECT_FALSE(out.failed);
            EXPECT_EQ(rig.port.texts().back(), c.expect);
            if (!c.changes) {
                EXPECT_TRUE(readText(image) == before) << "written where nothing was to be wiped";
            }
        }
        // The attribute list of the file that needed one: non-resident, its cluster wiped.
        listed = DeletedRecordWithAttributeList(*rig.model);
        ASSERT_GE(listed, 16);
        const auto refs = rig.model->Attrs(listed);
        std::int32_t position = -1;
        for (std::size_t k = 0; k < refs.size(); ++k)
            if (rig.model->DataAttrList()[refs[k]].Type == 0x20) position = std::int32_t(k);
        const WriteOutcome out = rig.attribute(listed, position, wipe::kSimple, true);
        EXPECT_FALSE(out.failed) << rig.port.texts().back();
        EXPECT_EQ(rig.methodPanel, "<none> : 0020");
        EXPECT_EQ(rig.port.texts().back(), "Unallocated clusters wiped: 2");
    }
    const std::string after = readText(image);
    for (std::size_t at = 0; at < scattered.size(); at += 64 * 4096)
        EXPECT_FALSE(Contains(after, scattered.substr(at, 4096))) << "data of the fragmented file at " << at;
    EXPECT_TRUE(Contains(after, "edge stream marker 07")) << "the wipe of data clusters leaves the records alone";
    // The streams of the record whose attribute list was wiped can no longer be found.
    kept.expectSound(image, {"OrphanFile-" + std::to_string(listed)}, {});
}

// While ntfs-3g has the image mounted, the purge and both raw wipes are refused by the lock and
// write nothing.
TEST_F(WriteEdgeTest, RawWritesAreRefusedWhileNtfs3gHasTheImage) {
    const std::string image = CopyToScratch(fixture("ntfs-edge.img"), "edge-mounted");
    Ntfs3gMount mount(image, scratch("edge-mounted-mnt"));
    ASSERT_TRUE(mount.ok());
    WriteRig rig(image);
    ASSERT_TRUE(rig.loaded);
    const std::string held = readText(image);
    const std::int32_t scatteredRec = DeletedRecordOfSize(*rig.model, 300 * 4096);
    ASSERT_GE(scatteredRec, 16);
    rig.port.answer(MessageResult::Ok);
    EXPECT_TRUE(rig.purge({rig.entry("C:\\holes.bin")}).lockRefused);
    EXPECT_TRUE(rig.clusters(0, rig.volume->geometry().TotalClusters, 0, wipe::kSimple, false).lockRefused);
    EXPECT_TRUE(rig.attribute(scatteredRec, rig.dataPosition(scatteredRec), wipe::kSimple, false).lockRefused);
    const auto t = rig.port.texts();
    EXPECT_EQ(std::count(t.begin(), t.end(), "Unable to lock volume. The drive is mounted or in use."), 3);
    EXPECT_EQ(rig.faults->writeCount(), 0u);
    EXPECT_TRUE(readText(image) == held);
}

}  // namespace
}  // namespace tw::ntfs

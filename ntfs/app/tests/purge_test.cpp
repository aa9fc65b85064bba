// The purge of deleted files' MFT records on ntfs-3g volumes and the real Windows volume: the
// record reads back as a valid, empty, not-in-use record with its fixups; ntfsfix finds nothing
// to fix; The Sleuth Kit lists every other name and reads every other file as before; the purged
// names and resident data are gone from the image; refusals, the lock, a failed write and Cancel
// write nothing they should not.
#include "write_test_support.h"

#include "shared/testing/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace tw::ntfs {
namespace {

using namespace apptest;
using tw::ui::MessageResult;
using tw::ui::ScriptedUiPort;

class PurgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"fls", "icat", "ntfsfix"}) ASSERT_TRUE(haveTool(tool)) << tool << " is missing";
    }
};

// A deleted directory with its entries, a deleted file with resident data and one with
// non-resident data: four records purged over two walks, every other file as before.
TEST_F(PurgeTest, DeletedFilesAndADirectoryAfterItsEntries) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "purge-main");
    const auto listBefore = Listing(image);
    const auto liveBefore = LiveContents(image);
    ASSERT_FALSE(liveBefore.empty());
    std::vector<std::int32_t> records;
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        const std::vector<std::string> targets{"C:\\olddir", "C:\\olddir\\sub", "C:\\olddir\\note.txt",
                                               "C:\\olddir\\sub\\photo.jpg", "C:\\gone-small.txt", "C:\\gone-large.bin"};
        std::vector<std::int32_t> entries;
        for (const auto& t : targets) {
            entries.push_back(rig.entry(t));
            records.push_back(rig.model->FileInfoList()[std::size_t(entries.back())].Record);
        }
        rig.port.answer(MessageResult::Ok, "Purge the 6 selected items from the Master File Table?");
        const WriteOutcome out = rig.purge(entries);
        EXPECT_TRUE(out.ran);
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(out.items, 6);
        EXPECT_EQ(rig.port.texts().back(), "Items purged: 6");
        // The directory goes in a later walk than the entries below it.
        ASSERT_EQ(rig.removed.size(), 6u);
        EXPECT_EQ(rig.removed.back(), entries[0]);
        // In memory: "<none>" entries without a path or attributes.
        for (std::int32_t e : entries) {
            const tfileinfo& f = rig.model->FileInfoList()[std::size_t(e)];
            EXPECT_EQ(rig.model->Name(f), "<none>");
            EXPECT_EQ(f.Namespace, kNoNamespace);
            EXPECT_EQ(rig.model->Attrs(f.Record).size(), 0u);
        }
        EXPECT_EQ(rig.model->MftRecList()[std::size_t(records[0])].ChildCount, 0);
    }
    ExpectNtfsfixClean(image);
    for (std::int32_t r : records) ExpectEmptyRecord(image, r);
    EXPECT_TRUE(LiveContents(image) == liveBefore) << "a live file changed";
    // Every name that was not a target is listed as before.
    const auto listAfter = Listing(image);
    for (const std::string& line : listBefore) {
        const bool target = Contains(line, "olddir") || Contains(line, "gone-small.txt") || Contains(line, "gone-large.bin");
        if (!target) {
            EXPECT_TRUE(listAfter.count(line)) << "lost: " << line;
        }
    }
    const std::string deleted = run("fls -r -p -d '" + image + "' 2>/dev/null");
    for (const char* name : {"gone-small.txt", "gone-large.bin", "note.txt", "photo.jpg"})
        EXPECT_FALSE(Contains(deleted, name)) << name << " is still listed:\n" << deleted;
    // The resident data lived in the record and is gone with it.
    const std::string bytes = readText(image);
    EXPECT_FALSE(Contains(bytes, "gone small\n"));
    EXPECT_FALSE(Contains(bytes, "deleted resident\n"));
}

TEST_F(PurgeTest, RealWindowsVolume) {
    const std::string original = jpegSearchImage();
    TW_REQUIRE_SHARED_DATA_FOR(original);
    const std::string image = CopyToScratch(original, "purge-real");
    const NtfsfixRun fixBefore = Ntfsfix(image);
    const auto liveBefore = LiveContents(image);
    const auto listBefore = Listing(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.port.answer(MessageResult::Ok);
        const WriteOutcome out = rig.purge({rig.entry("C:\\del1\\file6.jpg"), rig.entry("C:\\del2\\file7.hmm")});
        EXPECT_EQ(out.items, 2) << rig.port.texts().back();
    }
    ExpectNtfsfixAsBefore(fixBefore, image);
    ExpectEmptyRecord(image, 31);
    ExpectEmptyRecord(image, 32);
    EXPECT_TRUE(LiveContents(image) == liveBefore);
    const auto listAfter = Listing(image);
    for (const std::string& line : listBefore)
        if (!Contains(line, "file6.jpg") && !Contains(line, "file7.hmm")) {
            EXPECT_TRUE(listAfter.count(line)) << line;
        }
    const std::string deleted = run("fls -r -p -d '" + image + "' 2>/dev/null");
    EXPECT_FALSE(Contains(deleted, "file6.jpg")) << deleted;
    EXPECT_FALSE(Contains(deleted, "file7.hmm")) << deleted;
}

// Refusals before anything is written: no drive, nothing selected, a live file, records 0 to 15,
// a Cancel at the question, a refused lock (the image mounted by ntfs-3g).
TEST_F(PurgeTest, RefusalsWriteNothing) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "purge-refusals");
    // A reserved record marked not in use, as a damaged or hand-edited volume may have it.
    ASSERT_TRUE(PatchMftRecord(image, 12, [](std::vector<std::uint8_t>& rec) { rec[22] &= 0xFE; }));
    const std::string before = readText(image);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        EXPECT_FALSE(rig.purge({}).ran);
        EXPECT_FALSE(rig.purge({rig.entry("C:\\small.txt")}).ran);
        std::int32_t system = -1;
        const auto& infos = rig.model->FileInfoList();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (infos[i].Record >= 12 && infos[i].Record <= 15 && rig.model->RecordOf(infos[i]).Deleted) system = std::int32_t(i);
        ASSERT_GE(system, 0) << "record 12 is not loaded as deleted";
        EXPECT_FALSE(rig.purge({rig.entry("C:\\gone-small.txt"), system}).ran);
        rig.port.answer(MessageResult::Cancel);
        EXPECT_FALSE(rig.purge({rig.entry("C:\\gone-small.txt")}).ran);
        const auto texts = rig.port.texts();
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0], "No files selected");
        EXPECT_EQ(texts[1], "C:\\small.txt is still in use. Only deleted nodes can be purged.");
        EXPECT_TRUE(Contains(texts[2], " is a system file. Records 0 to 15 cannot be purged.")) << texts[2];
        EXPECT_EQ(texts[3], "Purge the \"gone-small.txt\" record from the Master File Table?");
    }
    EXPECT_TRUE(readText(image) == before);

    ASSERT_TRUE(haveTool("ntfs-3g"));
    const std::string mnt = scratch("purge-mount");
    ASSERT_EQ(std::system(("ntfs-3g '" + image + "' '" + mnt + "'").c_str()), 0);
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.port.answer(MessageResult::Ok);
        const WriteOutcome out = rig.purge({rig.entry("C:\\gone-small.txt")});
        EXPECT_TRUE(out.lockRefused);
        EXPECT_EQ(rig.port.texts().back(), "Unable to lock volume. The drive is mounted or in use.");
        EXPECT_EQ(rig.faults->writeCount(), 0u);
    }
    EXPECT_EQ(std::system(("umount '" + mnt + "'").c_str()), 0);
    EXPECT_TRUE(readText(image) == before);
}

// A write that fails stops the walk with the record untouched; Cancel ends after the record in
// hand. The volume stays sound for ntfsfix either way.
TEST_F(PurgeTest, FailedWriteAndCancel) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "purge-faults");
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.faults->setFailWriteNumber(2);
        rig.port.answer(MessageResult::Ok);
        const WriteOutcome out = rig.purge({rig.entry("C:\\gone-small.txt"), rig.entry("C:\\gone-large.bin")});
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.items, 1);
        const auto texts = rig.port.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Error updating file record for C:\\gone-large.bin"), texts.end());
        EXPECT_EQ(texts.back(), "Items purged: 1\rParent records skipped: 1");
    }
    ExpectNtfsfixClean(image);
    EXPECT_TRUE(Contains(run("fls -r -p -d '" + image + "'"), "gone-large.bin"));
    {
        WriteRig rig(image);
        ASSERT_TRUE(rig.loaded);
        rig.port.answer(MessageResult::Ok);
        rig.port.cancelAfterEvents(3);
        const WriteOutcome out = rig.purge({rig.entry("C:\\gone-large.bin"), rig.entry("C:\\olddir\\note.txt")});
        EXPECT_TRUE(out.cancelled);
        EXPECT_LT(out.items, 2);
        EXPECT_EQ(rig.port.texts().back(), "Purge function cancelled.\rItems purged: " + std::to_string(out.items));
    }
    ExpectNtfsfixClean(image);
}

// The command line: a dry run writes nothing; --yes purges and prints a line per record.
TEST_F(PurgeTest, CommandLine) {
    const std::string image = CopyToScratch(fixture("ntfs-main.img"), "purge-cli");
    const std::string before = readText(image);
    int status = -1;
    std::string out = run(std::string("'") + TARNWICK_NTFS_BIN + "' --purge '" + image +
                              "' 'C:\\olddir' 'C:\\olddir\\note.txt' --dry-run 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "would purge: C:\\olddir\\note.txt (record ")) << out;
    EXPECT_TRUE(Contains(out, "would skip: C:\\olddir: entries below it are not purged")) << out;
    EXPECT_TRUE(Contains(out, "Dry run: nothing was written.")) << out;
    EXPECT_TRUE(readText(image) == before);
    out = run(std::string("'") + TARNWICK_NTFS_BIN + "' --purge '" + image + "' 'C:\\small.txt' --yes 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_TRUE(Contains(out, "no deleted entry of that name")) << out;
    out = run(std::string("'") + TARNWICK_NTFS_BIN + "' --purge '" + image + "' 'C:\\gone-small.txt' --yes 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "purged: C:\\gone-small.txt\nItems purged: 1\n")) << out;
    ExpectNtfsfixClean(image);
    EXPECT_FALSE(Contains(run("fls -r -p -d '" + image + "'"), "gone-small.txt"));
}

}  // namespace
}  // namespace tw::ntfs

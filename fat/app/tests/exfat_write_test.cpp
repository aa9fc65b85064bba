// The writing commands on exFAT volumes made by mkfs.exfat and the exfat-fuse driver, run as a
// script runs them. After each, fsck.exfat finds the volume clean, The Sleuth Kit lists the same
// live names and reads every other live file as before, and no byte changed outside the command's
// plan. Copies that contradict themselves, or whose entry sets are damaged, are refused with the
// reason and left as they were.
#include "fat/app/commands/purge.h"
#include "fat/app/tests/wipe_test_support.h"
#include "fat/engine/exfat_edits.h"
#include "fat/engine/exfat_layout.h"
#include "shared/testing/erasure_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace tw::fat {
namespace {

using namespace test;

std::string ExFatImage(const std::string& name) { return Fixture(name + ".img"); }

// What fsck.exfat -n says of a volume that is not clean; empty when it is.
std::string FsckExFat(const std::string& image) {
    if (!HaveTool("fsck.exfat")) return "fsck.exfat missing";
    int status = -1;
    const std::string out = RunCommand("fsck.exfat -n " + Quote(image) + " 2>&1", &status);
    return status == 0 && out.find(": clean.") != std::string::npos ? std::string() : out;
}

// The live names fls lists (its deleted and virtual entries left out).
std::string LiveNames(const std::string& image) {
    std::istringstream lines(RunCommand("fls -r -p " + Quote(image)));
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" * ") == std::string::npos && line.find("\t$") == std::string::npos) out += line.substr(line.find('\t') + 1) + "\n";
    return out;
}

// A name as its first File Name entry holds it (15 characters), in UTF-16: searched for in the image.
std::string FirstNameEntry(const std::string& name) {
    const std::string head = name.substr(0, 15);
    return Utf16(std::u16string(head.begin(), head.end()));
}

// Every live regular file but the volume's own system files, which a write may change.
std::map<std::string, std::string> UserFiles(const std::string& image) {
    auto files = LiveFiles(image);
    std::erase_if(files, [](const auto& f) { return f.first.rfind('$', 0) == 0; });
    return files;
}

// Every byte that differs between the images lies inside the plan; returns how many differ.
std::size_t ChangedInsidePlan(const std::string& before, const std::string& after, const platform::WritePlan& plan) {
    EXPECT_EQ(before.size(), after.size());
    std::size_t changed = 0, outside = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changed;
        if (!plan.covers(i, 1) && outside++ < 3) ADD_FAILURE() << "byte " << i << " changed outside the plan";
    }
    return changed;
}

void WriteAt(const std::string& image, std::uint64_t offset, const std::string& bytes) {
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << image;
}

// The byte offset of entry `k` of a record's set.
std::uint64_t EntryOffset(const FatVolume& v, const TFileInfo& r, int k) {
    std::vector<SlotPlace> places;
    std::string error;
    EXPECT_TRUE(LocateExFatSet(v, r, &places, &error)) << error;
    if (static_cast<std::size_t>(k) >= places.size()) return 0;
    return static_cast<std::uint64_t>(places[static_cast<std::size_t>(k)].sector) * v.Geometry().BytesPerSector +
           places[static_cast<std::size_t>(k)].sectorOffset;
}

// A command line run on `image` after the plan that the same command makes in-process was taken;
// checks the exit status and that every changed byte lies inside that plan.
void RunConfined(const TempDir& dir, const std::string& image, const std::vector<std::string>& args,
                 const std::function<std::shared_ptr<const platform::WritePlan>(WipeRig&)>& planOf) {
    std::shared_ptr<const platform::WritePlan> plan;
    {
        WipeRig rig(image);
        plan = planOf(rig);
    }
    ASSERT_TRUE(plan && !plan->empty()) << args[0];
    const std::string before = ReadFile(image);
    std::vector<std::string> all{args[0], image};
    all.insert(all.end(), args.begin() + 1, args.end());
    all.push_back("--yes");
    const CliRun r = Cli(all, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GT(ChangedInsidePlan(before, ReadFile(image), *plan), 0u) << args[0] << " changed nothing";
}

std::shared_ptr<const platform::WritePlan> PurgePlanOf(WipeRig& rig, const std::vector<std::string>& targets) {
    std::vector<TFileInfo*> records;
    for (const std::string& t : targets) records.push_back(&rig.volume->Files()[static_cast<std::size_t>(rig.rec(t))]);
    const PurgePlan planned = PlanPurges(*rig.volume, records);
    EXPECT_EQ(planned.volumeRefusal, "");
    for (const std::string& why : planned.refusals) EXPECT_EQ(why, "");
    return planned.plan;
}

// ---- Purge ------------------------------------------------------------------------------------------

TEST(ExFatPurge, DeletedSetsAreClearedAndTheVolumeStaysClean) {
    if (!HaveTool("fls") || !HaveTool("icat")) return;
    struct Case {
        const char* image;
        std::vector<std::string> targets;  // deleted entries, a folder after the entries below it
        std::vector<std::u16string> names;  // names no longer anywhere in the image
    };
    const std::vector<Case> cases = {
        {"exfat-512", {"C:\\gone_contiguous.bin"}, {u"gone_contiguous.bin"}},
        {"exfat-512",
         {"C:\\gone_fragmented.bin", "C:\\frag2src\\hole_b.bin", "C:\\olddir\\inner1.txt", "C:\\olddir\\inner2.bin", "C:\\olddir"},
         {u"gone_fragmented.bin", u"hole_b.bin", u"inner1.txt", u"inner2.bin", u"olddir"}},
        {"exfat-4k", {"C:\\olddir\\inner2.bin", "C:\\gone_contiguous.bin"}, {u"inner2.bin", u"gone_contiguous.bin"}},
        {"exfat-1m", {"C:\\fragsrc\\frag_b.bin"}, {u"frag_b.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.targets.front());
        TempDir dir;
        const std::string image = CopyImage(ExFatImage(c.image), dir, "purge.img");
        const auto live = UserFiles(image);
        const std::string names = LiveNames(image);
        std::vector<std::string> args{"--purge"};
        args.insert(args.end(), c.targets.begin(), c.targets.end());
        RunConfined(dir, image, args, [&](WipeRig& rig) { return PurgePlanOf(rig, c.targets); });
        EXPECT_EQ(FsckExFat(image), "");
        EXPECT_EQ(LiveNames(image), names);
        EXPECT_TRUE(UserFiles(image) == live) << "a live file changed";
        for (const std::u16string& n : c.names) EXPECT_EQ(Occurrences(image, Utf16(n.substr(0, 15))), 0u) << "a purged name is still on the volume";
        WipeRig after(image);
        for (const std::string& t : c.targets) EXPECT_EQ(FindRecord(after.volume->Files(), t), nullptr) << t << " is still listed";
    }
}

// Docs holds 40 sets of 4 entries in two clusters of 128 entries; two unused entries put in front
// of them shift the 32nd set across the cluster boundary.
std::string CrossingCopy(const TempDir& dir, std::string* crossing) {
    const std::string image = CopyImage(ExFatImage("exfat-512"), dir, "crossing.img");
    std::vector<std::int64_t> clusters;
    std::uint64_t bpc = 0;
    {
        WipeRig rig(image);
        const FatVolume& v = *rig.volume;
        bpc = v.Geometry().BytesPerCluster;
        clusters = v.ExFatDirectoryClusters(rig.record(rig.rec("C:\\docs")));
        EXPECT_EQ(clusters.size(), 2u);
        if (clusters.size() != 2) return {};
        std::string bytes;
        for (std::int64_t c : clusters)
            bytes += ReadAt(image, static_cast<std::uint64_t>(v.ClusterToSector(c)) * v.Geometry().BytesPerSector, bpc);
        std::string unused(64, '\0');
        unused[0] = unused[32] = static_cast<char>(exfat::kNameEntry & 0x7F);
        bytes = unused + bytes.substr(0, bytes.size() - 64);
        for (std::size_t k = 0; k < clusters.size(); ++k)
            WriteAt(image, static_cast<std::uint64_t>(v.ClusterToSector(clusters[k])) * v.Geometry().BytesPerSector,
                    bytes.substr(k * bpc, bpc));
    }
    WipeRig rig(image);
    for (const TFileInfo& r : rig.volume->Files()) {
        if (r.Deleted || r.ParentIndex != rig.rec("C:\\docs")) continue;
        const std::uint64_t first = static_cast<std::uint64_t>(r.FRec - 1) * 32 / bpc, last = static_cast<std::uint64_t>(r.FRec - 2 + r.NRec) * 32 / bpc;
        if (first != last) *crossing = r.Path() + r.Name;
    }
    EXPECT_FALSE(crossing->empty()) << "no set crosses the cluster boundary";
    EXPECT_EQ(FsckExFat(image), "") << "the crafted copy must be a sound volume";
    return image;
}

TEST(ExFatPurge, ASetThatCrossesIntoTheNextClusterIsClearedInBoth) {
    if (!HaveTool("fls") || !HaveTool("icat")) return;
    TempDir dir;
    std::string target;
    const std::string image = CrossingCopy(dir, &target);
    ASSERT_FALSE(image.empty());
    // Deleted as a driver deletes: the in-use bits cleared, the file's cluster freed in the bitmap.
    std::vector<std::uint64_t> entries;
    {
        WipeRig rig(image);
        const FatVolume& v = *rig.volume;
        const TFileInfo& r = rig.record(rig.rec(target));
        for (int k = 0; k < r.NRec; ++k) {
            const std::uint64_t at = EntryOffset(v, r, k);
            entries.push_back(at);
            WriteAt(image, at, std::string(1, static_cast<char>(ReadAt(image, at, 1)[0] & 0x7F)));
        }
        const std::uint64_t bpc = v.Geometry().BytesPerCluster;
        EXPECT_NE((entries.front() - v.Geometry().DataStart * 512) / bpc, (entries.back() - v.Geometry().DataStart * 512) / bpc);
        std::uint64_t at = 0;
        unsigned bit = 0;
        ASSERT_TRUE(ExFatBitmapPlace(v, r.FirstCluster, &at, &bit));
        WriteAt(image, at, std::string(1, static_cast<char>(ReadAt(image, at, 1)[0] & ~(1 << bit))));
    }
    ASSERT_EQ(FsckExFat(image), "");
    const auto live = UserFiles(image);
    RunConfined(dir, image, {"--purge", target}, [&](WipeRig& rig) { return PurgePlanOf(rig, {target}); });
    EXPECT_EQ(FsckExFat(image), "");
    EXPECT_TRUE(UserFiles(image) == live);
    // Every entry keeps its type, in-use bit clear, and nothing else.
    const std::vector<std::uint8_t> types{exfat::kFileEntry & 0x7F, exfat::kStreamEntry & 0x7F, exfat::kNameEntry & 0x7F, exfat::kNameEntry & 0x7F};
    ASSERT_EQ(entries.size(), types.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        EXPECT_EQ(ReadAt(image, entries[k], 32), std::string(1, static_cast<char>(types[k])) + std::string(31, '\0')) << "entry " << k;
}

// A damaged deleted set, and a deleted set made live again behind the loaded list's back, are
// never written.
TEST(ExFatPurge, DamagedOrLiveSetsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        int entry, byte;      // the byte of the set that is changed
        std::uint8_t value;  // xor
        bool afterLoad;       // changed after the list was loaded (the purge runs on the old list)
        const char* why;
    };
    const std::vector<Case> cases = {
        {"bad checksum", 1, 4, 0x20, false, "Its directory entry set is damaged: its checksum does not match."},
        {"made live again", 0, 0, exfat::kInUse, true, "is not an erased directory entry"},
        {"stream made live", 1, 0, exfat::kInUse, true, "is not an erased directory entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = CopyImage(ExFatImage("exfat-512"), dir, "refuse.img");
        std::uint64_t at = 0;
        {
            WipeRig probe(image);
            at = EntryOffset(*probe.volume, probe.record(probe.rec("C:\\gone_contiguous.bin")), c.entry) + c.byte;
        }
        auto change = [&] { WriteAt(image, at, std::string(1, static_cast<char>(ReadAt(image, at, 1)[0] ^ c.value))); };
        if (!c.afterLoad) change();
        WipeRig rig(image);
        if (c.afterLoad) change();
        const std::string before = ReadFile(image);
        rig.port.answer(ui::MessageResult::Ok, "Erased items selected: 1");
        WipeContext ctx = rig.context();
        const WriteOutcome out = FilePurge(ctx, {rig.rec("C:\\gone_contiguous.bin")});
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.items, 0);
        bool named = false;
        for (const std::string& t : rig.port.texts()) named = named || t.find(c.why) != std::string::npos;
        EXPECT_TRUE(named) << rig.report.text("\n");
        EXPECT_TRUE(ReadFile(image) == before) << "a refused purge wrote";
    }
}


// ---- File data and slack wipes ------------------------------------------------------------------------

std::shared_ptr<const platform::WritePlan> RawFilePlanOf(WipeRig& rig, const std::string& full, const RawFileWork& work) {
    const TFileInfo& r = rig.record(rig.rec(full));
    auto plan = std::make_shared<platform::WritePlan>();
    const WriteChecker checker(*rig.volume);
    EXPECT_EQ(PlanRawFile(*rig.volume, checker, r, FileChainOf(*rig.volume, r), work, *plan), "") << full;
    return plan;
}

// The live paths of fls with one taken out.
std::string Without(const std::string& names, const std::string& path) {
    std::string out;
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);)
        if (line != path) out += line + "\n";
    return out;
}

// A file's data overwritten and the file deleted as exFAT drivers delete, contiguous or
// FAT-chained, with or without its entries purged; its slack overwritten past its data length.
TEST(ExFatWipes, FilesAndSlackAreWipedAndTheVolumeStaysClean) {
    if (!HaveTool("fls") || !HaveTool("icat")) return;
    struct Case {
        const char* image;
        const char* command;
        const char* path;  // as fls lists it
        bool purge;
    };
    const std::vector<Case> cases = {
        {"exfat-512", "--wipe-files", "contiguous.bin", false},
        {"exfat-512", "--wipe-files", "fragmented.bin", true},
        {"exfat-512", "--wipe-files", "docs/report number 7.txt", false},
        {"exfat-4k", "--wipe-files", "fragmented.bin", false},
        {"exfat-1m", "--wipe-files", "contiguous.bin", true},
        {"exfat-512", "--wipe-slack", "hello.txt", false},
        {"exfat-512", "--wipe-slack", "fragmented.bin", false},
        {"exfat-4k", "--wipe-slack", "contiguous.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.command + " " + c.path);
        TempDir dir;
        const std::string image = CopyImage(ExFatImage(c.image), dir, "wipe.img");
        std::string full = std::string("C:\\") + c.path;
        std::replace(full.begin(), full.end(), '/', '\\');
        const bool slack = std::string(c.command) == "--wipe-slack";
        const std::string marker = "slack marker of this test";
        std::uint64_t slackAt = 0;
        {
            // A marker in the slack, so that its overwriting shows.
            WipeRig rig(image);
            const TFileInfo& r = rig.record(rig.rec(full));
            const std::vector<std::int64_t> chain = FileChainOf(*rig.volume, r);
            const std::uint64_t bpc = rig.volume->Geometry().BytesPerCluster;
            ASSERT_FALSE(chain.empty());
            ASSERT_NE(r.Size % bpc, 0u);
            slackAt = static_cast<std::uint64_t>(rig.volume->ClusterToSector(chain.back())) * rig.volume->Geometry().BytesPerSector +
                      bpc - marker.size();
            if (slack) WriteAt(image, slackAt, marker);
        }
        const auto live = UserFiles(image);
        const std::string names = LiveNames(image);
        const std::string content = live.at(c.path);
        ASSERT_EQ(Occurrences(image, content.substr(0, 40)), 1u);
        std::vector<std::string> args{c.command, full};
        if (c.purge) args.push_back("--purge");
        RunConfined(dir, image, args, [&](WipeRig& rig) { return RawFilePlanOf(rig, full, {slack, false, c.purge}); });
        EXPECT_EQ(FsckExFat(image), "");
        const auto now = UserFiles(image);
        for (const auto& [path, bytes] : live) {
            if (path == c.path && !slack) continue;
            EXPECT_TRUE(now.count(path) && now.at(path) == bytes) << path << " changed";
        }
        if (slack) {
            EXPECT_EQ(LiveNames(image), names);
            EXPECT_EQ(Occurrences(image, marker), 0u) << "the slack still holds its marker";
        } else {
            EXPECT_EQ(LiveNames(image), Without(names, c.path));
            EXPECT_EQ(Occurrences(image, content.substr(0, 40)), 0u) << "the file's data is still on the volume";
            const std::string leaf = std::string(c.path).substr(std::string(c.path).rfind('/') + 1);
            EXPECT_EQ(Occurrences(image, FirstNameEntry(leaf)) > 0, !c.purge) << "the entries are purged with --purge alone";
            // Its clusters are free again for the next load, as for every exFAT reader.
            WipeRig after(image);
            const TFileInfo* gone = FindRecord(after.volume->Files(), full);
            if (!c.purge) {
                ASSERT_NE(gone, nullptr);
                EXPECT_TRUE(gone->Deleted);
                EXPECT_TRUE(after.volume->IsClusterFree(gone->FirstCluster));
            }
        }
    }
}

TEST(ExFatWipes, AFileWhoseSetCrossesIntoTheNextClusterIsDeletedInBoth) {
    if (!HaveTool("fls") || !HaveTool("icat")) return;
    TempDir dir;
    std::string target;
    const std::string image = CrossingCopy(dir, &target);
    ASSERT_FALSE(image.empty());
    const auto live = UserFiles(image);
    RunConfined(dir, image, {"--wipe-files", target}, [&](WipeRig& rig) { return RawFilePlanOf(rig, target, {false, false, false}); });
    EXPECT_EQ(FsckExFat(image), "");
    std::string path = target.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto now = UserFiles(image);
    EXPECT_EQ(now.count(path), 0u);
    EXPECT_EQ(now.size() + 1, live.size());
}

// Copies that contradict themselves: each command that would write where the volume is not sure
// refuses, names the conflict and writes nothing.
TEST(ExFatWipes, ContradictionsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        // Changes the copy (the loaded volume of the pristine one tells where).
        std::function<void(const std::string& image, WipeRig& probe)> craft;
        // Each command with its arguments, and last the text its refusal must hold.
        std::vector<std::vector<std::string>> commands;
    };
    auto setFat = [](const std::string& image, const FatVolume& v, std::int64_t cluster, std::uint32_t value) {
        const FatGeometry& g = v.Geometry();
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        WriteAt(image, std::uint64_t{g.ReservedSectors} * g.BytesPerSector + static_cast<std::uint64_t>(cluster) * 4, bytes);
    };
    const std::vector<Case> cases = {
        {"bitmap bit clear under a live file",
         [](const std::string& image, WipeRig& probe) {
             const TFileInfo& r = probe.record(probe.rec("C:\\contiguous.bin"));
             std::uint64_t at = 0;
             unsigned bit = 0;
             ASSERT_TRUE(ExFatBitmapPlace(*probe.volume, r.FirstCluster + 2, &at, &bit));
             WriteAt(image, at, std::string(1, static_cast<char>(ReadAt(image, at, 1)[0] & ~(1 << bit))));
         },
         {{"--wipe-files", "C:\\contiguous.bin", "the allocation bitmap marks cluster"},
          {"--wipe-slack", "C:\\contiguous.bin", "the allocation bitmap marks cluster"},
          {"--wipe-unused", "free, but it belongs to C:\\contiguous.bin"}}},
        {"cross-linked chain",
         [&](const std::string& image, WipeRig& probe) {
             const std::vector<std::int64_t> chain = FileChainOf(*probe.volume, probe.record(probe.rec("C:\\fragmented.bin")));
             setFat(image, *probe.volume, chain[chain.size() - 2], probe.record(probe.rec("C:\\contiguous.bin")).FirstCluster);
         },
         {{"--wipe-files", "C:\\contiguous.bin", "belongs to C:\\fragmented.bin"},
          {"--wipe-slack", "C:\\contiguous.bin", "belongs to C:\\fragmented.bin"},
          {"--wipe-files", "C:\\fragmented.bin", "belongs to C:\\contiguous.bin"},
          {"--wipe-slack", "C:\\fragmented.bin", "belongs to C:\\contiguous.bin"},
          {"--wipe-unused", "is claimed by C:\\fragmented.bin and by C:\\contiguous.bin"}}},
        {"chain into a directory",
         [&](const std::string& image, WipeRig& probe) {
             const std::vector<std::int64_t> chain = FileChainOf(*probe.volume, probe.record(probe.rec("C:\\fragmented.bin")));
             setFat(image, *probe.volume, chain.back(), probe.record(probe.rec("C:\\docs")).FirstCluster);
         },
         {{"--wipe-files", "C:\\fragmented.bin", "belongs to C:\\docs"},
          {"--wipe-slack", "C:\\fragmented.bin", "belongs to C:\\docs"},
          {"--wipe-unused", "and by C:\\docs"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = CopyImage(ExFatImage("exfat-512"), dir, "contradiction.img");
        {
            WipeRig probe(image);
            c.craft(image, probe);
        }
        const std::string before = ReadFile(image);
        for (const auto& cmd : c.commands) {
            SCOPED_TRACE(cmd[0] + " " + cmd[1]);
            for (const char* dry : {"--dry-run", "--yes"}) {
                std::vector<std::string> args{cmd[0], image};
                args.insert(args.end(), cmd.begin() + 1, cmd.end() - 1);
                args.push_back(dry);
                const CliRun r = Cli(args, dir);
                EXPECT_EQ(r.status, 3) << r.out << r.err;
                EXPECT_NE((r.out + r.err).find(cmd.back()), std::string::npos) << r.out << r.err;
            }
            EXPECT_TRUE(ReadFile(image) == before) << "a refused command wrote";
        }
    }
}


// The erasure record of a verified wipe on exFAT names the file system and what was proven.
TEST(ExFatWipes, AVerifiedWipeKeepsItsErasureRecord) {
    TempDir dir;
    const std::string image = CopyImage(ExFatImage("exfat-4k"), dir, "record.img");
    const CliRun r = Cli({"--wipe-files", image, "C:\\fragmented.bin", "--method", "dod3", "--verify", "--yes", "--report",
                          dir.path() + "/record.json"},
                         dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const testing::ReadRecord rec = testing::ReadErasureRecord(dir.path() + "/record.json");
    ASSERT_TRUE(rec.read);
    testing::ExpectRecordMatchesOutput(rec, r.out, r.status);
    EXPECT_EQ(rec.field("volume.file_system"), "exFAT");
    EXPECT_EQ(rec.field("method"), "DoD 3-pass");
    EXPECT_EQ(rec.field("verification"), "passed");
    EXPECT_EQ(rec.field("result"), "completed");
    EXPECT_EQ(FsckExFat(image), "");
}

// ---- Unused clusters ---------------------------------------------------------------------------------

// Only clusters the bitmap has free and no live file, folder or system file claims are written:
// the deleted files' bytes go, every live file stays, and the volume stays clean.
TEST(ExFatUnusedWipe, FreeClustersAreWipedAndNothingElse) {
    if (!HaveTool("fls") || !HaveTool("icat")) return;
    struct Case {
        const char* image;
        std::vector<std::string> range;  // --first/--last, or the whole volume
        bool wholeVolume;
    };
    const std::vector<Case> cases = {{"exfat-512", {}, true}, {"exfat-4k", {}, true}, {"exfat-512", {"--first", "2", "--last", "200"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        TempDir dir;
        const std::string image = CopyImage(ExFatImage(c.image), dir, "unused.img");
        const auto live = UserFiles(image);
        const std::string names = LiveNames(image);
        const std::string gone = ReadFile(Original(c.image, "gone_contiguous.bin")).substr(0, 40);
        ASSERT_EQ(gone.size(), 40u);
        ASSERT_GE(Occurrences(image, gone), 1u);
        std::int64_t first = 2, last = -1;
        std::vector<std::string> args{"--wipe-unused"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        if (!c.wholeVolume) {
            first = std::stoll(c.range[1]);
            last = std::stoll(c.range[3]);
        }
        RunConfined(dir, image, args, [&](WipeRig& rig) {
            const std::int64_t to = last < 0 ? rig.volume->Geometry().ClusterLimit - 1 : last;
            const UnusedWipePlan planned = PlanUnusedWipe(*rig.volume, first, to);
            EXPECT_EQ(planned.volumeRefusal, "");
            EXPECT_EQ(planned.refusedClusters, 0);
            EXPECT_GT(planned.clusters, 0);
            return std::shared_ptr<const platform::WritePlan>(planned.plan);
        });
        EXPECT_EQ(FsckExFat(image), "");
        EXPECT_EQ(LiveNames(image), names);
        EXPECT_TRUE(UserFiles(image) == live) << "a live file changed";
        if (c.wholeVolume) EXPECT_EQ(Occurrences(image, gone), 0u) << "a deleted file's bytes are still on the volume";
    }
}

// The window's cluster wipe dialog counts what the wipe writes: the bitmap's free clusters that
// nothing claims (a contiguous file's FAT entries are 0, yet its clusters are in use).
TEST(ExFatUnusedWipe, TheDialogCountsTheClustersTheWipeWrites) {
    TempDir dir;
    WipeRig rig(CopyImage(ExFatImage("exfat-512"), dir, "count.img"));
    const std::int64_t planned = PlanUnusedWipe(*rig.volume, 0, rig.volume->Geometry().ClusterLimit - 1).clusters;
    std::int64_t counted = -1;
    AnswerClusterWipe(rig.port, wipe::kSimple, false, -1, -1, &counted);
    WipeContext ctx = rig.context();
    const WriteOutcome out = ClusterWipe(ctx);
    EXPECT_EQ(counted, planned);
    EXPECT_EQ(out.items, planned);
    EXPECT_EQ(FsckExFat(rig.image), "");
}

// Cancel between passes stops the run; the volume stays clean and a file cut short stays listed.
TEST(ExFatWipes, CancelLeavesACleanVolume) {
    struct Case {
        const char* name;
        std::function<WriteOutcome(WipeRig&)> run;
        const char* summary;
    };
    const std::vector<Case> cases = {
        {"file wipe",
         [](WipeRig& rig) {
             AnswerFileWipe(rig.port, wipe::kDod7, true, false);
             WipeContext ctx = rig.context();
             return WipeFileData(ctx, {rig.rec("C:\\contiguous.bin")});
         },
         "File wipe cancelled."},
        {"unused cluster wipe",
         [](WipeRig& rig) {
             AnswerClusterWipe(rig.port, wipe::kDod7, true);
             WipeContext ctx = rig.context();
             return ClusterWipe(ctx);
         },
         "Wipe cancelled in pass "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WipeRig rig(CopyImage(ExFatImage("exfat-512"), dir, "cancel.img"));
        rig.port.cancelAfterEvents(4);
        const WriteOutcome out = c.run(rig);
        EXPECT_TRUE(out.cancelled);
        EXPECT_EQ(FsckExFat(rig.image), "");
        EXPECT_EQ(UserFiles(rig.image).count("contiguous.bin"), 1u);
        ASSERT_FALSE(rig.port.texts().empty());
        EXPECT_NE(rig.port.texts().back().find(c.summary), std::string::npos) << rig.port.texts().back();
    }
}

}  // namespace
}  // namespace tw::fat

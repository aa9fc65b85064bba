// File records, the extension merge, names, paths and the cluster map, on hand-built records whose
// every byte the test controls.
#include "ntfs_test_support.h"

#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/ntfs_claims.h"

namespace tw::ntfs::test {
namespace {

using Records = std::vector<std::vector<std::uint8_t>>;

// Collects the display name of every entry in list order. The callers index and slice the result
// by position: the six system records fill positions 0 to 5, so the tests' own records start at 6.
std::vector<std::string> names(const MftModel& m) {
    std::vector<std::string> out;
    for (const tfileinfo& e : m.FileInfoList()) out.emplace_back(m.Name(e));
    return out;
}

// Returns the first entry whose display name matches, or null. With duplicate names, the earliest
// entry in list order wins.
const tfileinfo* find(const MftModel& m, const std::string& name) {
    for (const tfileinfo& e : m.FileInfoList())
        if (m.Name(e) == name) return &e;
    return nullptr;
}

// ---- fixups

struct FixupCase {
    // Label printed with each failing expectation, so the failing case can be told apart.
    const char* what;
    // Written little-endian at byte 4 of the record, the place the fixup code reads the update
    // sequence array offset from.
    std::uint16_t usaOffset;
    // Written at byte 6. It counts the sequence number itself plus one entry per sector, so 3
    // covers two sectors and 1 covers none.
    std::uint16_t usaCount;
    // Record length in bytes. It is not always a multiple of 512; the 300-byte case has no whole
    // sector.
    std::size_t size;
    std::vector<std::size_t> changed;  // sector ends that get the array's bytes
};

// Each FixupCase becomes a separate named instance of the test below.
class FixupTest : public ::testing::TestWithParam<FixupCase> {};

// The record is filled with 0xAA, and array entry i is set to the bytes (i, 0x55). A sector end
// that received an entry therefore shows 0x55 in its second byte, which the fill value never
// gives.
TEST_P(FixupTest, AppliesOnlyEntriesInsideTheRecord) {
    const FixupCase& c = GetParam();
    std::vector<std::uint8_t> rec(c.size, 0xAA);
    layout::putLe(rec.data(), rec.size(), 4, c.usaOffset, 2);
    layout::putLe(rec.data(), rec.size(), 6, c.usaCount, 2);
    // Entries are written only while both of their bytes lie in the record. With the array at
    // 1020, only entry 1 fits, at 1022 to 1023. With the offset at 5000, nothing is written.
    for (std::size_t i = 1; i < c.usaCount && c.usaOffset + 2 * i + 1 < rec.size(); ++i) {
        rec[c.usaOffset + 2 * i] = std::uint8_t(i);
        rec[c.usaOffset + 2 * i + 1] = 0x55;
    }
    const auto before = rec;
    ApplyFixups(rec.data(), rec.size(), 512);
    // Only whole 512-byte sectors are checked, so the 300-byte case checks no sector end and only
    // shows that the call returns.
    for (std::size_t i = 0; i + 512 <= rec.size(); i += 512) {
        const std::size_t end = i + 510;
        const bool expectChange = std::find(c.changed.begin(), c.changed.end(), end) != c.changed.end();
        // A sector end counts as changed only if its second byte became 0x55 now and was not 0x55
        // before. This keeps an array entry that itself sits at 1022 from counting as a change at
        // that end.
        EXPECT_EQ(rec[end + 1] == 0x55 && before[end + 1] != 0x55, expectChange) << c.what << " at " << end;
    }
}

// For example, "array at the record's end" expects only 510: its single entry goes to the first
// sector, and the second sector's entry would start at 1024.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixupTest,
    ::testing::Values(FixupCase{"two sectors", 48, 3, 1024, {510, 1022}},
                      FixupCase{"count 1 applies nothing", 48, 1, 1024, {}},
                      FixupCase{"count larger than the record", 48, 200, 1024, {510, 1022}},
                      FixupCase{"array at the record's end", 1020, 3, 1024, {510}},
                      FixupCase{"array offset beyond the record", 5000, 3, 1024, {}},
                      FixupCase{"record shorter than a sector", 48, 3, 300, {}}));

// ---- names and the DosFileNames option

TEST(NamesTest, NamespacesKeptByOption) {
    // Each record gives its name entries with their namespace and parent record 5. The first
    // pushed record is at index 6, SHORT at 7, DOSONLY at 8 and the posix/weird record at 9.
    Records r = BuiltModel::systemRecords();
    r.push_back(RecordBuilder(false).fileName(u"Long File Name.txt", 1, 5).fileName(u"LONGFI~1.TXT", 2, 5).bytes());
    r.push_back(RecordBuilder().fileName(u"SHORT.TXT", 3, 5).bytes());
    r.push_back(RecordBuilder().fileName(u"DOSONLY.TXT", 2, 5).bytes());
    r.push_back(RecordBuilder().fileName(u"posix", 0, 5).fileName(u"weird", 7, 5).bytes());
    BuiltModel off;
    off.load(r, false);
    const auto offNames = names(off.model);
    EXPECT_EQ(std::vector<std::string>(offNames.begin() + 6, offNames.end()),
              (std::vector<std::string>{"Long File Name.txt", "SHORT.TXT", "<none>", "posix"}));
    // Entry 8 is that placeholder for DOSONLY. It has no namespace, so the Ns column (10) is
    // empty.
    EXPECT_EQ(off.model.FileInfoList()[8].Namespace, kNoNamespace);
    EXPECT_EQ(CellText(off.model, off.model.FileInfoList()[8], 10), "");
    BuiltModel on;
    on.load(r, true);
    const auto onNames = names(on.model);
    EXPECT_EQ(std::vector<std::string>(onNames.begin() + 6, onNames.end()),
              (std::vector<std::string>{"LONGFI~1.TXT", "SHORT.TXT", "DOSONLY.TXT", "<none>"}));
}

TEST(NamesTest, NameInAnExtensionRecordBelongsToTheBaseRecordItNames) {
    // The base reference is 48 bits wide; one that names no record of the list, an unreadable
    // record or a record in another state leaves the name with the record that holds it.
    Records r = BuiltModel::systemRecords();
    r.push_back(RecordBuilder().fileName(u"target.bin", 1, 5).bytes());                          // 6
    r.push_back(RecordBuilder().base(6).fileName(u"link.bin", 1, 5).bytes());                    // 7
    // 0x1000 names no record of this fifteen-record list, so the name stays where it is.
    r.push_back(RecordBuilder().base(0x1000).fileName(u"past-the-end", 1, 5).bytes());           // 8
    // Bits 32 and up are part of the 48-bit reference, so this is not record 6.
    r.push_back(RecordBuilder().base((1ull << 32) | 6).fileName(u"high-bits", 1, 5).bytes());    // 9
    // Only the top 16 bits are set above 6, and the 48-bit reference is still 6. The name moves to
    // record 6.
    r.push_back(RecordBuilder().base(0xFFFF000000000006ull).fileName(u"sequence", 1, 5).bytes());  // 10
    // The extension is deleted while record 6 is in use, so the states differ and the name stays.
    r.push_back(RecordBuilder(false).base(6).fileName(u"stale-link", 1, 5).bytes());             // 11
    r.push_back(std::vector<std::uint8_t>(1024, 0));                                             // 12 unreadable
    r.push_back(RecordBuilder().base(12).fileName(u"base-unreadable", 1, 5).bytes());            // 13
    r.push_back(RecordBuilder().base(0x7F000000).fileName(u"far", 1, 5).bytes());                // 14
    BuiltModel b;
    b.load(r);
    struct Case { const char* name; std::int32_t record; } cases[] = {
        {"link.bin", 6}, {"past-the-end", 8}, {"high-bits", 9}, {"sequence", 6},
        {"stale-link", 11}, {"base-unreadable", 13}, {"far", 14},
    };
    for (const Case& c : cases) {
        const tfileinfo* e = find(b.model, c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->Record, c.record) << c.name;
        // RecordIndex of each entry's record number maps back to that same number, so every record
        // that keeps a name is reachable by it.
        EXPECT_EQ(b.model.RecordIndex(e->Record), e->Record) << c.name;
    }
    // The names are the base record's names; the extension keeps a "<none>" entry.
    std::vector<std::string> base, ext;
    // Record 6 gets its own name first, then the moved names in record order (7 before 10).
    for (const tfileinfo& e : b.model.Names(6)) base.emplace_back(b.model.Name(e));
    for (const tfileinfo& e : b.model.Names(7)) ext.emplace_back(b.model.Name(e));
    EXPECT_EQ(base, (std::vector<std::string>{"target.bin", "link.bin", "sequence"}));
    EXPECT_EQ(ext, std::vector<std::string>{"<none>"});
    // Every list entry, placeholders included, has a name string, so both counts match.
    EXPECT_EQ(b.model.FileInfoList().size(), names(b.model).size());
}

// A directory whose only name lies in an extension record (its attribute list moved $FILE_NAME
// out): no "<none>" entry for it, and its children get its name in their paths.
TEST(NamesTest, DirectoryNamedOnlyInAnExtensionRecord) {
    Records r = BuiltModel::systemRecords();
    // The attribute list names record 7 for type 0x30 ($FILE_NAME), and record 6 itself has no
    // name attribute.
    r.push_back(RecordBuilder(true, true).attributeList({{0x30, 7}}).bytes());            // 6: no name
    r.push_back(RecordBuilder(true, true).base(6).fileName(u"many", 1, 5).bytes());      // 7
    r.push_back(RecordBuilder().fileName(u"inside.txt", 1, 6).bytes());                  // 8
    BuiltModel b;
    b.load(r);
    EXPECT_EQ(names(b.model), (std::vector<std::string>{"$sys0", "$sys1", "$sys2", "$sys3", "$sys4", ".", "many",
                                                        "<none>", "inside.txt"}));
    EXPECT_EQ(find(b.model, "many")->Record, 6);
    EXPECT_EQ(b.model.Path(*find(b.model, "inside.txt")), "?:\\many\\");
    // Record 8 names 6 as its parent, so 6 counts one child and gives the path "?:\many\".
    EXPECT_EQ(b.model.MftRecList()[6].ChildCount, 1);
}

TEST(NamesTest, RecordIndexIsTheOnlyWayFromANumberToARecord) {
    Records r = BuiltModel::systemRecords();
    BuiltModel b;
    b.load(r);
    // Only the six system records exist here, 0 to 5, so 5 maps to itself and 6 does not.
    EXPECT_EQ(b.model.RecordIndex(5), 5);
    EXPECT_EQ(b.model.RecordIndex(6), -1);
    EXPECT_EQ(b.model.RecordIndex(-1), -1);
    // 2^32 + 5 is not cut down to 32 bits: it gives -1 and not record 5.
    EXPECT_EQ(b.model.RecordIndex((1ll << 32) + 5), -1);
    // A number far outside the list still gives a record, deleted and with no names, so callers
    // get no failure to handle.
    EXPECT_TRUE(b.model.RecordAt(1ll << 40).Deleted);
    EXPECT_EQ(b.model.RecordAt(1ll << 40).nameCount, 0);
}

// ---- extension records

TEST(ExtensionTest, DataInAnExtensionRecordIsMerged) {
    Records r = BuiltModel::systemRecords();
    // The base holds three attributes of its own ($STANDARD_INFORMATION, the list and $FILE_NAME),
    // and its list points the data (0x80) at record 7, twice.
    r.push_back(RecordBuilder()                                   // 6: base
                    .stdInfo(0, 0, 0, 0x20)
                    .attributeList({{0x10, 6}, {0x30, 6}, {0x80, 7}, {0x80, 7}})
                    .fileName(u"big.bin", 1, 5)
                    .bytes());
    // Run header 0x11: a 1-byte length and a 1-byte offset, giving 4 clusters starting at 0x20.
    r.push_back(RecordBuilder().base(6).nonResident(0x80, {0x11, 0x04, 0x20, 0x00}, 16000).bytes());  // 7
    r.push_back(RecordBuilder(false).fileName(u"gone.bin", 1, 5).attributeList({{0x80, 9}}).bytes());  // 8 deleted
    r.push_back(RecordBuilder(true).base(8).nonResident(0x80, {0x11, 0x02, 0x40, 0x00}, 8000).bytes());  // 9 in use
    BuiltModel b;
    b.load(r);
    const auto& recs = b.model.MftRecList();
    // Although the list names record 7 twice, only one data attribute is merged, which makes 3 + 1
    // = 4 attributes.
    EXPECT_EQ(recs[6].DataAttrIndex, 3);  // its own three attributes come first
    EXPECT_EQ(recs[6].Size, 16000);
    EXPECT_EQ(b.model.Attrs(6).size(), 4u);
    EXPECT_EQ(b.model.Attr(6, 3)->Record, 7);
    EXPECT_EQ(b.model.Title(*b.model.Attr(6, 3)), "0080  <none>");
    EXPECT_EQ(b.model.Attrs(7).size(), 0u);
    // The merged attribute leaves record 7 with no attributes and no size of its own; the size
    // moves to record 6.
    EXPECT_EQ(recs[7].Size, 0);
    EXPECT_EQ(b.model.DataRunsOf(6), (tclusterruns{{4, 0x20}}));
    // An extension in use under a deleted base is left alone.
    EXPECT_EQ(b.model.Attrs(8).size(), 2u);
    // Record 9 names deleted record 8 as its base but keeps its data, with the run at 0x40 to 0x41
    // and size 8000.
    EXPECT_EQ(b.model.Attrs(9).size(), 1u);
    EXPECT_EQ(recs[9].Size, 8000);
    // The merged clusters are owned by the base record.
    const ClusterOwner o = b.model.FindClusterOwner(0x22);
    EXPECT_TRUE(o.found);
    EXPECT_EQ(o.record, 6);
    EXPECT_EQ(o.attr, 3);
    EXPECT_EQ(b.model.FindClusterOwner(0x41).record, 9);
}

// A damaged volume where one live file's run lies inside another's: a cluster of the outer run
// past the inner one is still the outer file's, and the claims see both owners of the shared ones.
TEST(ClusterOwnerTest, NestedRunsOfTwoLiveFiles) {
    Records r = BuiltModel::systemRecords();
    // One run of 0x40 clusters at 0x10, covering 0x10 to 0x4F.
    r.push_back(RecordBuilder().fileName(u"outer", 1, 5).nonResident(0x80, {0x11, 0x40, 0x10, 0}, 0x40 * 4096).bytes());  // 6
    // Two clusters at 0x14 to 0x15, inside the outer run.
    r.push_back(RecordBuilder().fileName(u"inner", 1, 5).nonResident(0x80, {0x11, 2, 0x14, 0}, 8000).bytes());          // 7
    BuiltModel b;
    b.load(r);
    // 0x13 and 0x16 sit right beside the inner run, and 0x4F is the outer run's last cluster. All
    // of them belong to the outer file.
    for (const std::int64_t c : {0x10, 0x13, 0x16, 0x20, 0x4F}) EXPECT_EQ(b.model.FindClusterOwner(c).record, 6) << c;
    EXPECT_EQ(b.model.FindClusterOwner(0x14).record, 7);
    EXPECT_FALSE(b.model.FindClusterOwner(0x50).found);
    const NtfsClaims claims(b.model);
    // otherClaim asks for a claimant other than record 7 over the two clusters at 0x14, and finds
    // 6.
    const auto other = claims.map().otherClaim(0x14, 2, 7);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->owner, 6);
    EXPECT_FALSE(claims.map().otherClaim(0x50, 16).has_value());
    EXPECT_TRUE(claims.unknownRuns().empty());
}

TEST(ExtensionTest, ListsNamingThemselvesOrEachOtherEnd) {
    Records r = BuiltModel::systemRecords();
    // The list names only its own record, so nothing is taken as an extension. The record keeps
    // its name and its list.
    r.push_back(RecordBuilder().fileName(u"self", 1, 5).attributeList({{0x80, 6}, {0x80, 6}}).bytes());      // 6
    // Records 7 and 8 each name the other as holding their data, and each also holds a data run of
    // its own.
    r.push_back(RecordBuilder().fileName(u"a", 1, 5).attributeList({{0x80, 8}}).nonResident(0x80, {0x11, 1, 0x10, 0}, 10).bytes());  // 7
    r.push_back(RecordBuilder().fileName(u"b", 1, 5).attributeList({{0x80, 7}}).nonResident(0x80, {0x11, 1, 0x30, 0}, 10).bytes());  // 8
    // The largest 48-bit number, which matches no record of the list.
    r.push_back(RecordBuilder().fileName(u"far", 1, 5).attributeList({{0x80, 0xFFFFFFFFFFFFull}}).bytes());  // 9
    // An entry naming record 2^32 + 11 does not name record 11.
    r.push_back(RecordBuilder().fileName(u"high", 1, 5).attributeList({{0x80, (1ull << 32) | 11}}).bytes());  // 10
    // Record 11 names 10 as its base, but record 10's list names 2^32 + 11. The counts below show
    // 11 is not merged and keeps its data and clusters.
    r.push_back(RecordBuilder().base(10).nonResident(0x80, {0x11, 1, 0x50, 0}, 10).bytes());  // 11
    BuiltModel b;
    b.load(r);
    EXPECT_TRUE(b.model.Extents(6).empty());
    EXPECT_EQ(b.model.Attrs(6).size(), 2u);
    // Two base records naming each other keep their own attributes.
    EXPECT_EQ(b.model.Attrs(7).size(), 3u);
    EXPECT_EQ(b.model.Attrs(8).size(), 3u);
    EXPECT_EQ(b.model.FindClusterOwner(0x10).record, 7);
    EXPECT_EQ(b.model.FindClusterOwner(0x30).record, 8);
    EXPECT_EQ(b.model.Attrs(9).size(), 2u);
    EXPECT_EQ(b.model.Attrs(10).size(), 2u);
    EXPECT_EQ(b.model.Attrs(11).size(), 1u);
    EXPECT_EQ(b.model.FindClusterOwner(0x50).record, 11);
}

// ---- paths

TEST(PathTest, ParentRules) {
    Records r = BuiltModel::systemRecords();
    // The first argument marks the record in use, and the second marks it a directory.
    r.push_back(RecordBuilder(true, true).fileName(u"docs", 1, 5).bytes());          // 6
    // A deleted directory can still be a parent: note.txt's path passes through it.
    r.push_back(RecordBuilder(false, true).fileName(u"olddir", 1, 6).bytes());       // 7 deleted directory
    r.push_back(RecordBuilder(false).fileName(u"note.txt", 1, 7).bytes());           // 8
    r.push_back(RecordBuilder().fileName(u"not-a-dir", 1, 5).bytes());               // 9 a file
    // Its parent, record 9, is a file, so it gets no path.
    r.push_back(RecordBuilder(false).fileName(u"orphan.txt", 1, 9).bytes());         // 10
    // loopA and loopB name each other as parents. Neither they nor anything under them reaches the
    // root, so their paths are empty.
    r.push_back(RecordBuilder(true, true).fileName(u"loopA", 1, 12).bytes());        // 11
    r.push_back(RecordBuilder(true, true).fileName(u"loopB", 1, 11).bytes());        // 12
    r.push_back(RecordBuilder().fileName(u"in-loop.txt", 1, 11).bytes());            // 13
    // The case table expects "?:\" with depth 0 for a parent that is system record 3.
    r.push_back(RecordBuilder().fileName(u"under-3.txt", 1, 3).bytes());             // 14
    r.push_back(RecordBuilder().fileName(u"outside.txt", 1, 4000).bytes());          // 15
    // The reference is 0xFFFFFFF0. No record has that number, so the path is empty.
    r.push_back(RecordBuilder().fileName(u"negative.txt", 1, 0xFFFFFFF0).bytes());   // 16
    r.push_back(RecordBuilder(true, true).bytes());                                  // 17 directory without a name
    r.push_back(RecordBuilder().fileName(u"under-nameless.txt", 1, 17).bytes());     // 18
    // Parent references are 48 bits wide: 2^32 + 5 is not the root, 2^32 + 6 is not docs.
    r.push_back(RecordBuilder().fileName(u"high-root.txt", 1, (1ull << 32) | 5).bytes());  // 19
    r.push_back(RecordBuilder().fileName(u"high-docs.txt", 1, (1ull << 32) | 6).bytes());  // 20
    // The top 16 bits are set above 6, and the low 48 bits name docs, so the file sits under docs.
    r.push_back(RecordBuilder().fileName(u"sequenced.txt", 1, (7ull << 48) | 6).bytes());  // 21
    BuiltModel b;
    b.load(r);
    const MftModel& m = b.model;
    struct Case { const char* name; const char* path; int depth; } cases[] = {
        {".", "?:\\", 0},
        {"docs", "?:\\", 0},
        {"olddir", "?:\\docs\\", 1},
        {"note.txt", "?:\\docs\\olddir\\", 2},
        {"orphan.txt", "", 0},
        {"loopA", "", 0},
        {"in-loop.txt", "", 0},
        {"under-3.txt", "?:\\", 0},
        {"outside.txt", "", 0},
        {"negative.txt", "", 0},
        {"under-nameless.txt", "", 0},
        {"high-root.txt", "", 0},
        {"high-docs.txt", "", 0},
        {"sequenced.txt", "?:\\docs\\", 1},
    };
    for (const Case& c : cases) {
        const tfileinfo* e = find(m, c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(m.Path(*e), c.path) << c.name;
        // Depth counts the directories between the root and the entry: note.txt lies under docs
        // and olddir, so its depth is 2.
        EXPECT_EQ(e->Depth, c.depth) << c.name;
    }
    // The stored parent keeps the full reference, which the Parent column (8) prints in decimal:
    // 2^32 + 5 = 4294967301.
    EXPECT_EQ(find(m, "high-root.txt")->Parent, (1ll << 32) | 5);
    EXPECT_EQ(CellText(m, *find(m, "high-root.txt"), 8), "4294967301");
    // docs counts olddir and sequenced.txt. high-docs.txt is not counted, because its reference is
    // not 6.
    EXPECT_EQ(m.MftRecList()[6].ChildCount, 2);
    EXPECT_EQ(m.MftRecList()[7].ChildCount, 1);
    EXPECT_EQ(m.MftRecList()[5].ChildCount, 0);
}

TEST(PathTest, TreeOrder) {
    Records r = BuiltModel::systemRecords();
    r.push_back(RecordBuilder().fileName(u"b.txt", 1, 5).bytes());
    r.push_back(RecordBuilder(true, true).fileName(u"Zeta", 1, 5).bytes());
    r.push_back(RecordBuilder().fileName(u"A.txt", 1, 5).bytes());
    BuiltModel b;
    b.load(r);
    // Entries 6, 7 and 8 are b.txt, Zeta and A.txt, in the order they were pushed.
    const auto& l = b.model.FileInfoList();
    EXPECT_LT(b.model.CompareTreeOrder(l[7], l[6]), 0);  // directory first
    EXPECT_LT(b.model.CompareTreeOrder(l[8], l[6]), 0);  // then by name, without regard to case
    EXPECT_EQ(b.model.CompareTreeOrder(l[8], l[8]), 0);
}

// ---- hostile records

struct Damage {
    const char* what;
    // Edits the built record in place. It is given the offset of the data attribute's header.
    std::function<void(RecordBuilder&, std::size_t dataAttr)> apply;
    // The number of attributes decoded for record 6 after the damage. An intact record has 3.
    std::size_t expectedAttrs;
};

class HostileRecordTest : public ::testing::TestWithParam<Damage> {};

TEST_P(HostileRecordTest, DecodesWhatItCanAndStaysInside) {
    const Damage& d = GetParam();
    RecordBuilder rb;
    rb.stdInfo(1, 2, 3, 0x20).fileName(u"victim", 1, 5);
    // The offset is taken before the data attribute is appended, so it is where that attribute's
    // header starts.
    const std::size_t dataAttr = rb.attrPos();
    rb.nonResident(0x80, {0x11, 0x04, 0x20, 0x00}, 16000, u"stream");
    d.apply(rb, dataAttr);
    Records r = BuiltModel::systemRecords();
    r.push_back(rb.bytes());
    // Each record in a buffer of exactly its size, so AddressSanitizer sees any read past it.
    BuiltModel b;
    b.load(r);
    EXPECT_EQ(b.model.Attrs(6).size(), d.expectedAttrs) << d.what;
    // The results are thrown away. These calls run the text, title and run decoding over the
    // damaged record.
    for (const tfileinfo& e : b.model.FileInfoList()) (void)ExportLine(b.model, e);
    for (std::uint32_t a : b.model.Attrs(6)) {
        (void)b.model.Title(b.model.DataAttrList()[a]);
        (void)b.model.Runs(b.model.DataAttrList()[a]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRecordTest,
    ::testing::Values(
        Damage{"intact", [](RecordBuilder&, std::size_t) {}, 3},
        Damage{"attribute length 0", [](RecordBuilder& r, std::size_t a) { r.put(a + 4, 0, 4); }, 2},
        Damage{"attribute length past the bytes in use", [](RecordBuilder& r, std::size_t a) { r.put(a + 4, 5000, 4); }, 2},
        Damage{"bytes in use beyond the record", [](RecordBuilder& r, std::size_t) { r.put(24, 0xFFFFFFFF, 4); }, 3},
        Damage{"type out of range", [](RecordBuilder& r, std::size_t a) { r.put(a, 0x300, 4); }, 2},
        Damage{"name offset outside the attribute", [](RecordBuilder& r, std::size_t a) { r.put(a + 10, 0xFFF0, 2); }, 3},
        Damage{"name longer than the attribute", [](RecordBuilder& r, std::size_t a) { r.bytes()[a + 9] = 255; }, 3},
        Damage{"mapping pairs offset outside", [](RecordBuilder& r, std::size_t a) { r.put(a + 32, 0xFFFF, 2); }, 3},
        Damage{"run list past the attribute",
               [](RecordBuilder& r, std::size_t a) {
                   // p is where the run list starts: the attribute's offset plus the mapping-pairs
                   // offset stored at +32.
                   const std::size_t p = a + layout::le16(r.bytes().data(), 1024, a + 32);
                   r.bytes()[p] = 0x88;  // 16 field bytes, more than the attribute holds
               }, 3},
        Damage{"field widths above 8",
               [](RecordBuilder& r, std::size_t a) { r.bytes()[a + layout::le16(r.bytes().data(), 1024, a + 32)] = 0xFF; }, 3},
        Damage{"value offset outside the record",
               [](RecordBuilder& r, std::size_t) { r.put(56 + 20, 0xFFFF, 2); }, 3},
        Damage{"value length beyond the record",
               [](RecordBuilder& r, std::size_t) { r.put(56 + 16, 0x7FFFFFFF, 4); }, 3},
        Damage{"first attribute offset beyond the record", [](RecordBuilder& r, std::size_t) { r.put(20, 0xFFFF, 2); }, 0},
        Damage{"$FILE_NAME value shorter than its header",
               [](RecordBuilder& r, std::size_t) {
                   // fn is the second attribute, $FILE_NAME: the first attribute's offset 56 plus
                   // that attribute's length at +4.
                   const std::size_t fn = 56 + layout::le32(r.bytes().data(), 1024, 56 + 4);
                   // +16 is the resident value length. 10 bytes cannot hold the fixed part of a
                   // file name value.
                   r.put(fn + 16, 10, 4);
               }, 3}));

TEST(HostileRecordTest, RunsPastTheVolumeAndShortStandardInformation) {
    RecordBuilder rb;
    // $STANDARD_INFORMATION holds only 10 value bytes, so only the first 8-byte time is complete.
    rb.resident(0x10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).fileName(u"short-si", 1, 5);
    // Header 0x48 gives an 8-byte length and a 4-byte offset: INT64_MAX clusters starting at
    // cluster 1.
    rb.nonResident(0x80, {0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00, 0x00}, INT64_MAX);
    Records r = BuiltModel::systemRecords();
    r.push_back(rb.bytes());
    BuiltModel b;
    b.load(r);
    const tmftrec& rec = b.model.MftRecList()[6];
    EXPECT_EQ(rec.CreatedTime, 0x0807060504030201ull);  // the 8 bytes that are there
    EXPECT_EQ(rec.ModifiedTime, 0u);
    // Fields whose bytes lie past the short value are read as 0.
    EXPECT_EQ(rec.DosAttributes, 0);
    EXPECT_EQ(b.model.ClusterMapList().size(), 1u);
    // 2^32 falls inside the one run from cluster 1, however long that run is.
    EXPECT_TRUE(b.model.FindClusterOwner(std::int64_t(1) << 32).found);
    tbytearray out;
    b.volume.ReadRunData(b.model.DataRunsOf(6), out);  // no volume: nothing, and it ends
    EXPECT_TRUE(out.empty());
}

TEST(HostileRecordTest, SignatureOtherThanFileGivesAnEmptyDeletedRecord) {
    Records r = BuiltModel::systemRecords();
    auto bad = RecordBuilder().fileName(u"x", 1, 5).bytes();
    // The signature is no longer "FILE", so the record is read as deleted with no names. It still
    // takes slot 6, so the list has 7 records.
    bad[0] = 'B';
    r.push_back(bad);
    BuiltModel b;
    b.load(r);
    EXPECT_TRUE(b.model.MftRecList()[6].Deleted);
    EXPECT_EQ(b.model.Names(6).size(), 0u);
    EXPECT_EQ(b.model.MftRecList().size(), 7u);
}

// ---- cluster owners and the list text

TEST(ClusterMapTest, OwnersOfClusters) {
    Records r = BuiltModel::systemRecords();
    // Two runs. The second offset is relative to the first run's start: 4 clusters at 0x10, then 2
    // at 0x10 + 0x10 = 0x20.
    r.push_back(RecordBuilder().fileName(u"live", 1, 5).nonResident(0x80, {0x11, 0x04, 0x10, 0x11, 0x02, 0x10, 0x00}, 10).bytes());
    // A deleted record's clusters are not in the map, so 0x40 is found with no owner.
    r.push_back(RecordBuilder(false).fileName(u"dead", 1, 5).nonResident(0x80, {0x11, 0x04, 0x40, 0x00}, 10).bytes());
    // Header 0x01 has no offset field, so this is a sparse run of 0x10 clusters. The next run, 1
    // cluster, lands at 0x50.
    r.push_back(RecordBuilder().fileName(u"sparse", 1, 5).nonResident(0x80, {0x01, 0x10, 0x11, 0x01, 0x50, 0x00}, 10).bytes());
    BuiltModel b;
    b.load(r);
    struct Case { std::int64_t c; bool found; int record; } cases[] = {
        {0x0F, false, -1}, {0x10, true, 6}, {0x13, true, 6}, {0x14, false, -1}, {0x20, true, 6}, {0x21, true, 6},
        {0x22, false, -1}, {0x40, false, -1}, {0x50, true, 8}, {-1, false, -1}, {INT64_MAX, false, -1},
    };
    for (const Case& c : cases) {
        const ClusterOwner o = b.model.FindClusterOwner(c.c);
        EXPECT_EQ(o.found, c.found) << c.c;
        EXPECT_EQ(o.record, c.record) << c.c;
    }
}

TEST(ListTextTest, ExportLine) {
    // The times are formatted in local time, so TZ is fixed to UTC to make the expected text the
    // same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    Records r = BuiltModel::systemRecords();
    // Unix seconds plus the 11644473600 seconds from 1601 to 1970, in 100-nanosecond units, the
    // form the record stores.
    const std::uint64_t t = (1086841925ull + 11644473600ull) * 10000000ull;
    r.push_back(RecordBuilder(false).stdInfo(t, t, t, 0x0021).fileName(u"say \"hi\".txt", 1, 5).resident(0x80, {1, 2, 3}).bytes());
    BuiltModel b;
    b.load(r);
    EXPECT_EQ(ExportHeaderLine(), R"("Path","Name","Del","Size","Modified","Accessed","Created","Record","Parent","Flags","Ns","Attr")");
    // A quote inside the name is doubled, and the deleted record shows "x" in the Del column. The
    // flags 0x0021 print as four hex digits.
    EXPECT_EQ(ExportLine(b.model, b.model.FileInfoList()[6]),
              R"("?:\","say ""hi"".txt","x","3","2004-06-10  04:32:05.00","2004-06-10  04:32:05.00",)"
              R"("2004-06-10  04:32:05.00","6","5","0021","1","3")");
    // The root entry, record 5, shows "<dir>" in the Size column (3) instead of a number.
    EXPECT_EQ(CellText(b.model, b.model.FileInfoList()[5], 3), "<dir>");
}

}  // namespace
}  // namespace tw::ntfs::test

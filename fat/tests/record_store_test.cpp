// The compact record store: names kept in the list's store or owned, records that never move while
// the list grows, and the list line written field by field straight into its buffer.
#include "fat/app/list_export.h"
#include "fat/engine/file_info.h"
#include "shared/output/csv_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::fat::test {
namespace {

TEST(RecordName, KeptNamesStayWholeAcrossStoreBlocks) {
    FileList files;
    // Enough names, of every length from 0 to 800 bytes, to fill several store blocks, and one
    // name larger than a block.
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 801), static_cast<char>('a' + i % 26)));
    texts.push_back(std::string(300 * 1024, 'z'));
    std::vector<RecordName> kept;
    for (const std::string& t : texts) kept.push_back(files.keepName(t));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(kept[i].view(), texts[i]) << "name " << i;
        ASSERT_EQ(kept[i].c_str()[texts[i].size()], '\0') << "name " << i;
    }
}

TEST(RecordName, CopiesAndAssignmentsKeepTheirOwnText) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {{"empty", ""}, {"short", "A.TXT"}, {"long", std::string(700, 'x')}, {"UTF-8", "R\xC3\xA9sum\xC3\xA9.doc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordName owned;
        {
            std::string source = c.text;
            owned = source;
            source.assign(source.size(), '#');  // the name holds a copy, not the string
        }
        EXPECT_EQ(owned, c.text);
        RecordName copy = owned;
        owned = "changed";
        EXPECT_EQ(copy, c.text);
        EXPECT_EQ(owned, "changed");
        RecordName moved = std::move(copy);
        EXPECT_EQ(moved, c.text);
        EXPECT_EQ(std::string("C:\\") + moved, "C:\\" + c.text);
        EXPECT_EQ(moved + "\\", c.text + "\\");
    }
    // A record copied out of its list reads the same name as the record in it.
    FileList files;
    TFileInfo r;
    r.Name = files.keepName("KEPT NAME.TXT");
    const TFileInfo& in = files.append(r);
    TFileInfo out = in;
    EXPECT_EQ(out.Name, "KEPT NAME.TXT");
    EXPECT_EQ(out.Name.data(), in.Name.data()) << "a kept name is shared, not copied";
}

TEST(FileList, RecordsStayInPlaceWhileTheListGrows) {
    FileList files;
    const std::size_t n = 3 * FileList::kBlockRecords + 17;
    std::vector<const TFileInfo*> at;
    for (std::size_t i = 0; i < n; ++i) {
        TFileInfo r;
        r.Index = static_cast<std::int32_t>(i);
        r.Name = files.keepName("F" + std::to_string(i));
        at.push_back(&files.append(std::move(r)));
    }
    ASSERT_EQ(files.size(), n);
    std::size_t seen = 0;
    for (const TFileInfo& r : files) {
        ASSERT_EQ(&r, at[seen]) << "record " << seen << " moved";
        ASSERT_EQ(r.Index, static_cast<std::int32_t>(seen));
        ASSERT_EQ(r.Name, "F" + std::to_string(seen));
        ++seen;
    }
    EXPECT_EQ(seen, n);
    files.clear();
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(files.begin(), files.end());
}

// The list line is the fields of `ExportFieldText` quoted and joined, for records of every kind.
TEST(ListLine, EqualsTheQuotedFieldsOfEveryColumn) {
    FileList files;
    const PathNode* root = files.internPath("C:\\");
    const PathNode* deep = files.childPath(root, std::string(1100, 'D') + "\\");  // longer than a kept path
    auto record = [&](const char* name, const char* shortName) {
        TFileInfo r;
        r.Name = files.keepName(name);
        r.path_ = root;
        for (std::size_t i = 0; i < 11; ++i) r.shortNameField[i] = static_cast<std::uint8_t>(shortName[i]);
        r.attributes = 0x20;
        r.Size = 1234;
        r.FirstCluster = 77;
        r.FRec = 3;
        r.NRec = 2;
        r.modifiedDate = 0x5A8F;
        r.modifiedTime = 0x6000;
        r.accessedDate = 0x5A8F;
        r.createdDate = 0x5A8F;
        r.createdTime = 0x6001;
        r.createdHundredths = 57;
        return r;
    };
    std::vector<std::pair<const char*, TFileInfo>> cases;
    cases.emplace_back("plain file", record("Report.txt", "REPORT  TXT"));
    {
        TFileInfo r = record("C:\\", "           ");
        r.isRoot = true;
        r.attributes = 0x10;
        r.path_ = files.emptyPath();
        cases.emplace_back("root record", r);
    }
    {
        TFileInfo r = record("?", "\xE5" "ELETED TXT");
        r.Deleted = true;
        r.ClusterReused = true;
        cases.emplace_back("deleted, cluster reused", r);
    }
    {
        TFileInfo r = record("x", "PURGED  TXT");
        MarkRecordPurged(r);
        cases.emplace_back("purged", r);
    }
    cases.emplace_back("quote in the names", record("say \"hi\".txt", "SAY\"HI  TXT"));
    cases.emplace_back("code page 437 short name", record("caf\xC3\xA9", "CAF\x82    TXT"));
    {
        TFileInfo r = record("Deep file", "DEEPFILE   ");
        r.path_ = deep;
        cases.emplace_back("path made from its parts", r);
    }
    {
        TFileInfo r = record("Every attribute", "ALL        ");
        r.attributes = 0x3F;
        r.Size = 0xFFFFFFFFFFull;  // exFAT sizes pass 4 GiB
        r.FirstCluster = 0xFFFFFFFF;
        r.FRec = -1;
        r.createdHundredths = 199;  // a second and 99 hundredths
        r.createdTime = 0xFFFF;
        r.createdDate = 0xFFFF;
        r.modifiedDate = 0;
        r.accessedDate = 0xFFFF;
        cases.emplace_back("extreme values", r);
    }
    for (const auto& [what, r] : cases) {
        SCOPED_TRACE(what);
        std::string expected;
        for (int c = 0; c < kFileColumnCount; ++c) {
            if (c) expected.push_back(',');
            output::AppendCsvField(expected, ExportFieldText(r, c));
        }
        expected += "\r\n";
        std::string line = "before|";
        AppendExportLine(line, r);
        EXPECT_EQ(line, "before|" + expected);
    }
}

}  // namespace
}  // namespace tw::fat::test

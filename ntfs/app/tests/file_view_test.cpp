// The order of the file views on hand-built records: names compare without regard to letter case
// in every script, in the list and in the tree; references that name no record place nothing;
// records without a name come after the named entries.
#include "ntfs/app/commands/file_view.h"
#include "ntfs/tests/ntfs_test_support.h"

#include <gtest/gtest.h>

namespace tw::ntfs {
namespace {

using test::BuiltModel;
using test::RecordBuilder;

std::vector<std::string> shownNames(const FileViewLayout& layout) {
    std::vector<std::string> out;
    for (const std::int32_t e : layout.entriesInDisplayOrder())
        out.emplace_back(layout.model().Name(layout.model().FileInfoList()[std::size_t(e)]));
    return out;
}

std::vector<std::vector<std::uint8_t>> records(const std::vector<std::u16string>& files) {
    auto r = BuiltModel::systemRecords();
    for (const auto& name : files) r.push_back(RecordBuilder().fileName(name, 1, 5).bytes());
    return r;
}

TEST(FileViewOrder, NamesSortByFoldedLettersOfEveryScript) {
    BuiltModel b;
    b.load(records({u"\u00C4z.txt", u"\u00E4a.txt", u"\u00C4B.txt", u"zeta.txt", u"\u0424\u0430\u0439\u043B",
                    u"\u0444\u0410\u0419\u041B2", u"Apfel.txt"}));
    FileViewLayout layout(b.model);
    layout.buildList({});
    layout.sortList(kColName, true, false);
    const auto names = shownNames(layout);
    const std::vector<std::string> expected = {
        "$sys0", "$sys1", "$sys2", "$sys3", "$sys4", ".", "Apfel.txt", "zeta.txt",
        "\xC3\xA4" "a.txt", "\xC3\x84" "B.txt", "\xC3\x84" "z.txt",
        "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "\xD1\x84\xD0\x90\xD0\x99\xD0\x9B" "2"};
    EXPECT_EQ(names, expected);
    // The tree places the same names in the same order under the root.
    layout.buildTree();
    auto tree = shownNames(layout);
    EXPECT_EQ(std::vector<std::string>(tree.end() - 7, tree.end()),
              std::vector<std::string>(expected.end() - 7, expected.end()));
}

TEST(FileViewOrder, ParentsThatNameNoRecordPlaceNothingInTheTree) {
    auto r = BuiltModel::systemRecords();
    r.push_back(RecordBuilder(true, true).fileName(u"docs", 1, 5).bytes());               // 6
    r.push_back(RecordBuilder().fileName(u"in-docs.txt", 1, 6).bytes());                  // 7
    r.push_back(RecordBuilder().fileName(u"aliased-root.txt", 1, (1ull << 32) | 5).bytes());  // 8
    r.push_back(RecordBuilder().fileName(u"aliased-docs.txt", 1, (1ull << 32) | 6).bytes());  // 9
    BuiltModel b;
    b.load(r);
    FileViewLayout layout(b.model);
    layout.buildTree();
    const auto names = shownNames(layout);
    EXPECT_NE(std::find(names.begin(), names.end(), "in-docs.txt"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "aliased-root.txt"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "aliased-docs.txt"), names.end());
    // The list shows them, with their parent's whole number, and sorts by it.
    layout.buildList({});
    layout.sortList(kColParent, false, false);
    EXPECT_EQ(shownNames(layout).front(), "aliased-docs.txt");
}

// Every sort of the list, as the user clicks through the headers: the records that keep no name
// ("<none>", shown here with their record number) never come before a named entry with the same
// key, nor anywhere before named entries by path or name. Only the Ns column, whose key is the
// namespace, shows them first.
TEST(FileViewOrder, NamelessRecordsComeAfterTheNamedEntries) {
    auto r = BuiltModel::systemRecords();
    r.push_back(RecordBuilder().fileName(u"b.txt", 1, 5).bytes());          // 6
    r.push_back(RecordBuilder(false).fileName(u"a.txt", 1, 5).bytes());     // 7 deleted
    r.push_back(RecordBuilder().bytes());                                   // 8 no name
    r.push_back(RecordBuilder(false).bytes());                              // 9 deleted, no name
    r.push_back(RecordBuilder(false).fileName(u"z.txt", 1, 5).bytes());     // 10 deleted
    r.push_back(RecordBuilder().fileName(u"orphan.txt", 1, 99).bytes());    // 11 no path
    BuiltModel b;
    b.load(r);
    FileViewLayout layout(b.model);
    layout.buildList({});
    auto shown = [&] {
        std::vector<std::string> out;
        for (const std::int32_t i : layout.entriesInDisplayOrder()) {
            const tfileinfo& e = b.model.FileInfoList()[std::size_t(i)];
            out.push_back(e.Namespace == kNoNamespace ? "<none>" + std::to_string(e.Record) : std::string(b.model.Name(e)));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    const Names sys = {"$sys0", "$sys1", "$sys2", "$sys3", "$sys4", "."};
    const Names sysDown(sys.rbegin(), sys.rend());
    auto join = [](std::initializer_list<Names> parts) {
        Names out;
        for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct Case {
        const char* what;
        int column;
        bool ascending;
        Names expected;
    } cases[] = {
        {"path", kColPath, true, join({{"orphan.txt"}, sys, {"a.txt", "b.txt", "z.txt", "<none>8", "<none>9"}})},
        {"path, descending", kColPath, false, join({{"z.txt", "b.txt", "a.txt"}, sysDown, {"orphan.txt", "<none>9", "<none>8"}})},
        {"name", kColName, true, join({sys, {"a.txt", "b.txt", "orphan.txt", "z.txt", "<none>8", "<none>9"}})},
        {"name, descending", kColName, false, join({{"z.txt", "orphan.txt", "b.txt", "a.txt"}, sysDown, {"<none>9", "<none>8"}})},
        {"deleted first", kColDel, true, join({{"a.txt", "z.txt", "<none>9", "orphan.txt"}, sys, {"b.txt", "<none>8"}})},
        {"deleted last", kColDel, false, join({{"b.txt"}, sysDown, {"orphan.txt", "<none>8", "z.txt", "a.txt", "<none>9"}})},
        {"record", kColRecord, true, join({sys, {"b.txt", "a.txt", "<none>8", "<none>9", "z.txt", "orphan.txt"}})},
        {"namespace", kColNs, true, join({{"<none>8", "<none>9", "orphan.txt", "a.txt", "b.txt", "z.txt"}, sys})},
    };
    for (const Case& c : cases) {
        layout.sortList(c.column, c.ascending, false);
        EXPECT_EQ(shown(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tw::ntfs

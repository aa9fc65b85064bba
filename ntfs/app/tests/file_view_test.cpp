// The order of the file views on hand-built records: names compare without regard to letter case
// in every script, in the list and in the tree; references that name no record place nothing.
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

}  // namespace
}  // namespace tw::ntfs

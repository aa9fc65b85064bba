// List export: the selected entries' lines equal the matching lines of --list, under the caption
// line; the count's plural, the guard, and the folder remembered.
#include "ntfs/app/commands/list_export.h"
#include "ntfs/app/tests/app_test_support.h"
#include "shared/ui/user_interface_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;
using ui::ScriptedUiPort;

TEST(NtfsListExport, SelectionEqualsTheMatchingLinesOfList) {
    const std::string image = fixture("ntfs-main.img");
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    // The --list output of the program binary is the reference that every exported line must
    // appear in.
    const std::string list = run(std::string(TARNWICK_NTFS_BIN) + " --list '" + image + "'");
    const std::string dir = scratch("export");
    const std::vector<std::int32_t> three = {img.entry("small.txt"), img.entry("docs\\streamed.txt"), img.entry("gone-large.bin")};
    ScriptedUiPort port;
    // The scripted save answer gives the target path without showing a dialog.
    port.answerSaveFile(dir + "/three.csv");
    NtfsContext ctx = img.context(port);
    EXPECT_EQ(ExportFileList(ctx, three), 3);
    EXPECT_EQ(port.texts().back(), "3 records saved to " + dir + "/three.csv");
    EXPECT_EQ(port.lastFileChoice().title, "File List Export");
    // The folder of the chosen file is stored in the settings as NTFSUnDeleteDir.
    EXPECT_EQ(img.settings.NTFSUnDeleteDir, dir);
    const std::string text = readText(dir + "/three.csv");
    // The caption line and each entry's line are lines of --list.
    std::size_t at = 0, lines = 0;
    // Splits the file at CRLF; the ASSERT requires every line, the last one included, to end with
    // CRLF.
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        // Each line keeps its CRLF, so a match must end where a --list line ends.
        const std::string line = text.substr(at, end - at + 2);
        EXPECT_NE(list.find(line), std::string::npos) << line;
        ++lines;
        at = end + 2;
    }
    // One caption line plus one line for each of the three entries.
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), list.substr(0, list.find("\r\n")));

    ScriptedUiPort one;
    one.answerSaveFile(dir + "/one.csv");
    NtfsContext ctx1 = img.context(one);
    // A count of one takes the singular "record".
    EXPECT_EQ(ExportFileList(ctx1, {img.entry("small.txt")}), 1);
    EXPECT_EQ(one.texts().back(), "1 record saved to " + dir + "/one.csv");

    ScriptedUiPort none;
    NtfsContext ctx0 = img.context(none);
    // An empty selection exports nothing, returns 0 and shows only the guard message.
    EXPECT_EQ(ExportFileList(ctx0, {}), 0);
    EXPECT_EQ(none.texts(), std::vector<std::string>{"No files selected"});
}

}  // namespace
}  // namespace tw::ntfs

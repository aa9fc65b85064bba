// Attribute text view: the first buffer-size KB of a large attribute with the caption's note,
// a resident value, a sparse run as zeros, the guard, and the viewer's size settings.
#include "ntfs/app/commands/text_view.h"
#include "ntfs/app/tests/app_test_support.h"
#include "shared/ui/user_interface_port.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::ntfs {
namespace {

using namespace apptest;
using ui::ScriptedUiPort;

// Holds what the viewer dialog received, captured inside the dialog answer so it can be checked
// after the command returns.
struct Shown {
    std::string caption, text;
};

// Answers the text view dialog on the given port, accepting it and shrinking its width. It then
// maps the entry's index in FileInfoList to its MFT record, because the two numberings differ, and
// shows that record's data attribute.
Shown View(LoadedImage& img, const std::string& path, ScriptedUiPort& port) {
    Shown shown;
    port.answerDialog(kTextViewDialog, [&shown](ui::DialogData& d) {
        auto& v = static_cast<TextViewData&>(d);
        shown = {v.caption, v.text};
        v.width = 700;  // the user resized it
        return true;
    });
    const std::int32_t e = img.entry(path);
    EXPECT_GE(e, 0) << path;
    const std::int32_t record = img.model->FileInfoList()[std::size_t(e)].Record;
    NtfsContext ctx = img.context(port);
    const tmftrec& r = img.model->MftRecList()[std::size_t(record)];
    EXPECT_TRUE(ShowAttributeText(ctx, record, r.DataAttrIndex));
    return shown;
}

TEST(NtfsTextView, FirstKilobytesResidentSparseAndGuards) {
    // The Sleuth Kit's icat output is the reference for every attribute's bytes.
    ASSERT_TRUE(haveTool("icat")) << "icat is missing: apt-get install sleuthkit";
    const std::string image = fixture("ntfs-main.img");
    LoadedImage img(image);
    ASSERT_TRUE(img.loaded);
    auto icatOf = [&](const std::string& path) {
        return icat(image, std::to_string(img.model->FileInfoList()[std::size_t(img.entry(path))].Record));
    };
    ScriptedUiPort port;
    Shown large = View(img, "large.bin", port);
    // The default buffer is 64 KB, so the caption carries the note and the text stops at 64 × 1024
    // = 65536 bytes.
    EXPECT_EQ(large.caption, "Attribute Viewer (first 64 KB)");
    EXPECT_EQ(large.text, icatOf("large.bin").substr(0, 65536));
    EXPECT_EQ(img.settings.NTFSTextViewerWidth, 700);
    EXPECT_EQ(port.progressLog().front(), "begin Loading Attribute: 0080  <none>");

    // The buffer size is in KB: 8 gives 8 × 1024 = 8192 bytes.
    img.settings.NTFSTVBufferSize = 8;
    Shown sparse = View(img, "sparse.bin", port);
    EXPECT_EQ(sparse.caption, "Attribute Viewer (first 8 KB)");
    EXPECT_EQ(sparse.text, icatOf("sparse.bin").substr(0, 8192));
    // With a 4096 KB buffer the whole attribute fits, so the caption has no note.
    img.settings.NTFSTVBufferSize = 4096;
    sparse = View(img, "sparse.bin", port);
    EXPECT_EQ(sparse.caption, "Attribute Viewer");
    EXPECT_EQ(sparse.text, icatOf("sparse.bin"));  // the sparse run as zeros

    Shown small = View(img, "small.txt", port);
    EXPECT_EQ(small.caption, "Attribute Viewer");
    EXPECT_EQ(small.text, "hello, resident world\n");

    // A fresh port, so texts() holds only the guard's message.
    ScriptedUiPort guard;
    NtfsContext ctx = img.context(guard);
    // Record -1 stands for no selection; the command refuses and returns false.
    EXPECT_FALSE(ShowAttributeText(ctx, -1, 0));
    EXPECT_EQ(guard.texts(), std::vector<std::string>{"No file attribute selected"});
}

}  // namespace
}  // namespace tw::ntfs

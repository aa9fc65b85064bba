// "View" of the NTFS module: its refusals, and a viewer program started on a private copy of a
// live file read through this program when the drive has no mount point.
#include "app_test_support.h"

#include "ntfs/app/commands/view_command.h"
#include "platform/private_temp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tw::ntfs {
namespace {

using namespace apptest;
using ui::ScriptedUiPort;

TEST(NtfsView, RefusalsThenAViewerProgramGetsAPrivateCopy) {
    LoadedImage img(fixture("ntfs-main.img"));
    ASSERT_TRUE(img.loaded);
    ScriptedUiPort port;
    NtfsContext ctx = img.context(port);
    std::vector<std::string> viewers;
    viewers::ViewerChoice choice(viewers, false, port, nullptr);
    NtfsViewContext view{ctx, {}, choice, nullptr};
    EXPECT_EQ(ViewFile(view, {}), NtfsViewOutcome::Refused);
    EXPECT_EQ(ViewFile(view, {img.entry("small.txt"), img.entry("large.bin")}), NtfsViewOutcome::Refused);
    EXPECT_EQ(ViewFile(view, {img.entry("docs")}), NtfsViewOutcome::Refused);
    EXPECT_EQ(ViewFile(view, {img.entry("gone-small.txt")}), NtfsViewOutcome::Refused);
    EXPECT_EQ(port.texts(), (std::vector<std::string>{"No file selected", "More than one file selected",
                                                      "Cannot loaded directories into external viewer",
                                                      "Cannot load deleted files into external viewer"}));

    // Cancel in the view dialog ends it.
    port.answerDialog(viewers::kViewDialog, [](ui::DialogData&) { return false; });
    EXPECT_EQ(ViewFile(view, {img.entry("large.bin")}), NtfsViewOutcome::Cancelled);

    // A program of the viewer list gets a private copy of the file (the drive has no mount point):
    // the bytes The Sleuth Kit reads, in a file only this user may read.
    const std::string dir = scratch("view");
    const std::string script = dir + "/my viewer";
    std::ofstream(script) << "#!/bin/sh\ncp \"$1\" '" << dir << "/seen'\nstat -c %a \"$1\" > '" << dir
                          << "/mode'\ntouch '" << dir << "/done'\n";
    ::chmod(script.c_str(), 0755);
    viewers.push_back("Mine=" + script);
    std::string shownPath;
    auto chooseTheListEntry = [&] {
        port.answerDialog(viewers::kViewDialog, [&](ui::DialogData& data) {
            auto& v = static_cast<viewers::ViewDialogData&>(data);
            shownPath = v.filePath;
            v.choice->choose(1);
            return true;
        });
    };
    chooseTheListEntry();
    const std::int32_t large = img.entry("large.bin");
    EXPECT_EQ(ViewFile(view, {large}), NtfsViewOutcome::Started);
    EXPECT_EQ(shownPath, "C:\\large.bin");
    for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string want = icat(fixture("ntfs-main.img"), std::to_string(img.model->FileInfoList()[std::size_t(large)].Record));
    ASSERT_GT(want.size(), 8192u);
    EXPECT_TRUE(readText(dir + "/seen") == want);
    EXPECT_EQ(readText(dir + "/mode"), "600\n");
    platform::RemovePrivateTempFolder();

    // Through the mount point: the file's path below it, no copy.
    const std::string mnt = dir + "/mnt";
    std::filesystem::create_directories(mnt);
    writeText(mnt + "/large.bin", "as mounted");
    NtfsViewContext mounted{ctx, mnt, choice, nullptr};
    std::filesystem::remove(dir + "/done");
    chooseTheListEntry();
    EXPECT_EQ(ViewFile(mounted, {large}), NtfsViewOutcome::Started);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readText(dir + "/seen"), "as mounted");

    // A program that cannot start.
    viewers.back() = "Broken=" + dir + "/missing";
    chooseTheListEntry();
    EXPECT_EQ(ViewFile(view, {large}), NtfsViewOutcome::Failed);
    EXPECT_EQ(port.texts().back(), "Error loading " + dir + "/missing");
}

}  // namespace
}  // namespace tw::ntfs

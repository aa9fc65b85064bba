// The viewer list, the view dialog's choices and buttons, and the desktop's default application.
#include "shared/viewers/desktop_apps.h"
#include "shared/viewers/viewer_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tw::viewers {
namespace {

using ui::MessageResult;
using ui::ScriptedUiPort;

TEST(ViewerListTest, EntriesAreSortedAndDescriptionsLoseTheirEqualsSign) {
    // Only the description's "=" becomes "-", so EntryDescription and EntryProgram split at the
    // first "=", which is now the separator, and the program keeps its own "=".
    EXPECT_EQ(MakeEntry("a=b", "/usr/bin/x=y"), "a-b=/usr/bin/x=y");
    EXPECT_EQ(EntryDescription("a-b=/usr/bin/x=y"), "a-b");
    EXPECT_EQ(EntryProgram("a-b=/usr/bin/x=y"), "/usr/bin/x=y");
    std::vector<std::string> e = {"zeta=/z", "Alpha=/a", "beta=/b"};
    SortEntries(e);
    EXPECT_EQ(e, (std::vector<std::string>{"Alpha=/a", "beta=/b", "zeta=/z"}));
}

TEST(ViewerListTest, ChoicesPathsAndTheThreeButtonsFatModule) {
    std::vector<std::string> entries = {"Pager=/usr/bin/less"};
    ScriptedUiPort port;
    std::optional<std::string> association;
    // With the internal viewer, indices 0 and 1 are fixed. The lambda reads `association` by
    // reference, so changing it later changes viewerPath's answer.
    ViewerChoice choice(entries, true, port, [&](const std::string&) { return association; });
    EXPECT_EQ(choice.choices(), (std::vector<std::string>{kDefaultAssociation, kInternalViewer, "Pager"}));
    // Without a default program, choice 0 reports kNoApplication.
    EXPECT_EQ(choice.viewerPath("/x.txt"), "<none>");
    association = "/usr/bin/mousepad";
    EXPECT_EQ(choice.viewerPath("/x.txt"), "/usr/bin/mousepad");
    choice.choose(1);
    EXPECT_EQ(choice.viewerPath("/x.txt"), "<internal>");
    choice.choose(2);
    EXPECT_EQ(choice.viewerPath("/x.txt"), "/usr/bin/less");

    // "+": program, then description; "=" in it becomes "-"; the list is sorted; choice back to 0.
    port.answerOpenFile("/opt/hex/hexview", "Select Program File").answerInput("a=b", "Program description:");
    // add asks for the program first and the description second, so the answers are scripted in
    // that order.
    EXPECT_TRUE(choice.add());
    // "a=b" becomes "a-b", and the case-free sort puts it before "Pager".
    EXPECT_EQ(entries, (std::vector<std::string>{"a-b=/opt/hex/hexview", "Pager=/usr/bin/less"}));
    EXPECT_EQ(choice.chosen(), 0);
    EXPECT_EQ(port.lastFileChoice().filter, "Program files (*.exe)|*.exe|All files (*.*)|*.*");
    // Cancelled open dialog or input box change nothing.
    port.answerOpenFile(std::nullopt);
    // A missing answer at either step returns false before the list is touched.
    EXPECT_FALSE(choice.add());
    port.answerOpenFile("/bin/true").answerInput(std::nullopt);
    EXPECT_FALSE(choice.add());
    EXPECT_EQ(entries.size(), 2u);

    // "-" and "?" on the fixed choices, on no choice, and on an entry.
    choice.choose(0);
    // Choices 0 and 1 and the negative index are each refused by entryFor, for "-" and for "?"
    // alike.
    EXPECT_FALSE(choice.remove());
    EXPECT_FALSE(choice.edit());
    choice.choose(1);
    EXPECT_FALSE(choice.remove());
    EXPECT_FALSE(choice.edit());
    choice.choose(-1);
    EXPECT_FALSE(choice.remove());
    EXPECT_FALSE(choice.edit());
    // The last six texts are entryFor's messages for choices 0, 1 and -1, with "removed" before
    // "edited" each time.
    EXPECT_EQ(port.texts(), (std::vector<std::string>{"", "Program description:", "", "", "Program description:",
                                                      "Default viewer cannot be removed", "Default viewer cannot be edited",
                                                      "Internal viewer cannot be removed", "Internal viewer cannot be edited",
                                                      "No viewer selected in list", "No viewer selected in list"}));
    // The list is now a-b, Pager, so the indices run 0 default, 1 internal, 2 a-b and 3 Pager.
    choice.choose(3);  // "Pager"
    port.answerOpenFile("/usr/bin/more").answerInput("More=pager");
    EXPECT_TRUE(choice.edit());
    // edit replaces the entry in place and then re-sorts, so "More=pager" becomes "More-pager=..."
    // after "a-b".
    EXPECT_EQ(entries, (std::vector<std::string>{"a-b=/opt/hex/hexview", "More-pager=/usr/bin/more"}));
    choice.choose(2);
    // remove goes ahead only when confirm accepts, so the Cancel answer leaves the list unchanged.
    port.answer(MessageResult::Cancel, "Remove a-b from viewer list?");
    EXPECT_FALSE(choice.remove());
    port.answer(MessageResult::Ok, "Remove a-b from viewer list?");
    EXPECT_TRUE(choice.remove());
    EXPECT_EQ(entries, (std::vector<std::string>{"More-pager=/usr/bin/more"}));
    EXPECT_TRUE(port.allAnswered());
}

TEST(ViewerListTest, NtfsModuleHasNoInternalViewer) {
    std::vector<std::string> entries = {"Only=/bin/cat"};
    ScriptedUiPort port;
    // Without the internal viewer, index 1 is already the first entry.
    ViewerChoice choice(entries, false, port, nullptr);
    EXPECT_EQ(choice.choices(), (std::vector<std::string>{kDefaultAssociation, "Only"}));
    choice.choose(1);
    EXPECT_EQ(choice.viewerPath("/f"), "/bin/cat");
    port.answer(MessageResult::Ok);
    EXPECT_TRUE(choice.remove());
    EXPECT_EQ(choice.choices(), std::vector<std::string>{kDefaultAssociation});
}

TEST(DesktopAppsTest, ExecLinesGiveTheFileAsOneArgument) {
    const std::string f = "/m/my file \"1\".txt";
    struct Case {
        std::string exec;
        std::vector<std::string> args;
    };
    // The cases cover the one-word file, a quoted program path with dropped %i %c, an escaped $
    // inside quotes, %% with a dropped %k, and an unclosed quote and an empty value that both give
    // nothing.
    const Case cases[] = {
        {"viewer %f", {"viewer", f}},
        {"viewer --new-window %U", {"viewer", "--new-window", f}},
        {"viewer", {"viewer", f}},
        {"\"/opt/my viewer/bin\" --file=%f %i %c", {"/opt/my viewer/bin", "--file=" + f}},
        {"sh -c \"echo \\$HOME\" %f", {"sh", "-c", "echo $HOME", f}},
        {"viewer 100%% %k", {"viewer", "100%", f}},
        {"\"unclosed %f", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExecArguments(c.exec, f), c.args) << c.exec;
}

// XDG_CURRENT_DESKTOP is still read from the environment, but the desktop-specific lists it names
// do not exist under the temporary tree, so only its mimeapps.list counts.
TEST(DesktopAppsTest, DefaultApplicationFromMimeappsListsAndTheCache) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/tw-xdg-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    XdgDirs dirs;
    dirs.config = {root + "/config"};
    dirs.data = {root + "/data"};
    fs::create_directories(root + "/config");
    fs::create_directories(root + "/data/applications/org");
    const std::string script = root + "/show";
    // Usable needs the program to be found, so the script exists and is executable.
    std::ofstream(script) << "#!/bin/sh\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(root + "/data/applications/shower.desktop") << "[Desktop Entry]\nName=Shower\nExec=" << script << " --view %f\n";
    std::ofstream(root + "/data/applications/hidden.desktop") << "[Desktop Entry]\nHidden=true\nExec=" << script << "\n";
    std::ofstream(root + "/data/applications/org/nested.desktop") << "[Desktop Entry]\nExec=" << script << " %U\n";
    std::ofstream(root + "/data/applications/broken.desktop") << "[Desktop Entry]\nExec=/no/such/program %f\n";
    // text/plain lists a missing, a hidden and a broken id before shower.desktop, so the lookup
    // has to skip all three.
    std::ofstream(root + "/config/mimeapps.list")
        << "[Added Associations]\ntext/x-log=shower.desktop;\n"
           "[Default Applications]\ntext/plain=missing.desktop;hidden.desktop;broken.desktop;shower.desktop;\n";
    std::ofstream(root + "/data/applications/mimeinfo.cache") << "[MIME Cache]\nimage/png=org-nested.desktop;\n";

    auto app = DefaultApplication({"text/plain"}, dirs);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->desktopFile, root + "/data/applications/shower.desktop");
    EXPECT_EQ(app->program, script);
    EXPECT_EQ(ExecArguments(app->exec, "/f"), (std::vector<std::string>{script, "--view", "/f"}));
    // text/x-log appears only under "Added Associations".
    ASSERT_TRUE(DefaultApplication({"text/x-log"}, dirs));
    // image/png is listed only in the cache; its id "org-nested.desktop" is found as
    // org/nested.desktop.
    app = DefaultApplication({"image/png"}, dirs);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->desktopFile, root + "/data/applications/org/nested.desktop");
    // A type without an application falls back to the types it is a kind of.
    EXPECT_FALSE(DefaultApplication({"application/x-nothing"}, dirs));
    EXPECT_TRUE(DefaultApplication({"text/x-csrc", "text/plain"}, dirs));
    fs::remove_all(root);
}

}  // namespace
}  // namespace tw::viewers

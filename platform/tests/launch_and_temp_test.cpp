// Starting viewer programs without a shell, private temporary files, and files below a mount point.
#include "platform/mount_files.h"
#include "platform/private_temp.h"
#include "platform/process_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Makes a fresh directory under /tmp with mkdtemp and removes it, with everything in it, when the
// test ends.
struct Scratch {
    Scratch() {
        char tmpl[] = "/tmp/tw-launch-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Scratch() { fs::remove_all(path); }
    std::string path;
};

// Polls for the ".done" marker up to 500 times at 10 ms, about 5 seconds, then returns the whole
// file. If the marker never appears, it returns whatever the file holds, possibly nothing.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500 && !fs::exists(path + ".done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProcessLaunchTest, ArgumentsArriveAsGivenAndNoDescriptorIsInherited) {
    Scratch dir;
    const std::string script = dir.path + "/viewer.sh";
    const std::string out = dir.path + "/args";
    {
        std::ofstream s(script);
        // The script writes each argument on its own line in brackets, appends the list of its own
        // open descriptors from /proc, and only then creates the ".done" marker, so the output is
        // complete once the marker exists.
        s << "#!/bin/sh\n"
             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out << "'\n"
             "ls /proc/$$/fd >> '" << out << "'\n"
             "touch '" << out << ".done'\n";
    }
    ::chmod(script.c_str(), 0755);
    // A descriptor that is not close-on-exec must still not reach the viewer.
    const int leaky = ::open(script.c_str(), O_RDONLY);
    // Opened without O_CLOEXEC; descriptors 0 to 2 are already taken, so this one gets 3 or
    // higher.
    ASSERT_GE(leaky, 3);
    // Spaces, a semicolon, command substitution, backticks and both quote marks: if a shell parsed
    // this argument, the touch would create "pwned".
    const std::string tricky = dir.path + "/a file; $(touch " + dir.path + "/pwned) `x` 'q\".txt";
    std::string error;
    ASSERT_TRUE(StartDetached({script, tricky}, &error)) << error;
    const std::string got = WaitForFile(out);
    ::close(leaky);
    // The first line must be exactly the bracketed argument, neither split nor changed.
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), "[" + tricky + "]\n");
    EXPECT_FALSE(fs::exists(dir.path + "/pwned"));
    // Only the standard descriptors (and the one ls itself opens to list them).
    EXPECT_EQ(got.find(std::to_string(leaky) + "\n", got.find('\n')), std::string::npos) << got;

    // A program that does not exist must fail to start and fill error.
    EXPECT_FALSE(StartDetached({dir.path + "/missing-program", "x"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(FindProgram("missing-program-xyz").empty());
    // sh is found by name, and an unknown name gives an empty result.
    EXPECT_FALSE(FindProgram("sh").empty());
    // A file that is not executable cannot be started.
    std::ofstream(dir.path + "/plain") << "x";
    EXPECT_FALSE(StartDetached({dir.path + "/plain"}, &error));
}

TEST(PrivateTempTest, FilesOnlyTheUserCanReadRemovedAtTheEnd) {
    std::string path, error;
    // A name with a space and parentheses is accepted as given.
    const int fd = CreatePrivateTempFile("report (1).txt", &path, &error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masked to the permission bits: only the owner may read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string folder = PrivateTempFolder(&error);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An rfind at position 0 checks that the file's path begins with the folder.
    EXPECT_EQ(path.rfind(folder, 0), 0u);
    // The same name again gets a folder of its own.
    std::string second;
    const int fd2 = CreatePrivateTempFile("report (1).txt", &second, &error);
    ASSERT_GE(fd2, 0) << error;
    ::close(fd2);
    EXPECT_NE(second, path);
    // The empty name, ".", ".." and any name with a slash are refused with a negative result.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_LT(CreatePrivateTempFile(bad, &path, &error), 0) << bad;
    RemovePrivateTempFolder();
    // RemovePrivateTempFolder deletes the folder together with the files made in it.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(MountFilesTest, VolumePathsStayBelowTheMountPoint) {
    Scratch dir;
    fs::create_directories(dir.path + "/mnt/DOCS");
    std::ofstream(dir.path + "/mnt/DOCS/A b.TXT") << "hello";
    std::ofstream(dir.path + "/secret") << "outside";
    // LINK points back at the scratch root, so "C:\\LINK\\secret" would name the file outside the
    // mount point.
    fs::create_directory_symlink(dir.path, dir.path + "/mnt/LINK");
    // S.TXT is a symlink to the secret file outside the mount point.
    fs::create_symlink(dir.path + "/secret", dir.path + "/mnt/DOCS/S.TXT");
    const std::string mnt = dir.path + "/mnt";

    // A trailing slash on the mount point is not doubled, and the backslashes below the drive
    // become slashes.
    EXPECT_EQ(PathBelowMountPoint(mnt + "/", "C:\\DOCS\\A b.TXT"), mnt + "/DOCS/A b.TXT");
    struct Case {
        const char* path;
        bool opens;
    };
    // Only the plain file opens. The directory, any ".." step, a path through either symlink, a
    // slash inside a name, an empty component and the bare root are all refused.
    const Case cases[] = {
        {"C:\\DOCS\\A b.TXT", true}, {"C:\\DOCS", false},         {"C:\\..\\secret", false},
        {"C:\\DOCS\\..\\..\\secret", false}, {"C:\\LINK\\secret", false}, {"C:\\DOCS\\S.TXT", false},
        {"C:\\DOCS\\a/b", false},    {"C:\\DOCS\\\\A b.TXT", false}, {"C:\\", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const int fd = OpenBelowMountPoint(mnt, c.path, &error);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) {
            char buf[8] = {};
            // The file holds "hello", which is 5 bytes.
            EXPECT_EQ(::read(fd, buf, sizeof buf), 5);
            ::close(fd);
        } else {
            EXPECT_FALSE(error.empty()) << c.path;
        }
    }
    EXPECT_TRUE(PathBelowMountPoint(mnt, "C:\\..\\secret").empty());
    // An empty mount point gives no path at all.
    EXPECT_TRUE(PathBelowMountPoint("", "C:\\DOCS\\A b.TXT").empty());
}

}  // namespace
}  // namespace tw::platform

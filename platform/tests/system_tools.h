// Running the real tools that tests need (losetup, mkfs.fat, fusefat, ntfs-3g, ...).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/fsuid.h>
#include <unistd.h>

namespace tw::platform::test {

struct RunResult {
    int status = -1;
    std::string out;  // standard output and standard error
    std::string firstLine() const { return out.substr(0, out.find('\n')); }
};

// Runs a shell command line of the test's own making (never text from a volume).
inline RunResult RunCommand(const std::string& command) {
    RunResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Fails the test, naming the tool and its package, when `tool` is not on the PATH.
inline void RequireTool(const std::string& tool) {
    if (RunCommand("command -v " + tool).status != 0)
        FAIL() << tool << " is missing: install it (scripts/setup.sh lists the packages the tests need)";
}

// File access as the user "nobody" while it lives, for this thread only: root's rights to any
// file are gone, so a device node of mode 0600 refuses to open as it does for a user outside its
// group (a real refusal of the kernel's, while the test itself runs as root).
class AsNobody {
public:
    AsNobody() {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    ~AsNobody() {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
};

// A private folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& root() const { return path_; }

private:
    std::string path_;
};

}  // namespace tw::platform::test

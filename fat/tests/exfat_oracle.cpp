/*
 * Runs shell commands and the project's command line so an image's file contents can be compared
 * with The Sleuth Kit. shellOutput collects a command's standard output, icatDigest hashes icat's
 * bytes through md5sum, and ourDigests parses the JSON lines of --list into a map keyed by full
 * name.
 */
#include "exfat_oracle.h"

#include "cli_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

namespace tw::fat::test {

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string text;
    // When popen fails the result is empty text, the same as no output.
    if (!p) return text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) text.append(buf, n);
    return text;
}

void requireTool(const char* tool) {
    // The fatal assertion returns only from this helper; the calling test records the failure but
    // goes on unless it checks for it.
    ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
        << tool << " (sleuthkit) is required for this test";
}

std::map<std::string, std::string> ourDigests(const std::string& image) {
    CliResult r = RunCli({"--list", image, "--format", "json", "--hash", "md5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    // The path group accepts backslash escapes; each doubled backslash is then turned into one, so
    // C:\\docs in the JSON becomes C:\docs.
    static const std::regex line(R"re(\{"path": "((?:[^"\\]|\\.)*)", .*"md5": "([0-9a-f]{32})")re");
    std::istringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        std::string path = std::regex_replace(m[1].str(), std::regex(R"(\\\\)"), "\\");
        out[path] = m[2];
    }
    return out;
}

std::string icatDigest(const std::string& image, const std::string& inode) {
    // substr(0, 32) drops the newline left after cut.
    return shellOutput("icat '" + image + "' " + inode + " | md5sum | cut -c1-32").substr(0, 32);
}

}  // namespace tw::fat::test

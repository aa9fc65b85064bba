// What The Sleuth Kit and our command line say of an exFAT image, for comparing the two.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw::fat::test {

std::vector<std::uint8_t> readBytes(const std::string& path);
// Standard output of a shell command.
std::string shellOutput(const std::string& command);
// Fails the current test with a clear message when the tool cannot be run.
void requireTool(const char* tool);
// Our digests by full name ("C:\docs\a.txt") from --list --format json --hash md5.
std::map<std::string, std::string> ourDigests(const std::string& image);
// The MD5 of what icat gives for an inode.
std::string icatDigest(const std::string& image, const std::string& inode);

}  // namespace tw::fat::test

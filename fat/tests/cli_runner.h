// Runs the real tarnwick-fat binary and captures what it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::fat::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `environment` ("env -u DISPLAY" and the like) goes in front of the program.
CliResult RunCli(const std::vector<std::string>& args, const std::string& environment = "");

// Splits export text into records of fields (quotes removed, doubled quotes undone); lines end in CR LF.
std::vector<std::vector<std::string>> ParseExport(const std::string& text);

// A file under the test's scratch folder in the build tree.
std::string ScratchPath(const std::string& name);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tw::fat::test

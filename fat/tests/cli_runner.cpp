/*
 * Runs the tarnwick-fat binary through the shell with standard output and standard error sent to
 * scratch files, then reads both back and deletes them. The other helpers quote arguments for the
 * shell, make the scratch folder next to the test fixtures, write test images, and split the
 * quoted, CR LF ended export text into rows of fields.
 */
#include "cli_runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::fat::test {
namespace {

// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so it's becomes
// 'it'\''s'.
std::string quoteForShell(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::string ScratchPath(const std::string& name) {
    // create_directories does nothing when the folder already exists, so every call can make sure
    // of it.
    auto dir = std::filesystem::path(TW_FAT_FIXTURES).parent_path() / "fat-scratch";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& environment) {
    static int serial = 0;
    // The process id and the call serial keep the output files of each call apart, both within one
    // run and across concurrent runs.
    const std::string base = ScratchPath("cli-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // The environment prefix is left unquoted so it can carry several words, such as env -u
    // DISPLAY.
    std::string cmd = environment + (environment.empty() ? "" : " ") + quoteForShell(TW_FAT_CLI);
    for (const auto& a : args) cmd += " " + quoteForShell(a);
    cmd += " >" + quoteForShell(base + ".out") + " 2>" + quoteForShell(base + ".err");
    CliResult r;
    int status = std::system(cmd.c_str());
    // -1 when system itself fails or the child did not exit normally, for example when a signal
    // killed it.
    r.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readAll(base + ".out");
    r.err = readAll(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return r;
}

// Every field must open with a quote. Inside it, a doubled quote stands for one quote, and after
// the closing quote a comma continues the row, otherwise CR LF must follow. For example "a""b",""
// followed by CR LF gives one row {a"b, empty}. Empty text gives no rows, and any other shape
// throws.
std::vector<std::vector<std::string>> ParseExport(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            // After a trailing comma i can equal size; std::string's operator[] then yields the
            // terminating null, which is not a quote, so the line throws.
            if (text[i] != '"') throw std::runtime_error("field without quote at " + std::to_string(i));
            std::string field;
            for (++i;; ++i) {
                if (i >= text.size()) throw std::runtime_error("unterminated field");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
            row.push_back(field);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // compare at i == size compares an empty string, so a last line without CR LF throws
            // too.
            if (text.compare(i, 2, "\r\n") != 0) throw std::runtime_error("line without CR LF");
            i += 2;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tw::fat::test

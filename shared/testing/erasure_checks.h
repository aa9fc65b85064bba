// Checks of erasure records and certificates shared by the writing-command tests of both modules:
// the record read back with Python's JSON parser (not with the program's own code), compared with
// what the command printed; the certificate's PDF read with poppler's tools. A missing tool fails
// the test with the package to install.
#pragma once

#include "shared/testing/pdf_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tw::testing {

struct ReadRecord {
    bool read = false;
    std::map<std::string, std::string> fields;  // "exit_status", "method", "volume.path", ...
    std::vector<std::pair<std::string, std::string>> items;  // outcome, message
    std::vector<std::string> notes, summary, errors, questions;
    std::map<std::string, long long> counts;
    std::string field(const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string("<absent>") : it->second;
    }
};

// The record at `path` as Python's json module reads it, one "kind<TAB>value" line per fact.
inline ReadRecord ReadErasureRecord(const std::string& path) {
    static const char* kScript = R"(
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
def out(kind, value): print(kind + "\t" + str(value).replace("\n", " "))
for k in ("record", "program", "version", "command", "method", "passes", "verify_requested", "verification",
          "bytes_written", "started", "ended", "exit_status", "result"):
    out("field", k + "=" + str(r[k]))
for k in ("path", "kind", "size", "offset", "file_system", "serial", "label", "drive"):
    out("field", "volume." + k + "=" + str(r["volume"][k]))
for k, v in r["operator"].items(): out("field", "operator." + k + "=" + v)
for i in r["items"]: out("item", i["outcome"] + "\t" + i["message"])
for k in ("notes", "summary", "errors", "questions"):
    for line in r[k]: out(k, line)
for k, v in r["counts"].items(): out("count", k + "=" + str(v))
)";
    ReadRecord rec;
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "python3 is missing (install python3)";
        return rec;
    }
    std::string script = kScript, quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string text;
    if (FILE* p = ::popen(("python3 -c " + quoted + " '" + path + "' 2>&1").c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        rec.read = ::pclose(p) == 0;
    }
    if (!rec.read) {
        ADD_FAILURE() << "the record " << path << " does not read as JSON: " << text;
        return rec;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab), value = line.substr(tab + 1);
        if (kind == "field" || kind == "count") {
            const std::size_t eq = value.find('=');
            if (kind == "field") rec.fields[value.substr(0, eq)] = value.substr(eq + 1);
            else rec.counts[value.substr(0, eq)] = std::stoll(value.substr(eq + 1));
        } else if (kind == "item") {
            const std::size_t t = value.find('\t');
            rec.items.emplace_back(value.substr(0, t), value.substr(t + 1));
        } else {
            (kind == "notes" ? rec.notes : kind == "summary" ? rec.summary : kind == "errors" ? rec.errors : rec.questions)
                .push_back(value);
        }
    }
    return rec;
}

// The record says what the command printed: its item lines in order, its notes and its summary
// lines are the printed lines, the counts add up to the items, and the exit status is the one
// the program ended with.
inline void ExpectRecordMatchesOutput(const ReadRecord& rec, const std::string& printed, int status) {
    EXPECT_EQ(rec.field("record"), "erasure");
    EXPECT_EQ(rec.field("exit_status"), std::to_string(status));
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<std::string> expected;
    for (const auto& item : rec.items) expected.push_back(item.second);
    std::vector<std::string> shown;  // the printed lines that are neither notes nor summary
    for (const std::string& l : lines) {
        const bool note = std::find(rec.notes.begin(), rec.notes.end(), l) != rec.notes.end();
        const bool summary = std::find(rec.summary.begin(), rec.summary.end(), l) != rec.summary.end();
        if (!note && !summary) shown.push_back(l);
    }
    EXPECT_EQ(shown, expected) << printed;
    ASSERT_LE(rec.summary.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(rec.summary.size()), lines.end()), rec.summary);
    long long counted = 0;
    for (const auto& [name, n] : rec.counts) {
        long long have = 0;
        for (const auto& item : rec.items) have += item.first == name;
        EXPECT_EQ(n, have) << name;
        counted += n;
    }
    EXPECT_EQ(counted, static_cast<long long>(rec.items.size()));
    for (const char* blank : {"operator.name", "operator.signature", "operator.date"}) EXPECT_EQ(rec.field(blank), "") << blank;
}

// The certificate is one page and names each of `fields`.
inline std::string ExpectOnePageCertificate(const std::string& pdf, const std::vector<std::string>& fields) {
    const std::string quoted = "'" + pdf + "'";
    EXPECT_NE(Poppler("pdfinfo", quoted).find("Pages:           1\n"), std::string::npos) << Poppler("pdfinfo", quoted);
    const std::string text = SqueezeBlanks(Poppler("pdftotext", "-layout " + quoted + " -"));
    for (const std::string& f : fields) EXPECT_NE(text.find(f), std::string::npos) << f << " is not on\n" << text;
    return text;
}

}  // namespace tw::testing

// A saved recovery report read back with Python's XML and JSON parsers, as an examiner's own tools
// would read it, shared by the window tests of both modules. A missing python3 fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace tw::testing {

// For each file of the report (DFXML for .xml, else JSON): its source path mapped to
// "STATUS BYTES DIGESTS", DIGESTS being "same" when the report's MD5 and SHA-256 equal those of the
// file it names as written (hashlib over that file), "none" when it gives no digests, else "differs".
// A source path that appears more than once maps to "repeated".
inline std::map<std::string, std::string> ReportedFiles(const std::string& reportPath) {
    static const char* kReader = R"PY(
import hashlib, json, sys, xml.etree.ElementTree as ET
D = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
TW = "{https://tarnwick.org/dfxml/recovery}"
path = sys.argv[1]
files = []
if path.endswith(".xml"):
    for fo in ET.parse(path).getroot().iter(D + "fileobject"):
        h = {e.get("type"): e.text for e in fo.findall(D + "hashdigest")}
        files.append((fo.findtext(D + "filename"), fo.findtext(TW + "status"), fo.findtext(TW + "recovered_bytes"),
                      fo.findtext(TW + "output_path"), h.get("md5"), h.get("sha256")))
else:
    for f in json.load(open(path))["files"]:
        files.append((f["source_path"], f["status"], str(f["recovered_bytes"]), f.get("output_path"),
                      f.get("md5"), f.get("sha256")))
for name, status, size, out, md5, sha in files:
    if md5 is None:
        digests = "none"
    else:
        data = open(out, "rb").read()
        digests = "same" if (hashlib.md5(data).hexdigest(), hashlib.sha256(data).hexdigest()) == (md5, sha) else "differs"
    print(name + "\t" + status + " " + size + " " + digests)
)PY";
    std::map<std::string, std::string> files;
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "python3 is missing: the report cannot be read back";
        return files;
    }
    const std::string script = ::testing::TempDir() + "/read-recovery-report.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs(kReader, f);
        std::fclose(f);
    }
    std::string out;
    int rc = -1;
    if (FILE* p = ::popen(("python3 '" + script + "' '" + reportPath + "'").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        rc = ::pclose(p);
    }
    EXPECT_EQ(rc, 0) << "the report " << reportPath << " did not read back";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab);
        files[name] = files.count(name) ? "repeated" : line.substr(tab + 1);
    }
    return files;
}

}  // namespace tw::testing

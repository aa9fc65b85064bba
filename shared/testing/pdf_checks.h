// Checks of printed PDFs with poppler's tools (pdfinfo, pdftotext), shared by the print tests of
// both modules. A missing tool fails the test with the package to install.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace tw::testing {

// The output of `tool args`, or a failure when the tool is missing.
inline std::string Poppler(const std::string& tool, const std::string& args) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << tool << " is missing (install poppler-utils)";
        return {};
    }
    std::string out;
    if (FILE* p = ::popen((tool + " " + args).c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Blanks as the PDF reader spaces them: each run of them becomes one.
inline std::string SqueezeBlanks(const std::string& t) {
    std::string r;
    for (char c : t)
        if (c != ' ' || r.empty() || r.back() != ' ') r += c;
    return r;
}

// Every word of the PDF (a single-quoted path) lies inside margins of `inches` on the left, the
// right and the bottom of its page: no line runs off the paper or into the bottom margin.
inline void ExpectWordsInsideMargins(const std::string& quotedPdf, double inches = 0.75) {
    std::istringstream words(Poppler("pdftotext", "-bbox " + quotedPdf + " -"));
    const double margin = inches * 72;
    double width = 0, height = 0;
    int checked = 0;
    for (std::string l; std::getline(words, l);) {
        auto number = [&l](const std::string& key) {
            const std::size_t at = l.find(key + "=\"");
            return at == std::string::npos ? -1.0 : std::stod(l.substr(at + key.size() + 2));
        };
        if (l.find("<page ") != std::string::npos) {
            width = number("width");
            height = number("height");
        } else if (l.find("<word ") != std::string::npos) {
            EXPECT_GE(number("xMin"), margin - 0.5) << l;
            EXPECT_LE(number("xMax"), width - margin) << l;
            EXPECT_LE(number("yMax"), height - margin + 0.5) << l;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace tw::testing

// Paths of a volume's files as users type them on the command line ("C:\DOCS\A.TXT", "\DOCS\A.TXT"
// or "/DOCS/A.TXT"), brought to one form for comparison with the listed paths.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace tw::output {

// The drive letter dropped, slashes made backslashes, a leading backslash added; with `foldCase`
// ASCII letters lower-cased.
inline std::string NormaliseVolumePath(std::string p, bool foldCase) {
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
    if (p.empty() || p[0] != '\\') p.insert(p.begin(), '\\');
    if (foldCase)
        std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return p;
}

}  // namespace tw::output

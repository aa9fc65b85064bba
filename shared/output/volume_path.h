// Paths of a volume's files as users type them on the command line ("C:\DOCS\A.TXT", "\DOCS\A.TXT"
// or "/DOCS/A.TXT"), brought to one form for comparison with the listed paths.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace tw::output {

// The drive letter dropped, slashes made backslashes, a leading backslash added and ASCII letters
// lower-cased: every command compares the paths it is given so, as Windows compares names without
// regard to case. (A folder of the POSIX namespace may hold two names that differ only in case; a
// path then names both, as it would on Windows.)
inline std::string NormaliseVolumePath(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
    if (p.empty() || p[0] != '\\') p.insert(p.begin(), '\\');
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return p;
}

}  // namespace tw::output

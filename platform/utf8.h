// UTF-8 output for the names both engines decode (UTF-16 file names, code page 437 short names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::platform {

inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Appends `count` UTF-16 code units, read by `unitAt(i)`, as UTF-8. Surrogate pairs join; a lone
// surrogate (names on disk are not checked by the file system) becomes U+FFFD so that the result
// is always valid UTF-8. With `stopAtZero`, a unit 0 ends the text.
template <class UnitAt>
void AppendUtf16AsUtf8(std::size_t count, UnitAt unitAt, std::string& out, bool stopAtZero) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t u = unitAt(i);
        if (u == 0 && stopAtZero) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char32_t lo = unitAt(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        AppendUtf8(out, u);
    }
}

}  // namespace tw::platform

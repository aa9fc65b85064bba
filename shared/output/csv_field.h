// One field of the comma-delimited text the programs export and list: in double quotes, a quote
// inside doubled. Header-only, so that the engines (which link no output library) write the same.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace tw::output {

inline void AppendCsvField(std::string& line, std::string_view text) {
    line.push_back('"');
    // Whole stretches between quotes at a time: a deep path is long and rarely holds one.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t quote = text.find('"', at);
        const std::size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
        line.append(text.data() + at, end - at);
        if (quote != std::string_view::npos) line.push_back('"');
        at = end;
    }
    line.push_back('"');
}

// An integer's decimal digits appended without a string of their own: list writers call this once
// per number of every line.
template <typename Int>
void AppendDecimal(std::string& line, Int v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    line.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace tw::output

/*
 * Converts between signed decimal text and hexadecimal text through one 64-bit value, answering
 * "error" for any text that does not parse completely.
 */
#include "shared/ui/hex_convert.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace tw::ui {

std::string DecimalToHexText(std::string_view decimal) {
    std::int64_t v = 0;
    const char* first = decimal.data();
    const char* last = first + decimal.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (first == last || ec != std::errc() || ptr != last) return "error";
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(static_cast<std::uint64_t>(v)));
    std::string hex = buf;
    // Strip leading zeros but keep at least two digits: 255 gives 00000000000000FF, then FF; 0
    // gives 00.
    size_t zeros = 0;
    while (zeros < hex.size() - 2 && hex[zeros] == '0') ++zeros;
    hex.erase(0, zeros);
    if (hex.size() % 2) hex.insert(hex.begin(), '0');
    return hex;
}

std::string HexToDecimalText(std::string_view hex) {
    std::uint64_t v = 0;
    const char* first = hex.data();
    const char* last = first + hex.size();
    auto [ptr, ec] = std::from_chars(first, last, v, 16);
    if (first == last || ec != std::errc() || ptr != last) return "error";
    // Sixteen digits can exceed the signed range, so the bits are reinterpreted: FFFFFFFFFFFFFFFF
    // prints -1.
    return std::to_string(static_cast<std::int64_t>(v));
}

}  // namespace tw::ui

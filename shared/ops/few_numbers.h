// A list of numbers kept short for a report line: "12, 13, 40 and 3 more".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::ops {

inline std::string FewNumbers(const std::vector<std::int64_t>& numbers, std::size_t shown = 8) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < shown; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > shown) text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

}  // namespace tw::ops

// The conversions of the hex converter, apart from its window.
#pragma once

#include <string>
#include <string_view>

namespace tw::ui {

// Signed 64-bit decimal to upper-case hexadecimal: negative numbers in two's complement, leading
// zeros dropped, padded to an even number of digits ("FF", "01", "00"). "error" when not a number.
std::string DecimalToHexText(std::string_view decimal);
// Hexadecimal (up to 16 digits) to signed decimal. "error" when not a number.
std::string HexToDecimalText(std::string_view hex);

}  // namespace tw::ui

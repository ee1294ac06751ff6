#pragma once
// The value of a hexadecimal digit of a lane line: every character of
// every line passes through here, so a table, not tests.

#include <array>
#include <cstdint>

namespace lanes {

inline constexpr std::array<std::int8_t, 256> HEX_DIGIT_VALUES = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<std::int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::int8_t>(10 + digit);
    values['a' + digit] = static_cast<std::int8_t>(10 + digit);
  }
  return values;
}();

// 0 to 15, or -1 for a character that is no hex digit.
inline int HexDigitValue(char c) { return HEX_DIGIT_VALUES[static_cast<unsigned char>(c)]; }

}  // namespace lanes

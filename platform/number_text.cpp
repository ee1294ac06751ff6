/*
 * Both parsers rely on from_chars, which skips no white space and takes no leading plus, and
 * accept a text only if parsing stops at its very end.
 */
#include "platform/number_text.h"

#include <charconv>

namespace platform {

std::optional<std::int64_t> DecimalNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  // 9223372036854775808 is consumed to its end although it overflows, so only the error code
  // rejects it.
  if (text.empty() || read.ptr != end || read.ec != std::errc{}) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> HexByte(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  if (text.size() != 2 || std::from_chars(text.data(), end, value, 16).ptr != end)
    return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace platform

/*
 * Scans decimal numbers from a caller-held position that only moves forward, so each call
 * continues where the last one stopped.
 */
#include "frontend/text_scan.h"

#include <algorithm>
#include <climits>

namespace frontend {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

NumberScan ScanDecimal(std::string_view text, std::size_t& position, int& value) {
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-'))
    negative = text[position++] == '-';
  // Both failures leave value untouched, though position has moved past white space and sign.
  if (position >= text.size()) return NumberScan::EndOfText;
  if (!IsDigit(text[position])) return NumberScan::NoNumber;
  long long magnitude = 0;
  // Digits beyond the int range are consumed but no longer added, so magnitude cannot overflow:
  // 99999999999 stops at 9999999999 and clamps to INT_MAX.
  for (; position < text.size() && IsDigit(text[position]); ++position)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text[position] - '0');
  value =
      static_cast<int>(std::clamp<long long>(negative ? -magnitude : magnitude, INT_MIN, INT_MAX));
  return NumberScan::Read;
}

}  // namespace frontend

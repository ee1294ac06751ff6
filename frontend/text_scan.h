#pragma once
// Reading text by the C library's rules of the "C" locale (what scanf and
// atoi do), whatever locale the process runs in.

#include <cstddef>
#include <string_view>

namespace frontend {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhiteSpace(char c);

// A to Z become a to z; every other character stays.
char ToLowerAscii(char c);

enum class NumberScan {
  Read,       // value holds the number
  NoNumber,   // a character other than a digit came where one was needed
  EndOfText,  // the text ended before the first digit
};

// "%d" from position on: white space skipped, an optional sign, decimal
// digits. position ends after what was consumed (a sign without digits
// stays consumed, as in scanf). Values beyond the int range are held at its
// ends.
NumberScan ScanDecimal(std::string_view text, std::size_t& position, int& value);

}  // namespace frontend

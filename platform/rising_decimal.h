#pragma once
// Decimal numbers written fast when each is a little above the one before
// (a transcript's times, a drawing's steps): the digits above the last four
// are kept from the number before, so that most numbers cost two look-ups
// in a table and no division. Any number is written right, some more slowly.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

class RisingDecimal {
 public:
  // The most characters a number takes, "-9223372036854775808".
  static constexpr std::size_t MAX_CHARS = 20;

  // Writes value at out, which has room for MAX_CHARS characters; returns
  // the end of what it wrote.
  char* Write(char* out, std::int64_t value) {
    if (value < 0) return std::to_chars(out, out + MAX_CHARS, value).ptr;
    const auto number = static_cast<std::uint64_t>(value);
    // Below highBase the difference wraps round to far above LOW_SPAN.
    if (number - highBase >= LOW_SPAN || highWidth == 0) {
      const std::uint64_t high = number / LOW_SPAN;
      if (high == 0) return std::to_chars(out, out + MAX_CHARS, number).ptr;
      KeepHighDigits(high);
    }
    // All of the kept digits at once, which the room holds, the part past
    // them written over.
    std::memcpy(out, highDigits.data(), highDigits.size());
    out += highWidth;
    const auto low = static_cast<std::size_t>(number - highBase);
    std::memcpy(out, DIGIT_PAIRS.data() + low / 100 * 2, 2);
    std::memcpy(out + 2, DIGIT_PAIRS.data() + low % 100 * 2, 2);
    return out + LOW_DIGITS;
  }

 private:
  static constexpr std::size_t LOW_DIGITS = 4;
  static constexpr std::uint64_t LOW_SPAN = 10'000;
  static constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t value = 0; value < 100; ++value) {
      pairs[value * 2] = static_cast<char>('0' + value / 10);
      pairs[value * 2 + 1] = static_cast<char>('0' + value % 10);
    }
    return pairs;
  }();

  void KeepHighDigits(std::uint64_t high) {
    highWidth = static_cast<std::size_t>(
        std::to_chars(highDigits.data(), highDigits.data() + highDigits.size(), high).ptr -
        highDigits.data());
    highBase = high * LOW_SPAN;
  }

  // The digits above the last four of the last number that had any.
  std::array<char, MAX_CHARS - LOW_DIGITS> highDigits{};
  std::size_t highWidth = 0;   // 0: none kept yet
  std::uint64_t highBase = 0;  // the kept digits' value times LOW_SPAN
};

}  // namespace platform

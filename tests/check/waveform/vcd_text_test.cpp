// The value changes' text: time lines whose digits are kept from one line
// to the next must read as the steps they stand for, across every carry.

#include "check/waveform/vcd_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Appends changes at rising steps, gathers the pieces handed to the callback in one string, and
// compares it after the flush with text built separately through std::to_string.
TEST(VcdChanges, TimeLinesReadAsTheirStepsAcrossEveryCarry) {
  // Neighbouring steps differ in how far the carry runs: 9 to 10 adds a digit, 19'999 to 20'000
  // changes all five digits but keeps the length, and 10'000 to 10'001 changes only the last.
  const std::vector<std::int64_t> steps{1,
                                        9,
                                        10,
                                        9'999,
                                        10'000,
                                        10'001,
                                        19'999,
                                        20'000,
                                        99'999'999,
                                        100'000'000,
                                        100'000'009,
                                        1'234'567'890'123,
                                        (std::int64_t{1} << 62) - 1,
                                        std::int64_t{1} << 62};
  std::string text;
  check::VcdChanges changes([&](std::string_view piece) { text += piece; });
  std::string expected;
  bool level = false;
  for (const std::int64_t step : steps) {
    changes.Append(step, check::Signal::HostTx, level);
    expected.append("#").append(std::to_string(step)).append("\n");
    expected.append(level ? "1h\n" : "0h\n");
    level = !level;
  }
  // A second change at the step just written gets no time line of its own, so the expected text
  // goes straight on with "1c"; only the end, one step later, starts a new "#" line.
  changes.Append(steps.back(), check::Signal::Cts, true);
  changes.AppendEnd(steps.back() + 1);
  expected.append("1c\n#").append(std::to_string(steps.back() + 1)).append("\n");
  changes.Flush();
  EXPECT_EQ(text, expected);
}

}  // namespace

// The check takes the lanes' lines itself, in blocks: the reader must meet
// exactly the lines it meets through its own TextLaneLines, also where a
// line runs over the limit, holds a NUL byte or ends without a line feed,
// and each line must carry its number in the file.

#include "check/lanes/counted_lane_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "lanes/lane_record_scan.h"
#include "tests/support/scratch_directory.h"

namespace {

using namespace std::string_literals;

const std::string GOOD = "%126008000010040000\n%0E81F800001000\n";
const std::string LONG_LINE = "%126008000010040000" + std::string(80, ' ') + "x\n%0E81F800001000\n";

const std::string AWKWARD_LANES[] = {
    GOOD,
    "%126008000010040000",
    "%126008000010040000\r\n\n%0E81F800001000\r\n",
    "%12600800001004\0"s + "0000\n%0E81F800001000\n",
    "\0\n%0E81F800001000\n"s,
    LONG_LINE,
    "%12600800001004" + std::string(83, ' ') + "00\n",
    "%126008000010040000" + std::string(78, ' ') + "\0yz\n%0E81F800001000\n"s,
};

std::string Describe(const lanes::LaneScan& scan) {
  if (std::holds_alternative<lanes::EndOfLanes>(scan)) return "end";
  if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) return error->message;
  const auto& record = std::get<lanes::LaneRecord>(scan);
  return "record " + std::to_string(record.blockType) + " " + std::to_string(record.loadAddress) +
         " " + std::to_string(record.data.size());
}

void Ignore(const lanes::LaneLine&, std::size_t) {}

TEST(CountedLaneLines, GiveTheReaderTheLinesItsOwnLineTakingGives) {
  for (std::size_t i = 0; i < std::size(AWKWARD_LANES); ++i) {
    const std::string& text = AWKWARD_LANES[i];
    lanes::TextLaneLines a0(text), a1(GOOD), a2(GOOD), a3(GOOD);
    check::CountedLaneLines b0({.text = text}, Ignore), b1({.text = GOOD}, Ignore),
        b2({.text = GOOD}, Ignore), b3({.text = GOOD}, Ignore);
    for (int record = 0; record < 4; ++record) {
      const std::string own = Describe(lanes::ScanLaneRecord({&a0, &a1, &a2, &a3}));
      EXPECT_EQ(Describe(lanes::ScanLaneRecord({&b0, &b1, &b2, &b3})), own)
          << i << " record " << record;
    }
  }
}

// A file read in blocks gives the lines a file read a byte at a time (the
// loaders' FileLaneLines) gives, where a line runs across a block's end too.
TEST(CountedLaneLines, AFileReadInBlocksGivesTheLinesReadByteByByte) {
  std::string text;
  for (std::size_t line = 0; text.size() < 3 * 64 * 1024; ++line) {
    text += "%" + std::string(line % 130, static_cast<char>('0' + line % 10));
    if (line % 17 == 0) text += "\0"s + "z";
    text += line % 5 == 0 ? "\r\n" : "\n";
  }
  text += "%12";  // no line feed at the end
  const ScratchDirectory scratch;
  const auto path = scratch.WriteFile("LANE.X0", text);
  const auto linesOf = [](lanes::LaneLines& lane) {
    std::vector<std::pair<std::string, bool>> lines;
    while (const auto line = lane.NextLine()) lines.emplace_back(line->text, line->cut);
    return lines;
  };
  std::FILE* bytewise = std::fopen(path.string().c_str(), "rb");
  std::FILE* blockwise = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(bytewise, nullptr);
  ASSERT_NE(blockwise, nullptr);
  lanes::FileLaneLines own(bytewise);
  check::CountedLaneLines counted({.file = blockwise, .text = {}}, Ignore);
  const auto expected = linesOf(own);
  EXPECT_EQ(linesOf(counted), expected);
  EXPECT_GT(expected.size(), 2000U);
  std::fclose(bytewise);
  std::fclose(blockwise);
}

TEST(CountedLaneLines, TheRestOfALongLineKeepsItsNumber) {
  std::vector<std::pair<std::size_t, bool>> lines;
  check::CountedLaneLines lane({.text = LONG_LINE},
                               [&](const lanes::LaneLine& line, std::size_t number) {
                                 lines.emplace_back(number, line.cut);
                               });
  while (lane.NextLine()) {
  }
  EXPECT_EQ(lines, (std::vector<std::pair<std::size_t, bool>>{{1, true}, {1, false}, {2, false}}));
}

}  // namespace

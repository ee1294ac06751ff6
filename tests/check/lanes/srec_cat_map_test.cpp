// Lane files written by a third-party tool: srec_cat splits an image of two
// regions into four byte lanes; the check must find exactly those regions
// (and so the gap between them) and the start address, with every checksum right.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "check/lanes/lane_check.h"
#include "tests/support/scratch_directory.h"

namespace {

TEST(SrecCatLanes, GiveTheImagesMap) {
  if (std::system("srec_cat -VERsion >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  ScratchDirectory scratch;
  // Byte addresses 0x8000 (1000 bytes) and 0x20000 (64 bytes): words
  // 0x2000 to 0x20FA and 0x8000 to 0x8010.
  scratch.WriteFile("a.bin", std::string(1000, 'a'));
  scratch.WriteFile("b.bin", std::string(64, 'b'));
  std::array<std::string, 4> texts;
  for (int lane = 0; lane < 4; ++lane) {
    const std::string name = "PROG.X" + std::to_string(lane);
    const std::string command = "cd '" + scratch.Path().string() +
                                "' && srec_cat '(' a.bin -binary -offset 0x8000 b.bin -binary "
                                "-offset 0x20000 ')' -split 4 " +
                                std::to_string(lane) + " 1 -o " + name +
                                " -Tektronix_Extended -execution-start-address 0x2004";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    texts[lane] = scratch.ReadFile(name);
  }

  const check::LaneReport report = check::CheckLanes(
      {"PROG.X0", "PROG.X1", "PROG.X2", "PROG.X3"},
      {{{.text = texts[0]}, {.text = texts[1]}, {.text = texts[2]}, {.text = texts[3]}}}, "PROG");

  EXPECT_EQ(report.errors.listed, std::vector<std::string>{});
  EXPECT_EQ(report.warnings.listed, std::vector<std::string>{});
  ASSERT_EQ(report.ranges.size(), 2u);
  EXPECT_EQ(report.ranges[0].start, 0x2000u);
  EXPECT_EQ(report.ranges[0].end, 0x2000u + 250);
  EXPECT_EQ(report.ranges[1].start, 0x8000u);
  EXPECT_EQ(report.ranges[1].end, 0x8010u);
  EXPECT_EQ(report.startAddress, 0x2004u);
  EXPECT_EQ(report.payloadBytes, 1064u);
  EXPECT_EQ(report.bytesLoaded, 8 * report.dataRecords + 1064 + 4);
}

}  // namespace

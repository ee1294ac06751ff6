// The payload size read ahead of a download, and the files left where the
// download starts reading them.

#include "lanes/lane_payload.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "lanes/lane_reader.h"
#include "tests/support/lane_texts.h"
#include "tests/support/temporary_file.h"

namespace {

struct PayloadCase {
  const char* name;
  std::array<std::string, 4> lanes;
  std::optional<std::uint64_t> bytes;
};

void PrintTo(const PayloadCase& payload, std::ostream* out) { *out << payload.name; }

std::array<std::string, 4> Malformed() {
  std::array<std::string, 4> lanes = LaneTexts({{0x400, {1, 2}}, {0x500, {3}}}, 0x400);
  lanes[2].replace(lanes[2].find('\n') + 1, 1, "X");  // the second record of .X2
  return lanes;
}

class LanePayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(LanePayload, CountsTheDataBytesAndLeavesTheFilesAtTheirStart) {
  lanes::LaneSet lanes;
  ASSERT_TRUE(OpenLanesOnTexts(GetParam().lanes, lanes));
  EXPECT_EQ(lanes::PayloadBytes(lanes), GetParam().bytes);
  // The download then reads the first record as if nothing had been read.
  const lanes::LaneScan first = lanes::ReadLaneRecord(lanes);
  const auto* record = std::get_if<lanes::LaneRecord>(&first);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->loadAddress, 0x400U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanePayload,
    ::testing::Values(PayloadCase{"TwoRecordsAndAStart",
                                  LaneTexts({{0x400, {1, 2, 3}}, {0x500, {4}}}, 0x400), 16},
                      // Records after the termination record are never sent.
                      PayloadCase{"NothingAfterTheStart",
                                  [] {
                                    auto lanes = LaneTexts({{0x400, {1}}}, 0x400);
                                    const auto more = LaneTexts({{0x600, {9, 9}}}, std::nullopt);
                                    for (std::size_t lane = 0; lane < 4; ++lane)
                                      lanes[lane] += more[lane];
                                    return lanes;
                                  }(),
                                  4},
                      PayloadCase{"NoStartRecord", LaneTexts({{0x400, {1, 2}}}, std::nullopt), 8},
                      PayloadCase{"MalformedSecondRecord", Malformed(), std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace

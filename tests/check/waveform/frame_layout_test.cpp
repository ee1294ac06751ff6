// Each byte's 8N1 frame as the waveform file draws it: the edges of one
// byte at both rates of the loaders and at the coarsest and finest time
// steps, each rounded from its frame's start, and bytes laid back to back
// without overlapping.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "check/waveform/frame_line.h"
#include "check/waveform/time_step.h"

namespace {

using check::Edge;

struct Laid {
  std::uint8_t byte;
  std::int64_t earliest;
};

struct LayoutCase {
  const char* name;
  std::int64_t baud;
  const char* step;
  std::vector<Laid> bytes;
  std::vector<std::int64_t> starts;  // where each byte's frame starts
  std::vector<Edge> edges;
  std::int64_t end;
};

constexpr bool LOW = false;
constexpr bool HIGH = true;

const LayoutCase CASES[] = {
    // 0x55 changes at every bit: start, 1 0 1 0 1 0 1 0, stop.
    {"EveryBitAt115200In1us",
     115200,
     "1us",
     {{0x55, 0}},
     {0},
     {{0, LOW},
      {9, HIGH},
      {17, LOW},
      {26, HIGH},
      {35, LOW},
      {43, HIGH},
      {52, LOW},
      {61, HIGH},
      {69, LOW},
      {78, HIGH}},
     87},
    {"EveryBitAt115200In1ns",
     115200,
     "1ns",
     {{0x55, 2}},
     {2000},
     {{2000, LOW},
      {10681, HIGH},
      {19361, LOW},
      {28042, HIGH},
      {36722, LOW},
      {45403, HIGH},
      {54083, LOW},
      {62764, HIGH},
      {71444, LOW},
      {80125, HIGH}},
     88806},
    // 0x0F: four ones, then four zeros up to the stop bit.
    {"RunsOfBitsAt38400In1us",
     38400,
     "1us",
     {{0x0F, 1000}},
     {1000},
     {{1000, LOW}, {1026, HIGH}, {1130, LOW}, {1234, HIGH}},
     1260},
    {"RunsOfBitsAt38400In1ns",
     38400,
     "1ns",
     {{0x0F, 0}},
     {0},
     {{0, LOW}, {26042, HIGH}, {130208, LOW}, {234375, HIGH}},
     260417},
    // 0xFF is all ones: only its start bit shows.
    {"BackToBackFromTheirOwnStarts",
     115200,
     "1us",
     {{0x00, 0}, {0xFF, 0}, {0x7F, 0}},
     {0, 87, 174},
     {{0, LOW},
      {78, HIGH},
      {87, LOW},
      {96, HIGH},
      {174, LOW},
      {183, HIGH},
      {243, LOW},
      {252, HIGH}},
     261},
    {"LaterByteWaitsForTheLineThenIdles",
     115200,
     "1us",
     {{0xFF, 10}, {0xFF, 50}, {0xFF, 500}},
     {10, 97, 500},
     {{10, LOW}, {19, HIGH}, {97, LOW}, {106, HIGH}, {500, LOW}, {509, HIGH}},
     587},
};

class FrameLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayout, EdgesAndStartsAreAsOnTheWire) {
  const LayoutCase& layout = GetParam();
  const check::TimeStep step = *check::TimeStepNamed(layout.step);
  check::FrameLine line(step.PerSecond());
  std::vector<std::int64_t> starts;
  for (const Laid& laid : layout.bytes)
    starts.push_back(
        line.Put(std::span(&laid.byte, 1), laid.earliest * step.perMicro, layout.baud));
  EXPECT_EQ(starts, layout.starts);
  EXPECT_EQ(line.End(), layout.end);

  std::vector<Edge> edges;
  for (; line.NextStep() != check::FrameLine::NO_EDGE; line.Take())
    edges.push_back({line.NextStep(), line.NextLevel()});
  ASSERT_EQ(edges.size(), layout.edges.size());
  for (std::size_t index = 0; index < edges.size(); ++index) {
    EXPECT_EQ(edges[index].step, layout.edges[index].step) << "edge " << index;
    EXPECT_EQ(edges[index].level, layout.edges[index].level) << "edge " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLayout, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLayout, FramesPutWhileEarlierOnesAreReadFollowThem) {
  // The file is written while bytes still come: taking the first frame's
  // edges must not lose the frames behind it.
  check::FrameLine line(check::TimeStepNamed("1us")->PerSecond());
  line.Put(std::vector<std::uint8_t>{0x00}, 0, 115200);
  ASSERT_EQ(line.NextStep(), 0);
  line.Take();
  line.Put(std::vector<std::uint8_t>{0x00}, 0, 38400);
  std::vector<std::int64_t> lowEdges;
  for (; line.NextStep() != check::FrameLine::NO_EDGE; line.Take())
    if (!line.NextLevel()) lowEdges.push_back(line.NextStep());
  EXPECT_EQ(lowEdges, (std::vector<std::int64_t>{87}));
  EXPECT_EQ(line.End(), 87 + 260);
}

}  // namespace

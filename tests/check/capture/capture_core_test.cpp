// The capture core without sigrok-cli: the UART decoder's lines read into
// frames (a wrong stop bit marks its byte, a break stands for the frame it
// holds low), a VCD's edges of named signals, the copy of a dump's first
// stretch, the rate of each stretch from the sync pairs and the pair the
// board answered, and the events a capture makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "check/capture/capture_events.h"
#include "check/capture/first_look.h"
#include "check/capture/frame_store.h"
#include "check/capture/rate_stretches.h"
#include "check/capture/uart_frames.h"
#include "check/capture/vcd_edges.h"
#include "transcript/transcript_text.h"

namespace check::capture {
namespace {

const DecoderInstance BOTH_AT_115200[] = {{Line::Host, 115200}, {Line::Board, 115200}};

TEST(UartFrames, ReadsBytesDamagedFramesAndBreaksAtTheirTimes) {
  // As sigrok-cli prints them at 1 MHz: uart-1 the host's line, uart-2 the
  // board's, not in time order between the two.
  const std::string output =
      "109-179 uart-1: 7F\n"
      "196-266 uart-1: 7F\n"
      "1009-1079 uart-1: 00\n"
      "1078-1087 uart-1: Frame error\n"
      "1000-1300 uart-1: Break condition\n"
      "409-479 uart-2: 7F\n"
      "609-679 uart-2: 55\n"
      "678-687 uart-2: Frame error\n"
      "900-913 uart-2: Frame error\n"
      "srd: a warning of sigrok's own\n"
      "5-6 uart-3: 01\n";
  const std::vector<Frame> frames = FramesOfDecoderOutput(output, BOTH_AT_115200, 1e6);
  const std::vector<Frame> expected{
      {Line::Host, 115200, 100, 188, 0x7F, FrameKind::Clean},
      {Line::Host, 115200, 187, 275, 0x7F, FrameKind::Clean},
      {Line::Board, 115200, 400, 488, 0x7F, FrameKind::Clean},
      {Line::Board, 115200, 600, 688, 0x55, FrameKind::FramingError},
      // A start bit that did not stay low: no byte.
      {Line::Board, 115200, 900, 913, std::nullopt, FrameKind::FramingError},
      {Line::Host, 115200, 1000, 1300, std::nullopt, FrameKind::Break},
  };
  EXPECT_EQ(frames, expected);
  // Sample numbers at another rate of sampling.
  EXPECT_EQ(FramesOfDecoderOutput("218-358 uart-1: 7F\n", BOTH_AT_115200, 2e6).front().startMicros,
            100);

  // Handed in pieces cut anywhere, the same frames; a line too long to be
  // an annotation is passed over, whatever it holds.
  const std::string withLongLine = std::string(100000, 'x') + " 1-2 uart-1: 01\n" + output;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    DecoderOutputReader reader(BOTH_AT_115200, 1e6);
    for (std::size_t at = 0; at < withLongLine.size(); at += piece)
      reader.Feed(std::string_view(withLongLine).substr(at, piece));
    EXPECT_EQ(reader.Finish(), expected) << piece;
    EXPECT_FALSE(reader.Problem());
  }
  // A sample past what a transcript's times hold is the output's fault.
  DecoderOutputReader late(BOTH_AT_115200, 1);
  late.Feed("109-179 uart-1: 7F\n9223372036854775-9223372036854775 uart-2: 00\n");
  late.Finish();
  EXPECT_EQ(late.Problem(),
            "line 2: sample 9223372036854775 is past what a transcript's microseconds hold");
}

TEST(VcdEdges, ReadsTheNamedSignalsFromTheDumpsFirstTime) {
  std::istringstream dump(
      "$date today $end\n$timescale 10 ns $end\n$scope module top $end\n"
      "$var wire 1 ! host_tx $end\n$var wire 1 \" RTS $end\n$var wire 1 # cts $end\n"
      "$var wire 8 $ bus $end\n$upscope $end\n$enddefinitions $end\n"
      "#500 1! 0\" b1010 $ x#\n#600 1\"\n#700 1\" 1#\n#2500 0\" 0!\n#3000\n");
  const auto read = ReadVcdEdges(dump, {"RTS", "cts"});
  ASSERT_TRUE(std::holds_alternative<std::vector<SignalEdges>>(read));
  const auto& signals = std::get<std::vector<SignalEdges>>(read);
  ASSERT_EQ(signals.size(), 2U);
  EXPECT_EQ(signals[0].edges, (std::vector<Edge>{{0, false}, {1, true}, {20, false}}));
  EXPECT_EQ(signals[1].edges, (std::vector<Edge>{{0, false}, {2, true}}));
  // Handed in pieces cut anywhere, the same edges; a comment among the
  // changes is no change.
  const std::string text = dump.str() + "$comment 0\" $end\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}}) {
    VcdEdgeReader reader({"RTS", "cts"});
    for (std::size_t at = 0; at < text.size(); at += piece)
      reader.Feed(std::string_view(text).substr(at, piece));
    const auto pieces = reader.Finish();
    ASSERT_TRUE(std::holds_alternative<std::vector<SignalEdges>>(pieces)) << piece;
    EXPECT_EQ(std::get<std::vector<SignalEdges>>(pieces)[0].edges, signals[0].edges);
    EXPECT_EQ(std::get<std::vector<SignalEdges>>(pieces)[1].edges, signals[1].edges);
  }

  const struct {
    const char* dump;
    const char* problem;
  } faults[] = {
      {"$var wire 1 ! a $end $enddefinitions $end #0 1!", "no timescale"},
      {"$timescale 1 us $end $var wire 1 ! a $end $enddefinitions $end", "no channel named RTS"},
      {"$timescale 1 fortnight $end", "a timescale this reader does not know"},
      {"$timescale 1 us $end $var wire 1 ! RTS $end",
       "no value changes (the definitions do not end)"},
      {"$timescale 1 us $end $var wire 1 ! RTS $end $enddefinitions $end #x1",
       "\"#x1\" is no time"},
      {"$timescale 1 us $end $var wire 1 ! RTS $end $enddefinitions $end #-5",
       "\"#-5\" is no time"},
      {"$timescale 1 us $end $var wire 1 ! RTS $end $enddefinitions $end #9 #8",
       "time #8 is before the time before it"},
      // A time that a transcript's microseconds cannot hold.
      {"$timescale 100 s $end $var wire 1 ! RTS $end $enddefinitions $end #0 #92233720368547758 1!",
       "time #92233720368547758 is past what a transcript's microseconds hold"},
  };
  for (const auto& fault : faults) {
    std::istringstream text(fault.dump);
    const auto result = ReadVcdEdges(text, {"RTS"});
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << fault.dump;
    EXPECT_EQ(std::get<std::string>(result), fault.problem);
  }

  // As many edges as are held read; one more is refused.
  std::string many = "$timescale 1 us $end $var wire 1 ! RTS $end $enddefinitions $end\n";
  for (std::size_t edge = 1; edge <= MAX_HELD_EDGES; ++edge)
    many += "#" + std::to_string(edge) + (edge % 2 == 1 ? " 1!\n" : " 0!\n");
  const std::string end = "#" + std::to_string(MAX_HELD_EDGES + 2) + "\n";
  std::istringstream most(many + end);
  const auto held = ReadVcdEdges(most, {"RTS"});
  ASSERT_TRUE(std::holds_alternative<std::vector<SignalEdges>>(held));
  EXPECT_EQ(std::get<std::vector<SignalEdges>>(held)[0].edges.size(), MAX_HELD_EDGES);
  std::istringstream tooMany(many + "#" + std::to_string(MAX_HELD_EDGES + 1) + " 1!\n" + end);
  const auto refused = ReadVcdEdges(tooMany, {"RTS"});
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "more than 1048576 changes of the modem lines, more than a conversion holds");
}

FrameStore StoreOf(const std::vector<Frame>& frames) {
  FrameStore store;
  for (const Frame& frame : frames) store.Add(frame);
  return store;
}

Frame HostByte(std::int64_t start, std::uint8_t value, unsigned rate,
               FrameKind kind = FrameKind::Clean) {
  return {Line::Host, rate, start, start + 10'000'000 / rate, value, kind};
}

// Held compactly, the frames read back as a stable sort by their starts
// gives them, whatever their times and in whatever order they were added.
TEST(FrameStore, ReadsTheFramesBackInTheOrderTheyBeganTheFirstAddedFirstAtTheSameTime) {
  constexpr std::int64_t LATEST = std::numeric_limits<std::int64_t>::max();
  const std::vector<Frame> added{
      {Line::Host, 115200, 500, 587, 0x7F, FrameKind::Clean},
      {Line::Board, 38400, 500, 760, 0x00, FrameKind::FramingError},
      {Line::Host, 38400, 100, 5000, std::nullopt, FrameKind::Break},
      {Line::Board, 115200, 500, 400, std::nullopt,
       FrameKind::FramingError},  // ends before it began
      {Line::Host, 115200, LATEST, 0, 0xFF, FrameKind::Clean},
      {Line::Board, 115200, 0, LATEST, 0x01, FrameKind::Clean},
      {Line::Host, 115200, 600, 687, 0x0F, FrameKind::Clean},
      {Line::Host, 115200, 100, 187, 0x55, FrameKind::Clean},
  };
  std::vector<Frame> sorted = added;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Frame& a, const Frame& b) { return a.startMicros < b.startMicros; });
  const FrameStore store = StoreOf(added);
  EXPECT_EQ(store.Size(), added.size());
  EXPECT_EQ(FramesIn(store), sorted);
  EXPECT_TRUE(FramesIn(FrameStore{}).empty());
}

TEST(VcdFirstStretch, CopiesTheDumpToTheFirstLinePastTheLookFromTheHostsFirstChange) {
  const std::string head =
      "$timescale 1 us $end\n$scope module c $end\n$var wire 1 ! host_tx $end\n"
      "$upscope $end\n$enddefinitions $end\n#0 1!\n#300000 0!\n#300087 1!\n";
  const std::string past = "#" + std::to_string(300000 + FIRST_LOOK_MICROS + 1) + " 0!\n";
  const std::string dump = head + "#2000000 0!\n" + past + "#9000000 1!\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, dump.size()}) {
    SCOPED_TRACE(piece);
    std::string copied;
    VcdFirstStretch copy("host_tx", [&](std::string_view text) { copied += text; });
    for (std::size_t at = 0; at < dump.size(); at += piece)
      copy.Feed(std::string_view(dump).substr(at, piece));
    const auto reach = copy.Finish();
    ASSERT_TRUE(reach);
    EXPECT_FALSE(reach->whole);
    EXPECT_EQ(reach->micros, 300000 + FIRST_LOOK_MICROS + 1);
    EXPECT_EQ(copied, head + "#2000000 0!\n" + past);
  }
  // A dump within the look is copied whole; one without the host's line is of no use.
  std::string copied;
  VcdFirstStretch whole("host_tx", [&](std::string_view text) { copied += text; });
  whole.Feed(head + "#400000\n");
  const auto reach = whole.Finish();
  ASSERT_TRUE(reach);
  EXPECT_TRUE(reach->whole);
  EXPECT_EQ(reach->micros, 400000);
  EXPECT_EQ(copied, head + "#400000\n");
  VcdFirstStretch other("board_tx", [](std::string_view) {});
  other.Feed(head);
  EXPECT_FALSE(other.Finish());
  // A copy that would pass its most (a host line that stays still, modem
  // lines busy) is of no use, and goes no further.
  std::size_t written = 0;
  VcdFirstStretch still(
      "host_tx", [&](std::string_view text) { written += text.size(); }, head.size() + 100);
  still.Feed(head);
  for (int time = 1; time <= 100; ++time) still.Feed("#" + std::to_string(400000 + time) + "\n");
  EXPECT_FALSE(still.Finish());
  EXPECT_LE(written, head.size() + 100);
}

Frame BoardByte(std::int64_t start, std::uint8_t value, unsigned rate) {
  Frame frame = HostByte(start, value, rate);
  frame.line = Line::Board;
  return frame;
}

TEST(RateStretches, TheFirstAnsweredPairIsTheBoardsEchoOfAPairAtItsRate) {
  const unsigned rates[] = {115200, 38400};
  const struct {
    const char* name;
    std::vector<Frame> frames;
    std::optional<Answer> answer;
  } cases[] = {
      {"answered at once",
       {HostByte(1000, 0x7F, 115200), HostByte(1087, 0x7F, 115200), BoardByte(1300, 0x7F, 115200),
        HostByte(5000, 0x00, 115200)},
       Answer{115200, 1000, 1300 + 10'000'000 / 115200}},
      // Unanswered at 115200, the board's 38400 read at 115200 is no answer.
      {"falling back to 38400",
       {HostByte(1000, 0x0F, 115200), HostByte(1087, 0x0F, 115200), BoardByte(1300, 0x0F, 38400),
        HostByte(51000, 0x0F, 38400), HostByte(51260, 0x0F, 38400), BoardByte(51600, 0x0F, 38400)},
       Answer{38400, 51000, 51600 + 10'000'000 / 38400}},
      {"an answer after the host sends again is none",
       {HostByte(1000, 0x7F, 115200), HostByte(1087, 0x7F, 115200), HostByte(1200, 0x00, 115200),
        BoardByte(1300, 0x7F, 115200)},
       std::nullopt},
      {"a damaged or other byte is none",
       {HostByte(1000, 0x7F, 115200), HostByte(1087, 0x7F, 115200), BoardByte(1300, 0x0F, 115200)},
       std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(FirstAnsweredPair(StoreOf(each.frames), rates), each.answer);
  }
}

TEST(RateStretches, FollowTheSyncPairsAtEachRate) {
  const unsigned rates[] = {115200, 38400};
  const struct {
    const char* name;
    std::vector<Frame> frames;
    std::vector<RateStretch> stretches;
  } cases[] = {
      {"pairs at 115200, then at 38400, then at 115200 again",
       {HostByte(1000, 0x7F, 115200), HostByte(1087, 0x7F, 115200), HostByte(60000, 0x7F, 38400),
        HostByte(60260, 0x7F, 38400), HostByte(90000, 0x0F, 115200), HostByte(90100, 0x0F, 115200)},
       {{0, 115200}, {60000, 38400}, {90000, 115200}}},
      {"the first pair's rate from the start",
       {HostByte(500, 0x00, 115200), HostByte(1000, 0x0F, 38400), HostByte(1260, 0x0F, 38400)},
       {{0, 38400}}},
      // Neither two sync bytes apart, nor a damaged one, nor two alike of
      // another value is a pair: the rate with the most clean frames.
      {"no pair",
       {HostByte(1000, 0x7F, 115200), HostByte(5000, 0x7F, 115200), HostByte(9000, 0x0F, 38400),
        HostByte(9260, 0x0F, 38400, FrameKind::FramingError), HostByte(20000, 0x55, 38400),
        HostByte(20260, 0x55, 38400), HostByte(30000, 0x01, 38400)},
       {{0, 38400}}},
      {"nothing at all", {}, {{0, 115200}}},
      // Data at 115200 read at 38400 may look like a pair: after the board
      // answered at 115200 it is no change of rate.
      {"a pair at the other rate after the answered one",
       {HostByte(1000, 0x7F, 115200), HostByte(1087, 0x7F, 115200), BoardByte(1300, 0x7F, 115200),
        HostByte(60000, 0x7F, 38400), HostByte(60260, 0x7F, 38400)},
       {{0, 115200}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(FindRateStretches(StoreOf(each.frames), rates), each.stretches);
  }
  const std::vector<Frame> both{HostByte(10, 0x01, 115200), HostByte(20, 0x02, 38400),
                                HostByte(60000, 0x03, 115200), HostByte(60010, 0x04, 38400)};
  const std::vector<RateStretch> stretches{{0, 115200}, {60000, 38400}};
  EXPECT_EQ(FramesIn(FramesAtTheirRates(StoreOf(both), stretches)),
            (std::vector<Frame>{HostByte(10, 0x01, 115200), HostByte(60010, 0x04, 38400)}));
}

// The events a capture makes, as the transcript's lines.
std::string Lines(const CapturedLines& lines) {
  std::string text;
  WriteCaptureEvents(lines, [&](const transcript::Event& event) {
    text += transcript::FormatEvent(event) + "\n";
  });
  return text;
}

TEST(CaptureEvents, AreTheHostsWritesTheBoardsBytesAndTheModemLinesInTimeOrder) {
  CapturedLines lines;
  lines.stretches = {{0, 115200}, {5000, 38400}};
  const Frame board{Line::Board, 115200, 1100, 1187, 0x7F, FrameKind::Clean};
  lines.frames = StoreOf({
      HostByte(1000, 0x7F, 115200),
      // Back to back with the one before while the board answers: one write.
      HostByte(1087, 0x7F, 115200),
      board,
      // More than two bit times after the one before: a write of its own.
      HostByte(1192, 0x00, 115200),
      {Line::Board, 115200, 1300, 1388, 0x54, FrameKind::FramingError},
      {Line::Host, 115200, 1400, 1700, std::nullopt, FrameKind::Break},
      HostByte(1800, 0x01, 115200),
      {Line::Board, 115200, 2000, 2010, std::nullopt, FrameKind::FramingError},
  });
  lines.rts = std::vector<Edge>{{0, false}, {100, true}, {150, false}};
  lines.cts = std::vector<Edge>{{0, false}, {1000, true}};
  lines.endMicros = 9000;
  EXPECT_EQ(Lines(lines),
            "0 state rate=115200 bits=8 parity=none stop=1\n"
            "0 cts? 0 status=0x0000\n"
            "100 rts 1\n"
            "150 rts 0\n"
            "1000 cts? 1 status=0x0010\n"
            "1000 tx 7F 7F\n"
            "1100 rx 7F\n"
            "1192 tx 00\n"
            "1300 framing-error board 54\n"
            "1400 break host\n"
            "1800 tx 01\n"
            "2000 framing-error board\n"
            "5000 state rate=38400 bits=8 parity=none stop=1\n"
            "9000 close\n");
  // Without modem lines there are none; an RTS active from the start is an edge at 0.
  lines.cts.reset();
  lines.rts = std::vector<Edge>{{0, true}};
  lines.frames = {};
  EXPECT_EQ(Lines(lines),
            "0 state rate=115200 bits=8 parity=none stop=1\n"
            "0 rts 1\n"
            "5000 state rate=38400 bits=8 parity=none stop=1\n"
            "9000 close\n");
}

// A download written in one go longer than an event holds: each event full
// up to the last, each from its own first byte's time, the board's echo in
// between where it came.
TEST(CaptureEvents, AWriteLongerThanAnEventGoesOnInTheNext) {
  constexpr std::int64_t FRAME = 87;
  const std::size_t written = 2 * transcript::MAX_EVENT_BYTES + 3;
  CapturedLines lines;
  lines.stretches = {{0, 115200}};
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < written; ++i)
    frames.push_back(
        HostByte(static_cast<std::int64_t>(i) * FRAME, static_cast<std::uint8_t>(i), 115200));
  const std::int64_t echoAt = 10 * FRAME + 5;
  frames.insert(frames.begin() + 11,
                Frame{Line::Board, 115200, echoAt, echoAt + FRAME, 0x0A, FrameKind::Clean});
  lines.frames = StoreOf(frames);
  lines.endMicros = static_cast<std::int64_t>(written) * FRAME;
  std::vector<transcript::Event> events;
  WriteCaptureEvents(lines, [&](const transcript::Event& event) { events.push_back(event); });
  std::vector<std::pair<std::int64_t, std::size_t>> writes;  // time, bytes
  std::vector<std::uint8_t> sent;
  for (const transcript::Event& event : events) {
    if (event.kind != transcript::EventKind::Tx) continue;
    writes.emplace_back(event.micros, event.bytes.size());
    sent.insert(sent.end(), event.bytes.begin(), event.bytes.end());
  }
  const auto full = static_cast<std::int64_t>(transcript::MAX_EVENT_BYTES);
  EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, std::size_t>>{
                        {0, transcript::MAX_EVENT_BYTES},
                        {full * FRAME, transcript::MAX_EVENT_BYTES},
                        {2 * full * FRAME, 3}}));
  ASSERT_EQ(sent.size(), written);
  for (std::size_t i = 0; i < written; ++i) ASSERT_EQ(sent[i], static_cast<std::uint8_t>(i)) << i;
  // The echo after the write it came during, before the next.
  ASSERT_EQ(events[2].kind, transcript::EventKind::Rx);
  EXPECT_EQ(events[2].micros, echoAt);
  EXPECT_EQ(events[3].kind, transcript::EventKind::Tx);
}

}  // namespace
}  // namespace check::capture

// A transcript's line as a Value Change Dump, from small transcripts: which
// side's bytes go on which line, where a read's byte and a write's bytes
// are laid, the rate each byte is drawn at, the modem lines, the file's
// header and last time, what cannot be drawn, and that the file is written
// as the events come.

#include "check/waveform/vcd_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/build_identity.h"
#include "transcript/transcript_text.h"

namespace {

const std::string HOST_HEADER =
    "c6x-transcript 1 side=host program=praxwen version=\"V 3.0\" device=COM1 "
    "started=2026-12-22T10:31:00.123456Z\n";
const std::string BOARD_HEADER =
    "c6x-transcript 1 side=board program=boardsim version=3.0 device=d started=s\n";
const std::string AT_115200 = " state rate=115200 bits=8 parity=none stop=1 cts-flow=0\n";
const std::string AT_38400 = " state rate=38400 bits=8 parity=none stop=1 cts-flow=0\n";

transcript::Transcript Parse(const std::string& text) {
  auto parsed = transcript::ParseTranscript(text);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed))
    ADD_FAILURE() << "line " << error->line << ": " << error->message;
  return std::get<transcript::Transcript>(parsed);
}

// The whole file, or why a line could not be drawn ("line N: ...").
std::string Convert(const std::string& text, const char* step = "1us") {
  const transcript::Transcript recorded = Parse(text);
  std::string file;
  check::VcdConversion conversion(recorded.header, *check::TimeStepNamed(step),
                                  [&](std::string_view piece) { file += piece; });
  for (std::size_t index = 0; index < recorded.events.size(); ++index) {
    if (const auto why = conversion.Add(recorded.events[index]))
      return "line " + std::to_string(recorded.lineNumbers[index]) + ": " + *why;
  }
  conversion.Finish();
  return file;
}

// The value changes after the levels at time 0.
std::string Changes(const std::string& text, const char* step = "1us") {
  const std::string file = Convert(text, step);
  const std::string levels = "$dumpvars\n1h\n1b\n0r\n0c\n$end\n";
  const std::size_t at = file.find(levels);
  if (at == std::string::npos) return "no levels at 0 in: " + file;
  return file.substr(at + levels.size());
}

// The comment after the file's last time of a drawing that moved bytes to
// keep the two sides in the transcript's order.
std::string MovedComment(int moved) {
  return "$comment " + std::to_string(moved) +
         " reads, writes and modem-line changes drawn after the frames before them, later than "
         "their times: the transcript's times are closer than the line carries bytes $end\n";
}

TEST(VcdConversion, HeaderNamesTheFourLinesAndTheirLevelsAtTheStart) {
  EXPECT_EQ(Convert(HOST_HEADER + "0 open \"COM1\"\n"),
            "$date 2026-12-22T10:31:00.123456Z $end\n"
            "$version c6xcheck " +
                std::string(platform::ProjectVersion()) +
                " $end\n"
                "$comment the line of a host-side transcript written by praxwen V 3.0 on COM1 "
                "$end\n"
                "$timescale 1us $end\n"
                "$scope module line $end\n"
                "$var wire 1 h host_tx $end\n"
                "$var wire 1 b board_tx $end\n"
                "$var wire 1 r rts $end\n"
                "$var wire 1 c cts $end\n"
                "$upscope $end\n"
                "$enddefinitions $end\n"
                "#0\n$dumpvars\n1h\n1b\n0r\n0c\n$end\n");
  // A header's text cannot end a section early nor break its line.
  const std::string file = Convert(
      "c6x-transcript 1 side=board program=\"a $end b\" version=\"x\\ny\" device=d started=s\n",
      "10ns");
  EXPECT_NE(file.find("$comment the line of a board-side transcript written by a ?end b x?y on d "
                      "$end\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("$timescale 10ns $end\n"), std::string::npos);
}

TEST(VcdConversion, WritesGoBackToBackAndReadsEndWhenTheyWereRead) {
  // The host's two bytes from the write's time; the board's byte one frame
  // (87 us) before its read; a write while the line is busy waits for it.
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_115200 +
                    "100 tx 00 FF\n"
                    "150 tx FF\n"
                    "1000 rx FF\n"
                    "1050 rx FF\n"
                    "2000 close\n"),
            "#100\n0h\n#178\n1h\n#187\n0h\n#196\n1h\n#274\n0h\n#283\n1h\n"
            "#913\n0b\n#922\n1b\n#1000\n0b\n#1009\n1b\n#2000\n");
  // From the board's side the same events are the other lines'.
  EXPECT_EQ(Changes(BOARD_HEADER + "0" + AT_115200 +
                    "100 tx 00\n"
                    "1000 rx FF\n"),
            "#100\n0b\n#178\n1b\n#913\n0h\n#922\n1h\n#1000\n");
  // A capture's bytes stand where their frames began, the board's too.
  EXPECT_EQ(Changes("c6x-transcript 1 side=capture program=c6xcheck version=3.0 device=lab.sr "
                    "started=s host-tx=D0 board-tx=D1\n"
                    "0" +
                    AT_115200 +
                    "100 tx 00\n"
                    "1000 rx FF\n"),
            "#100\n0h\n#178\n1h\n#1000\n0b\n#1009\n1b\n#1087\n");
}

TEST(VcdConversion, EachSidesBytesBeginAfterTheOtherSidesBytesBeforeThem) {
  // A board that answers at once: its echo read 20 us after the host's write
  // begins after the host's stop bit (187), and the host's next byte, written
  // before the echo could have ended, after the echo's (274); RTS raised
  // after that write changes after its frame began. The file says how many
  // it moved.
  const std::string moved = Convert(HOST_HEADER + "0" + AT_115200 +
                                    "100 tx 00\n"
                                    "120 rx 00\n"
                                    "130 tx FF\n"
                                    "140 rts 1\n");
  EXPECT_NE(moved.find("#100\n0h\n#178\n1h\n#187\n0b\n#265\n1b\n#274\n0h\n#275\n1r\n#283\n1h\n" +
                       std::string("#361\n") + MovedComment(3)),
            std::string::npos)
      << moved;
  // Bytes a look counted had come by the host's event before it (its
  // write): drawn from there, after the host's frame, not 50 ms later from
  // their read; a read after the host writes again is drawn from its time.
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_115200 +
                    "100 tx 7F\n"
                    "50000 count? 1\n"
                    "50010 rx 7F\n"
                    "51000 tx 00\n"
                    "52000 count? 0 times=9 last=52900\n"
                    "53000 rx 00\n"),
            "#100\n0h\n#109\n1h\n#169\n0h\n#178\n1h\n#187\n0b\n#196\n1b\n#256\n0b\n#265\n1b\n"
            "#51000\n0h\n#51078\n1h\n#52913\n0b\n#52991\n1b\n" +
                std::string("#53000\n") + MovedComment(1));
  // Times that keep the order draw as they are, with no comment.
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_115200 + "100 tx 00\n1000 rx 00\n"),
            "#100\n0h\n#178\n1h\n#913\n0b\n#991\n1b\n#1000\n");
}

TEST(VcdConversion, EachByteAtTheRateInForceWhenItWasRecorded) {
  // 115200 until the sync falls back to 38400: a read just after the
  // change did not start before it. A rate of 0 reported is no rate.
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_115200 +
                    "100 tx 00\n"
                    "2000" +
                    AT_38400 +
                    "2001 state? rate=0 bits=8 parity=none stop=1 cts-flow=0\n"
                    "2010 rx 00\n"
                    "3000 tx 00\n"),
            "#100\n0h\n#178\n1h\n"
            "#2000\n0b\n#2234\n1b\n"
            "#3000\n0h\n#3234\n1h\n#3260\n");
  // The finer step draws the same bits.
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_38400 + "5 tx 0F\n", "1ns"),
            "#5000\n0h\n#31042\n1h\n#135208\n0h\n#239375\n1h\n#265417\n");
}

TEST(VcdConversion, ModemLinesChangeWhereTheTranscriptSaysInTimeOrder) {
  // CTS changes at the first look that shows it, and the file lasts to the
  // last folded look; a byte read after RTS rose arrived before it (after
  // the host's write before it).
  EXPECT_EQ(Changes(HOST_HEADER + "0" + AT_115200 +
                    "5 tx 00\n"
                    "10 rts 1\n"
                    "20 rts 0\n"
                    "30 cts? 0 status=0x0000 times=5 last=80\n"
                    "90 cts? 1 status=0x0010 times=3 last=5000\n"
                    "100 rts 1\n"
                    "101 rx 41\n"
                    "200 cts? 1 status=0x0010\n"
                    "300 cts? 0 status=0x0000\n"),
            "#5\n0h\n#10\n1r\n#20\n0r\n#83\n1h\n#90\n1c\n#92\n0b\n#100\n1r\n#101\n1b\n"
            "#109\n0b\n#153\n1b\n#161\n0b\n#170\n1b\n#300\n0c\n" +
                std::string("#5000\n") + MovedComment(1));
  // The board drives CTS itself and sees the host's RTS.
  EXPECT_EQ(Changes(BOARD_HEADER + "5 rts 1\n20 cts 1\n30 cts 0\n"), "#5\n1r\n#20\n1c\n#30\n0c\n");
}

TEST(VcdConversion, WhatCannotBeDrawnIsToldWithItsLine) {
  const struct {
    std::string transcript;
    const char* step;
    std::string result;
  } cases[] = {
      {HOST_HEADER + "0 open \"COM1\"\n10 tx 00\n", "1us",
       "line 3: bytes on the line before any rate was set (no state rate=N above them)"},
      {HOST_HEADER + "0 state rate=600000 bits=8\n10 tx 00\n", "1us",
       "line 3: 600000 baud is too fast for a time step of 1us (a bit would last under 2 steps): "
       "choose a finer --timescale"},
      {HOST_HEADER + "0 state rate=600000 bits=8\n10 tx 00\n", "100ns", "$date"},
      {HOST_HEADER + "9000000000000000 close\n", "1ns",
       "line 2: time 9000000000000000 us is too large for a time step of 1ns"},
      {HOST_HEADER + "0 cts? 0 status=0x0000 times=2 last=9000000000000000\n", "1ns",
       "line 2: time 9000000000000000 us is too large for a time step of 1ns"},
      {HOST_HEADER + "9000000000000000 close\n", "1us", "$date"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.transcript);
    EXPECT_EQ(Convert(each.transcript, each.step).substr(0, each.result.size()), each.result);
  }
}

TEST(VcdConversion, WritesTheFileAsTheEventsCome) {
  // A long exchange is handed out in pieces while it is read, not held
  // until its end.
  const transcript::Transcript recorded = Parse(HOST_HEADER + "0" + AT_115200);
  std::size_t written = 0;
  check::VcdConversion conversion(recorded.header, *check::TimeStepNamed("1us"),
                                  [&](std::string_view piece) { written += piece.size(); });
  ASSERT_FALSE(conversion.Add(recorded.events.at(0)));
  constexpr int BYTES = 50000;
  for (int index = 0; index < BYTES; ++index)
    ASSERT_FALSE(conversion.Add(
        transcript::BytesEvent(100 + index * 100L, transcript::EventKind::Tx, {0x55})));
  const std::size_t beforeTheEnd = written;
  conversion.Finish();
  EXPECT_GT(beforeTheEnd, written * 9 / 10) << written;
}

TEST(VcdConversion, WritesTheFileAsTheEventsComeWhenTheyComeFasterThanTheWire) {
  // An exchange recorded faster than the line carries it (a board that
  // answers at once): its frames run further and further behind the
  // transcript's times, and are still handed out as they are laid.
  const transcript::Transcript recorded = Parse(HOST_HEADER + "0" + AT_115200);
  std::size_t written = 0;
  check::VcdConversion conversion(recorded.header, *check::TimeStepNamed("1us"),
                                  [&](std::string_view piece) { written += piece.size(); });
  ASSERT_FALSE(conversion.Add(recorded.events.at(0)));
  constexpr int BYTES = 50000;
  for (int index = 0; index < BYTES; ++index) {
    const auto kind = index % 2 == 0 ? transcript::EventKind::Tx : transcript::EventKind::Rx;
    ASSERT_FALSE(conversion.Add(transcript::BytesEvent(100 + index * 5L, kind, {0x55})));
  }
  const std::size_t beforeTheEnd = written;
  conversion.Finish();
  EXPECT_GT(beforeTheEnd, written * 9 / 10) << written;
}

TEST(VcdConversion, AnyMixOfEventsGivesAFileInTimeOrderWithEveryByte) {
  // Bursts faster than the wire, reads that reach back before other lines'
  // changes, rate changes with frames still waiting: the file's times
  // never go back, no change repeats a level, and each TX line shows one
  // start bit per byte sent on it (0xFF and 0x00 fall once a frame).
  std::mt19937 random(20261225);
  for (const char* header : {HOST_HEADER.c_str(), BOARD_HEADER.c_str()}) {
    for (const char* step : {"1us", "1ns"}) {
      SCOPED_TRACE(std::string(header) + step);
      std::string text = std::string(header) + "0" + AT_115200;
      std::array<std::size_t, 2> sent{};  // by the side, by the other side
      std::int64_t micros = 0;
      for (int index = 0; index < 3000; ++index) {
        micros += std::uniform_int_distribution<int>(0, 400)(random);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        std::string line = std::to_string(micros);
        if (kind < 4) {
          const int count = std::uniform_int_distribution<int>(1, kind == 0 ? 40 : 1)(random);
          line += " tx";
          for (int byte = 0; byte < count; ++byte) line += " FF";
          sent[0] += count;
        } else if (kind < 7) {
          line += " rx 00";
          ++sent[1];
        } else if (kind == 7) {
          line += random() % 2 ? " rts 1" : " rts 0";
        } else if (kind == 8) {
          line += random() % 2 ? " cts 1" : " cts? 0 status=0x0000";
        } else {
          line += random() % 3 == 0 ? AT_38400.substr(0, AT_38400.size() - 1)
                  : random() % 2    ? AT_115200.substr(0, AT_115200.size() - 1)
                                    : std::string(" state rate=9600 bits=8");
        }
        text += line + "\n";
      }
      const std::string changes = Changes(text, step);
      std::istringstream lines(changes);
      std::int64_t lastTime = 0;
      std::map<char, char> levels{{'h', '1'}, {'b', '1'}, {'r', '0'}, {'c', '0'}};
      std::map<char, std::size_t> startBits;
      for (std::string line; std::getline(lines, line);) {
        ASSERT_GE(line.size(), 2u) << line;
        if (line[0] == '#') {
          const std::int64_t time = std::stoll(line.substr(1));
          ASSERT_GT(time, lastTime) << line;
          lastTime = time;
          continue;
        }
        ASSERT_NE(levels.at(line[1]), line[0]) << line << " at " << lastTime;
        levels[line[1]] = line[0];
        if (line[0] == '0') ++startBits[line[1]];
      }
      const bool hostSide = std::string(header) == HOST_HEADER;
      EXPECT_EQ(startBits['h'], sent[hostSide ? 0 : 1]);
      EXPECT_EQ(startBits['b'], sent[hostSide ? 1 : 0]);
    }
  }
}

}  // namespace

// The transcript decoder on recorded runs (tests/check/wire/, recorded by
// its record script): each decodes to its golden text, the faults are
// marked where they happened, the board's side decodes as the host's, a
// transcript cut short decodes as far as it goes, and the wire time of a
// good run is what the lane check estimates for the program.

#include "check/wire/wire_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "check/lanes/download_time.h"
#include "check/wire/wire_report_output.h"
#include "check/wire_time.h"
#include "transcript/look_folder.h"
#include "transcript/transcript_text.h"

namespace {

using check::FaultKind;

std::string ReadGolden(const std::string& name) {
  std::ifstream file(std::string(WIRE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

transcript::Transcript Parse(const std::string& text) {
  auto parsed = transcript::ParseTranscript(text);
  EXPECT_TRUE(std::holds_alternative<transcript::Transcript>(parsed))
      << std::get<transcript::TranscriptError>(parsed).line << ": "
      << std::get<transcript::TranscriptError>(parsed).message;
  return std::get<transcript::Transcript>(parsed);
}

check::WireReport Decode(const std::string& traceName) {
  return check::DecodeWire(Parse(ReadGolden(traceName + ".trace")));
}

struct GoldenCase {
  const char* name;
  std::optional<FaultKind> fault;
  std::optional<std::size_t> faultCommand;  // from 0
};

TEST(WireDecode, RecordedRunsDecodeToTheirGoldenTexts) {
  const GoldenCase cases[] = {
      {"flash-good", std::nullopt, std::nullopt},
      {"ram-save-good", std::nullopt, std::nullopt},
      {"ram-fast-good", std::nullopt, std::nullopt},
      {"flash-echo-error", FaultKind::EchoMismatch, 1},  // byte 5 of the data block
      {"flash-name-exists", FaultKind::Refused, 0},      // the header's result 0
      {"ram-silence", FaultKind::Silence, 0},            // the board stops within the block
  };
  for (const GoldenCase& golden : cases) {
    SCOPED_TRACE(golden.name);
    const check::WireReport report = Decode(golden.name);
    EXPECT_EQ(check::WireReportText(report), ReadGolden(std::string(golden.name) + ".txt"));
    EXPECT_EQ(check::ExitCode(report), golden.fault ? 1 : 0);
    ASSERT_EQ(report.fault.has_value(), golden.fault.has_value());
    if (!golden.fault) continue;
    EXPECT_EQ(report.fault->kind, *golden.fault);
    EXPECT_EQ(report.fault->command, golden.faultCommand);
    // What the user saw: the loader's own message is among the last lines.
    EXPECT_FALSE(report.fault->console.empty());
  }
  EXPECT_EQ(check::WireReportJson(Decode("ram-fast-good")), ReadGolden("ram-fast-good.json"));
}

// Bytes the loader's input queue had no room for never reached the loader:
// the run decodes as it did without them.
TEST(WireDecode, AnOverrunOfTheLoadersInputQueueChangesNothing) {
  std::string trace = ReadGolden("flash-good.trace");
  const std::string look = "102676 count? 2\n";
  ASSERT_NE(trace.find(look), std::string::npos);
  trace.insert(trace.find(look) + look.size(), "102680 overrun 3000\n");
  const check::WireReport report = check::DecodeWire(Parse(trace));
  EXPECT_EQ(check::WireReportText(report), ReadGolden("flash-good.txt"));
  EXPECT_EQ(check::ExitCode(report), 0);
}

TEST(WireDecode, SaysWhichLoaderAndModeRan) {
  EXPECT_EQ(Decode("flash-good").loader, check::WireLoader::Flash);
  EXPECT_EQ(Decode("ram-save-good").ramMode, check::RamMode::Save);
  EXPECT_EQ(Decode("ram-fast-good").ramMode, check::RamMode::Fast);
}

// The text written as the decoding goes is the text of the whole report,
// also where the RAM loader's mode (which its head names) comes only after
// more rows than are held back for it: a thousand start blocks before the
// data block.
TEST(WireDecode, TheTextWrittenAsItDecodesIsTheWholeReportsText) {
  std::string startsFirst;
  std::istringstream lines(ReadGolden("ram-save-good.trace"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("console \"\\rWriting Target Address") != std::string::npos) {
      const std::string at = line.substr(0, line.find(' '));
      for (int start = 0; start < 1000; ++start)
        for (const char* event : {"tx 05", "rx 05", "tx 00", "rx 00", "tx 00", "rx 00", "tx 10",
                                  "rx 10", "tx 00", "rx 00", "rx 15", "tx 05", "rx 05"})
          startsFirst += at + " " + event + "\n";
    }
    startsFirst += line + "\n";
  }
  for (const std::string& text :
       {ReadGolden("ram-save-good.trace"), ReadGolden("flash-good.trace"), startsFirst}) {
    const transcript::Transcript transcript = Parse(text);
    const check::EventReadings readings = check::ReadingsOf(transcript);
    const check::TranscriptFacts facts = check::ReadFacts(transcript.header.side, *readings());
    check::WireReport report;
    int headsRead = 0;
    std::string written;
    check::WriteWireReportText(
        report,
        [&](const check::CommandObserver& observe) {
          check::DecodeWire(report, transcript.header, facts, readings, observe);
        },
        [&](std::string_view piece) { written += piece; },
        [&] {
          ++headsRead;
          check::WireReport head;
          check::DecodeWire(head, transcript.header, facts, readings, {},
                            check::DecodeExtent::Head);
          return head;
        });
    const std::string whole = check::WireReportText(check::DecodeWire(transcript));
    EXPECT_EQ(written, whole);
    EXPECT_NE(whole.find(text == startsFirst ? "RAM, save mode" : "Loader: "), std::string::npos);
    EXPECT_EQ(headsRead, text == startsFirst ? 1 : 0);
  }
}

TEST(WireDecode, TheBoardsSideDecodesAsTheHosts) {
  // Both sides of the same runs: the loader's and boardsim's transcript.
  for (const std::string name : {"ram-fast-good", "flash-echo-error"}) {
    SCOPED_TRACE(name);
    const check::WireReport host = Decode(name);
    const check::WireReport board = Decode(name + ".board");
    EXPECT_EQ(board.header.side, transcript::Side::Board);
    EXPECT_EQ(board.loader, host.loader);
    EXPECT_EQ(board.ramMode, host.ramMode);
    EXPECT_EQ(board.connection.pairs.size(), host.connection.pairs.size());
    ASSERT_EQ(board.commands.size(), host.commands.size());
    for (std::size_t i = 0; i < host.commands.size(); ++i) {
      const check::ProtocolCommand& h = host.commands[i];
      const check::ProtocolCommand& b = board.commands[i];
      EXPECT_EQ(check::CommandTitle(b), check::CommandTitle(h)) << i;
      EXPECT_EQ(b.complete, h.complete) << i;
      EXPECT_EQ(b.echoesMatched, h.echoesMatched) << i;
      EXPECT_EQ(b.checksum, h.checksum) << i;
      EXPECT_EQ(b.result, h.result) << i;
      EXPECT_EQ(b.byteTimes, h.byteTimes) << i;
    }
    ASSERT_EQ(board.fault.has_value(), host.fault.has_value());
    if (host.fault) {
      EXPECT_EQ(board.fault->kind, host.fault->kind);
      EXPECT_EQ(board.fault->command, host.fault->command);
      EXPECT_EQ(board.fault->what, host.fault->what);
    }
  }
}

TEST(WireDecode, WireTimeOfAGoodRunIsTheLaneChecksEstimate) {
  // T: one data record of 8 bytes, a start address, the name "T".
  const check::DownloadShape shape{
      .programNameLength = 1, .dataRecords = 1, .dataBytes = 8, .hasStartAddress = true};
  const check::WireReport flash = Decode("flash-good");
  const std::size_t busyBytes = flash.commands.at(3).busyBytes;
  EXPECT_EQ(flash.summary.byteTimes, check::FlashByteTimes(shape) + busyBytes);
  EXPECT_EQ(Decode("ram-save-good").summary.byteTimes, check::RamByteTimes(shape, false));
  EXPECT_EQ(Decode("ram-fast-good").summary.byteTimes, check::RamByteTimes(shape, true));
  EXPECT_DOUBLE_EQ(flash.summary.wireSeconds,
                   check::WireSeconds(flash.summary.byteTimes, flash.summary.rate));
  ASSERT_TRUE(flash.summary.efficiency);
  EXPECT_GT(*flash.summary.efficiency, 0.0);
  EXPECT_LT(*flash.summary.efficiency, 1.0);  // a paced board: the wire is the floor
}

TEST(WireDecode, ACutShortTranscriptDecodesAsFarAsItGoes) {
  // Cut in the middle of the data block, as a killed loader leaves it.
  const std::string full = ReadGolden("flash-good.trace");
  const std::size_t cut = full.find(" tx 44\n");
  ASSERT_NE(cut, std::string::npos);
  const check::WireReport report = check::DecodeWire(Parse(full.substr(0, cut)));
  EXPECT_TRUE(report.cutShort);
  ASSERT_EQ(report.commands.size(), 2u);
  EXPECT_TRUE(report.commands[0].complete);
  EXPECT_FALSE(report.commands[1].complete);
  ASSERT_TRUE(report.fault);
  EXPECT_EQ(report.fault->kind, FaultKind::CutShort);
  EXPECT_EQ(check::ExitCode(report), 1);
  EXPECT_NE(check::WireReportText(report).find("cut short"), std::string::npos);
}

// A recorded good run with one answer of the board changed.
struct ChangedAnswer {
  const char* trace;
  const char* answer;  // a line's end that occurs once in it
  const char* changedTo;
  FaultKind fault;
  std::size_t command;
  const char* what;
  const char* verdicts;  // the command's line in the report, from its title on
};

TEST(WireDecode, AChangedAnswerIsMarkedWhereTheHostWouldStop) {
  const ChangedAnswer cases[] = {
      // The data block's checksum one too high: its result is not read.
      {"flash-good", " rx 87\n", " rx 88\n", FaultKind::WrongChecksum, 1,
       "the board's checksum is 0x88, the bytes sent add up to 0x87",
       "data block 00001000, 16 bytes: echoes ok, checksum 0x88, expected 0x87\n"},
      // Fast mode: the echoes are compared once the whole block is back.
      {"ram-fast-good", " rx 44\n", " rx C4\n", FaultKind::EchoMismatch, 0,
       "byte 9 sent as 0x44, echoed as 0xC4",
       "data block 00001000, 16 bytes, sent whole: echo error\n"},
      // The start block's checksum counts only after the confirmation's echo.
      {"ram-save-good", " rx 15\n", " rx 16\n", FaultKind::WrongChecksum, 1,
       "the board's checksum is 0x16, the bytes sent add up to 0x15",
       "start block 00001000: echoes ok, checksum 0x16, expected 0x15, confirmation 0x05 echoed\n"},
  };
  for (const ChangedAnswer& change : cases) {
    SCOPED_TRACE(change.trace);
    std::string text = ReadGolden(std::string(change.trace) + ".trace");
    const std::size_t at = text.find(change.answer);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at, text.rfind(change.answer));
    text.replace(at, std::string(change.answer).size(), change.changedTo);
    const check::WireReport report = check::DecodeWire(Parse(text));
    ASSERT_TRUE(report.fault);
    EXPECT_EQ(report.fault->kind, change.fault);
    EXPECT_EQ(report.fault->command, change.command);
    EXPECT_EQ(report.fault->what, change.what);
    // Nothing after the fault: the host stops reading there.
    EXPECT_NE(check::WireReportText(report).find(change.verdicts), std::string::npos)
        << check::WireReportText(report);
  }
}

TEST(WireDecode, SyncPairsAtEachRateUntilOneIsAnswered) {
  const check::WireReport report = check::DecodeWire(
      Parse("c6x-transcript 1 side=host program=voskram version=V device=COM1 started=T\n"
            "0 open \"COM1\"\n"
            "10 rts 1\n20 rts 0\n"
            "30 cts? 0 status=0x0000\n5000 cts? 1 status=0x0010\n"
            "6000 state rate=115200\n6100 tx 0F\n6200 tx 0F\n56300 count? 0\n"
            "56400 tx 0F\n56500 tx 0F\n106600 count? 1\n106700 rx 3C\n"
            "107000 state rate=38400\n107100 tx 0F\n107200 tx 0F\n157300 count? 1\n157400 rx 0F\n"
            "158000 tx 00\n"));
  const auto& pairs = report.connection.pairs;
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].rate, 115200u);
  EXPECT_FALSE(pairs[0].reply);
  EXPECT_EQ(pairs[1].reply, 0x3C);
  EXPECT_FALSE(pairs[1].answered);
  EXPECT_EQ(pairs[2].rate, 38400u);
  EXPECT_TRUE(pairs[2].answered);
  EXPECT_EQ(report.summary.rate, 38400u);
  EXPECT_EQ(report.summary.attempts, 3u);
  EXPECT_EQ(report.connection.ctsReady, 5000);
  EXPECT_EQ(report.connection.ctsLooks, 2u);
  // The first command's byte went out, nothing came back: cut short there.
  ASSERT_TRUE(report.fault);
  EXPECT_EQ(report.fault->kind, FaultKind::CutShort);
}

// A loader that tries for hours: the first pairs listed, the rest counted,
// every one in the attempts and in the fault.
TEST(WireDecode, SyncPairsPastTheFirstHundredAreCountedNotListed) {
  std::string text =
      "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n"
      "0 open \"COM1\"\n10 rts 1\n20 rts 0\n30 cts? 1 status=0x0010\n40 state rate=115200\n";
  std::int64_t micros = 100;
  for (int pair = 0; pair < 150; ++pair, micros += 1000)
    text += std::to_string(micros) + " tx 7F\n" + std::to_string(micros + 1) + " tx 7F\n" +
            std::to_string(micros + 500) + " count? 0\n";
  text += std::to_string(micros) + " exit 2\n" + std::to_string(micros) + " close\n";
  const check::WireReport report = check::DecodeWire(Parse(text));
  EXPECT_EQ(report.connection.pairs.size(), 100u);
  EXPECT_EQ(report.connection.pairsNotListed, 50u);
  EXPECT_EQ(report.summary.attempts, 150u);
  ASSERT_TRUE(report.fault);
  EXPECT_EQ(report.fault->what, "no answer to any of 150 sync pair(s)");

  const std::string written = check::WireReportText(report);
  EXPECT_NE(written.find("  0.099100 s  sync pair 100 at 115200 baud: no answer\n"
                         "              ... and 50 more\n\nCommands\n"),
            std::string::npos)
      << written;
  const auto json = nlohmann::json::parse(check::WireReportJson(report));
  EXPECT_EQ(json["connection"]["sync_pairs"].size(), 100u);
  EXPECT_EQ(json["connection"]["sync_pairs_not_listed"], 50);
  // Only when something is left out.
  const auto golden = nlohmann::json::parse(ReadGolden("ram-fast-good.json"));
  EXPECT_FALSE(golden["connection"].contains("sync_pairs_not_listed"));
}

TEST(WireDecode, ARunThatEndsBeforeTheDownloadSaysWhy) {
  const std::string header =
      "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n";
  const struct {
    const char* events;
    FaultKind fault;
    const char* what;
  } cases[] = {
      {"0 open \"COM1\"\n15 fail open error=2\n16 reason \"No such file or directory\"\n"
       "30 exit 2\n31 close\n",
       FaultKind::Port, "the line failed: open error=2 (No such file or directory)"},
      // A key ends the CTS wait.
      {"0 open \"COM1\"\n10 rts 1\n20 rts 0\n30 cts? 0 status=0x0000\n"
       "1500030 cts? 0 status=0x0000\n1500100 exit 2\n1500200 close\n",
       FaultKind::NoConnection, "CTS never became active: the wait lasted 1.500 s"},
      // Killed while the pairs went unanswered.
      {"0 open \"COM1\"\n10 rts 1\n20 rts 0\n30 cts? 1 status=0x0010\n"
       "40 state rate=115200\n50 tx 7F\n60 tx 7F\n50070 count? 0\n",
       FaultKind::NoConnection, "no answer to any of 1 sync pair(s)"},
      {"", FaultKind::NoConnection, "the run ended before the wake-up (no RTS pulse)"},
      // Killed in a long wait: it lasted until the last of the folded looks.
      {"0 open \"COM1\"\n10 rts 1\n20 rts 0\n30 cts? 0 status=0x0000 times=9000 last=45000030\n"
       "430000 console \"*\" times=112 last=45000000\n",
       FaultKind::NoConnection, "CTS never became active: the wait lasted 45.000 s"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.what);
    const check::WireReport report = check::DecodeWire(Parse(header + run.events));
    ASSERT_TRUE(report.fault);
    EXPECT_EQ(report.fault->kind, run.fault);
    EXPECT_EQ(report.fault->what, run.what);
    EXPECT_EQ(check::ExitCode(report), 1);
  }
}

// The recorded runs with their looks folded, as the loaders now write
// them, decode as they did unfolded.
TEST(WireDecode, FoldedLooksDecodeAsTheLooksTheyStandFor) {
  for (const char* name : {"flash-good", "ram-save-good", "ram-fast-good"}) {
    SCOPED_TRACE(name);
    const transcript::Transcript recorded = Parse(ReadGolden(std::string(name) + ".trace"));
    std::string folded = transcript::FormatHeader(recorded.header) + "\n";
    transcript::LookFolder folder(
        [&](const transcript::Event& event) { folded += transcript::FormatEvent(event) + "\n"; });
    for (const transcript::Event& event : recorded.events) folder.Add(event);
    folder.Flush();
    EXPECT_LT(folded.size(), ReadGolden(std::string(name) + ".trace").size());
    EXPECT_EQ(check::WireReportText(check::DecodeWire(Parse(folded))),
              ReadGolden(std::string(name) + ".txt"));
  }
}

// The line failing while the pairs go out: the failure is the first fault,
// at its own time and line, never the pair the line cut short.
TEST(WireDecode, ALineFailureDuringTheSyncPairsIsTheFirstFault) {
  const std::string start =
      "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n"
      "0 open \"COM1\"\n10 rts 1\n20 rts 0\n30 cts? 1 status=0x0010\n"
      "40 state rate=115200\n50 tx 7F\n60 tx 7F\n";
  const struct {
    const char* events;
    std::int64_t micros;
    std::size_t line;
    const char* what;
  } cases[] = {
      {"50070 fail count? error=104\n50071 reason \"connection reset\"\n50080 tx 7F\n"
       "50081 fail tx error=32\n50090 exit 2\n50100 close\n",
       50070, 9, "the line failed: count? error=104 (connection reset)"},
      {"50070 count? 0\n50080 tx 7F\n50081 fail tx error=32\n50090 exit 2\n50100 close\n", 50081,
       11, "the line failed: tx error=32"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.what);
    const check::WireReport report = check::DecodeWire(Parse(start + run.events));
    ASSERT_TRUE(report.fault);
    EXPECT_EQ(report.fault->kind, FaultKind::LineFailure);
    EXPECT_EQ(report.fault->micros, run.micros);
    EXPECT_EQ(report.fault->line, run.line);
    EXPECT_EQ(report.fault->what, run.what);
  }
}

// The line closed as the loaders close it after a failure, late enough to
// come after any event of a test.
const std::string CLOSED_AFTER_A_FAILURE =
    "9000000 state rate=115200 cts-flow=0\n9000001 rts 0\n9000002 exit 2\n9000003 close\n";

// A recorded run up to and with its first line that ends in upTo, then the
// lines given, then the line closed.
std::string EndedAfter(const std::string& trace, const std::string& upTo,
                       const std::string& lines) {
  const std::string recorded = ReadGolden(trace + ".trace");
  const std::size_t at = recorded.find(upTo + "\n");
  EXPECT_NE(at, std::string::npos) << upTo;
  return recorded.substr(0, at + upTo.size() + 1) + lines + CLOSED_AFTER_A_FAILURE;
}

// The connection's set-up up to the CTS wait, whose first look finds CTS
// inactive, then the lines given, then the line closed.
std::string WaitingForCts(const std::string& lines) {
  return "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n"
         "0 open \"COM1\"\n5 queues input=4096 output=4096\n6 purge\n"
         "7 state rate=115200 cts-flow=0\n10 rts 1\n20 rts 0\n25 state rate=115200 cts-flow=1\n"
         "30 cts? 0 status=0x0000\n" +
         lines + CLOSED_AFTER_A_FAILURE;
}

// How a run ended, in the words the loaders' result file uses: what the
// host's side says ended it (a time-out, a key, an interrupt), the far end
// hanging up, a port that could not be set up, a complete transcript that
// stops in the middle of a command (never "cut short", which only one
// without its close is).
TEST(WireDecode, NamesTheRunsEndingAsTheResultFileDoes) {
  const std::string busy = "116729 rx FF";  // the completion's second busy byte
  const struct {
    const char* name;
    std::string transcript;
    FaultKind kind;
    std::string what;
    std::optional<std::size_t> command;
  } cases[] = {
      {"TimeOutInTheCtsWait",
       WaitingForCts("1000030 cts? 0 status=0x0000\n"
                     "1000040 timed-out seconds=1 waited-for=\"CTS From The Board\"\n"
                     "1000050 console \"\\nTimed Out After 1.0 Seconds Waiting For CTS From The "
                     "Board\\n\"\n"),
       FaultKind::TimedOut, "the --timeout of 1.0 s ran out waiting for CTS From The Board",
       std::nullopt},
      {"TimeOutInTheSyncPairs",
       WaitingForCts("40 cts? 1 status=0x0010\n50 tx 7F\n60 tx 7F\n50070 count? 0\n"
                     "2000000 timed-out seconds=2.5 waited-for=\"The Board To Echo The Sync "
                     "Bytes\"\n"),
       FaultKind::TimedOut,
       "the --timeout of 2.5 s ran out waiting for The Board To Echo The Sync Bytes", std::nullopt},
      {"TimeOutInTheBusyBytes",
       EndedAfter("flash-good", busy, "116800 timed-out seconds=0.1 waited-for=\"x\"\n"),
       FaultKind::TimedOut, "the --timeout of 0.1 s ran out waiting for x", 3},
      {"KeyInTheCtsWait", WaitingForCts("1000030 cts? 0 status=0x0000\n1000040 key\n"),
       FaultKind::NoConnection,
       "CTS never became active: the wait lasted 1.000 s; a key ended the wait", std::nullopt},
      {"KeyInTheBusyBytes", EndedAfter("flash-good", busy, "116800 key\n"), FaultKind::Interrupted,
       "a key ended the run", 3},
      {"InterruptInTheCtsWait", WaitingForCts("500000 cts? 0 status=0x0000\n500001 interrupt\n"),
       FaultKind::Interrupted,
       "CTS never became active: the wait lasted 0.500 s; an interrupt ended the run (Ctrl-C, "
       "Ctrl-\\, SIGTERM or SIGHUP)",
       std::nullopt},
      // The read the signal cut short found no byte: the loader never
      // looked at it.
      {"InterruptInARead",
       EndedAfter("flash-good", "112266 rx 44",
                  "112300 tx 55\n112400 rx-timeout\n112401 interrupt\n"),
       FaultKind::Interrupted, "an interrupt ended the run (Ctrl-C, Ctrl-\\, SIGTERM or SIGHUP)",
       1},
      // A fault the loader met before the interrupt stays the first.
      {"InterruptAfterASilence",
       EndedAfter("flash-good", "112266 rx 44",
                  "112300 tx 55\n112400 rx-timeout\n112500 console \"x\"\n112600 interrupt\n"),
       FaultKind::Silence, "no echo: the board was silent for 0 ms", 1},
      {"AnOpenCutShortByAnInterrupt",
       "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n"
       "0 open \"COM1\"\n15 fail open error=4\n16 interrupt\n30 exit 2\n31 close\n",
       FaultKind::Interrupted,
       "the run ended before the wake-up (no RTS pulse); an interrupt ended the run (Ctrl-C, "
       "Ctrl-\\, SIGTERM or SIGHUP)",
       std::nullopt},
      {"FarEndGone",
       EndedAfter("flash-good", "112266 rx 44",
                  "112300 tx 55\n112400 fail rx error=104\n112401 hangup\n"
                  "112402 reason \"RFC 2217 server 127.0.0.1:1 closed the connection\"\n"),
       FaultKind::Hangup,
       "the line was dropped: rx error=104 (RFC 2217 server 127.0.0.1:1 closed the connection)", 1},
      {"FarEndGoneAtTheFlowControlChange",
       WaitingForCts("40 cts? 1 status=0x0010\n50 state rate=115200 cts-flow=0\n"
                     "51 fail state error=104\n52 hangup\n"),
       FaultKind::Hangup, "the line was dropped: state error=104", std::nullopt},
      // What the line failed in: the port's set-up, or the line later on.
      {"PurgeBeforeTheWakeUp",
       "c6x-transcript 1 side=host program=praxwen version=V device=COM1 started=T\n"
       "0 open \"COM1\"\n5 queues input=4096 output=4096\n6 purge\n7 fail purge error=5\n"
       "30 exit 2\n31 close\n",
       FaultKind::Port, "the line failed: purge error=5", std::nullopt},
      {"RtsChange", WaitingForCts("40 rts 0\n41 fail rts error=25\n"), FaultKind::Port,
       "the line failed: rts error=25", std::nullopt},
      {"FlowControlChange",
       WaitingForCts("40 cts? 1 status=0x0010\n50 state rate=115200 cts-flow=0\n"
                     "51 fail state error=5\n"),
       FaultKind::Port, "the line failed: state error=5", std::nullopt},
      {"RateChange",
       WaitingForCts("40 cts? 1 status=0x0010\n50 state rate=38400 cts-flow=1\n"
                     "51 fail state error=5\n"),
       FaultKind::LineFailure, "the line failed: state error=5", std::nullopt},
      {"PurgeAfterTheWakeUp",
       WaitingForCts("40 cts? 1 status=0x0010\n50 purge\n51 fail purge error=5\n"),
       FaultKind::LineFailure, "the line failed: purge error=5", std::nullopt},
      // The loader gave up in a command, the wire showing no fault.
      {"StoppedInACommand", EndedAfter("flash-good", busy, ""), FaultKind::FailurePath,
       "the exchange stops in the middle of a command, without a fault on the wire", 3},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    const check::WireReport report = check::DecodeWire(Parse(run.transcript));
    ASSERT_TRUE(report.fault);
    EXPECT_FALSE(report.cutShort);
    EXPECT_EQ(report.fault->kind, run.kind);
    EXPECT_EQ(report.fault->what, run.what);
    EXPECT_EQ(report.fault->command, run.command);
    EXPECT_EQ(check::ExitCode(report), 1);
    const auto json = nlohmann::json::parse(check::WireReportJson(report));
    EXPECT_EQ(json["fault"]["kind"], run::FaultKindName(run.kind));
    EXPECT_EQ(json["cut_short"], false);
  }
}

}  // namespace

// A recorded host's run as a capture shows it: only what crossed the wire
// (bytes, RTS, CTS, the rate), no console, no exit code, and the capture's
// end as its close.
std::string AsCapture(const std::string& hostTrace, bool withModemLines) {
  std::istringstream lines(hostTrace);
  std::string line;
  std::getline(lines, line);
  std::string text =
      "c6x-transcript 1 side=capture program=c6xcheck version=1 device=x.sr started=T "
      "host-tx=D0 board-tx=D1" +
      std::string(withModemLines ? " rts=D2 cts=D3" : "") + "\n";
  std::string last;
  while (std::getline(lines, line)) {
    const std::string kind =
        line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
    last = line.substr(0, line.find(' '));
    const bool modem = kind == "rts" || kind == "cts?";
    if (kind == "tx" || kind == "rx" || kind == "state" || (modem && withModemLines))
      text += line + "\n";
  }
  return text + last + " close\n";
}

TEST(WireDecode, ACaptureDecodesAsTheHostsSideAndMarksWhatTheLineShowed) {
  const struct {
    const char* trace;
    bool modemLines;
    const char* answer;     // a line of the board's, as captured
    const char* changedTo;  // what the capture showed instead ("" leaves it)
    std::optional<FaultKind> fault;
    const char* what;
    const char* row;  // in the report
  } cases[] = {
      {"flash-good", true, "", "", std::nullopt, "", "CTS active after"},
      {"ram-fast-good", true, "", "", std::nullopt, "", "sent whole: echoes ok"},
      {"flash-good", false, "", "", std::nullopt, "",
       "              wake-up not captured (no RTS or CTS channel)\n"},
      {"flash-good", true, " rx 87\n", " framing-error board 87\n", FaultKind::FramingError,
       "a framing error on the board's line in the checksum (read as 0x87)",
       "data block 00001000, 16 bytes: a framing error on the board's line"},
      {"flash-good", true, " rx 87\n", " break board\n", FaultKind::Break,
       "a break on the board's line in place of the checksum", "^ first fault"},
      {"ram-save-good", true, " tx 44\n", " framing-error host 44\n", FaultKind::FramingError,
       "a framing error on the host's line in byte 9 (read as 0x44)", "^ first fault"},
  };
  for (const auto& change : cases) {
    SCOPED_TRACE(std::string(change.trace) + change.changedTo);
    std::string text =
        AsCapture(ReadGolden(std::string(change.trace) + ".trace"), change.modemLines);
    std::size_t line = 0;
    if (*change.answer) {
      const std::size_t at = text.find(change.answer);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, std::string(change.answer).size(), change.changedTo);
      line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at + 1, '\n')) + 1;
    }
    const check::WireReport host = Decode(change.trace);
    const check::WireReport capture = check::DecodeWire(Parse(text));
    const std::string report = check::WireReportText(capture);
    EXPECT_EQ(capture.loader, host.loader);
    EXPECT_EQ(capture.ramMode, host.ramMode);
    EXPECT_NE(report.find(change.row), std::string::npos) << report;
    if (!change.fault) {
      EXPECT_FALSE(capture.fault) << report;
      EXPECT_EQ(capture.commands.size(), host.commands.size());
      continue;
    }
    ASSERT_TRUE(capture.fault);
    EXPECT_EQ(capture.fault->kind, *change.fault);
    EXPECT_EQ(capture.fault->what, change.what);
    EXPECT_EQ(capture.fault->line, line);
  }
}

TEST(WireDecode, ACaptureThatEndsUnconnectedIsAFault) {
  const check::WireReport report = check::DecodeWire(
      Parse("c6x-transcript 1 side=capture program=c6xcheck version=1 device=x.vcd started=T "
            "host-tx=a board-tx=b\n"
            "0 state rate=115200 bits=8 parity=none stop=1\n"
            "100 tx 7F 7F\n"
            "9000 close\n"));
  ASSERT_TRUE(report.fault);
  EXPECT_EQ(report.fault->kind, FaultKind::NoConnection);
  EXPECT_EQ(report.fault->what,
            "the capture ends before the board answered a sync pair (wake-up not captured)");
}

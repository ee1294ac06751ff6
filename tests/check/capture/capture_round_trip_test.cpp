// Captures made of real runs and turned back into transcripts: a run's
// host transcript is drawn as a VCD (c6xcheck vcd), saved by sigrok-cli as
// a session file as PulseView would, and read back by c6xcheck capture. The
// capture's transcript has the same bytes in the same order on each side,
// the same modem-line changes, times within a byte time, the same verdict
// of the decoder, and boardsim --replay of it gives the loader the same
// console and exit code as the run itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "tests/check/capture/sigrok_cli.h"
#include "tests/e2e/loader_run.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "transcript/sender.h"
#include "transcript/transcript_text.h"

namespace {

using transcript::EventKind;
using transcript::Party;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

transcript::Transcript ParseFile(const std::filesystem::path& path) {
  auto parsed = transcript::ParseTranscript(ReadFile(path));
  if (auto* error = std::get_if<transcript::TranscriptError>(&parsed))
    ADD_FAILURE() << path << " line " << error->line << ": " << error->message;
  return std::get<transcript::Transcript>(std::move(parsed));
}

struct TimedByte {
  std::int64_t micros;  // when its frame began
  std::uint8_t value;
};

std::int64_t FrameMicros(std::int64_t rate) { return 10'000'000 / rate; }

// The bytes one party sent, in order, each where its frame lay on the line:
// a write's bytes back to back from its time, a read's bytes ending at its
// time, and none before the frame ahead of it ended, at the rate in
// force. A capture says where each frame began.
std::vector<TimedByte> FramesFrom(const transcript::Transcript& recorded, Party party) {
  std::vector<TimedByte> bytes;
  std::int64_t rate = 115200;
  std::int64_t lineFree = 0;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind == EventKind::State && event.NumberField("rate").value_or(0) > 0)
      rate = *event.NumberField("rate");
    if (transcript::SenderOf(recorded.header.side, event.kind) != party) continue;
    const std::int64_t frame = FrameMicros(rate);
    const bool read =
        event.kind == EventKind::Rx && recorded.header.side != transcript::Side::Capture;
    // A read's bytes end when they were read (c6xcheck vcd looks back 64
    // frames at the most).
    const auto framesRead =
        static_cast<std::int64_t>(std::min<std::size_t>(event.bytes.size(), 64));
    std::int64_t at = event.micros - (read ? framesRead * frame : 0);
    for (const std::uint8_t byte : event.bytes) {
      at = std::max(at, lineFree);
      bytes.push_back({at, byte});
      lineFree = at += frame;
    }
  }
  return bytes;
}

// A fault's or a problem's text without the lengths of silences, which the
// two sides measure from different ends.
std::string WithoutMilliseconds(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+ ms"), "N ms");
}

struct Change {
  std::int64_t micros;
  bool level;
};

// Where a modem line changed, from inactive: RTS, or CTS as the host looked
// at it (cts?) or the board drove it (cts).
std::vector<Change> ChangesOf(const transcript::Transcript& recorded, bool cts) {
  std::vector<Change> changes;
  bool level = false;
  for (const transcript::Event& event : recorded.events) {
    const bool ofLine = cts ? event.kind == EventKind::ModemQuery || event.kind == EventKind::Cts
                            : event.kind == EventKind::Rts;
    if (!ofLine || (event.number != 0) == level) continue;
    level = event.number != 0;
    changes.push_back({event.micros, level});
  }
  return changes;
}

struct CapturedRun {
  const char* name;
  const char* loader;
  std::vector<std::string> options;
  std::vector<std::string> boardOptions;
  int exitCode;
};

void PrintTo(const CapturedRun& run, std::ostream* out) { *out << run.name; }

const CapturedRun RUNS[] = {
    // A board's busy bytes come while it writes the flash, not back to back
    // faster than the line carries them, as boardsim sends them by default.
    {"Flash", PRAXWEN_PATH, {}, {"--busy-interval", "1"}, 0},
    {"RamSave", VOSKRAM_PATH, {"-Ms"}, {}, 0},
    {"RamFast", VOSKRAM_PATH, {"-Mf"}, {}, 0},
    {"FlashFallingBackTo38400", PRAXWEN_PATH, {}, {"--rate", "38400"}, 0},
    {"FlashWithACorruptEcho", PRAXWEN_PATH, {}, {"--corrupt-echo", "1:5"}, 2},
};

class CaptureRoundTrip : public testing::TestWithParam<CapturedRun> {
 protected:
  void SetUp() override {
    for (int lane = 0; lane < 4; ++lane) {
      const std::string name = "T.X" + std::to_string(lane);
      scratch.WriteFile(name, ReadFile(std::string(WIRE_GOLDEN_DIR) + "/" + name));
    }
    loader = scratch.LinkProgram(GetParam().loader);
    RequireSigrokCli(sigrok);
  }

  // The loader against a board; its transcript when trace is given.
  ProgramResult Load(const BoardsimProcess& board, const std::string& trace = "") {
    std::vector<std::string> arguments{"T"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    std::vector<std::pair<std::string, std::string>> environment{{"COM1", board.Url()}};
    if (!trace.empty()) environment.emplace_back("C6X_TRACE", Path(trace));
    return RunProgram({.program = loader,
                       .arguments = arguments,
                       .environment = environment,
                       .workingDirectory = scratch.Path(),
                       .timeLimit = std::chrono::seconds(60)});
  }

  std::string Path(const std::string& name) const { return (scratch.Path() / name).string(); }

  ProgramResult Check(std::vector<std::string> arguments) const {
    return RunProgram({.program = C6XCHECK_PATH,
                       .arguments = std::move(arguments),
                       .timeLimit = std::chrono::seconds(120)});
  }

  std::string Captured(const std::string& trace);

  ScratchDirectory scratch;
  std::filesystem::path loader;
  std::string sigrok;
};

// The capture of a recorded run's line, drawn and saved as a session as
// PulseView would, turned back into a transcript; the transcript's name.
std::string CaptureRoundTrip::Captured(const std::string& trace) {
  const std::string vcd = Path(trace + ".vcd"), session = Path(trace + ".sr");
  const std::string made = Path(trace + ".capture");
  const ProgramResult drawn = Check({"vcd", Path(trace), vcd});
  EXPECT_EQ(drawn.exitCode, 0) << drawn.standardOutput;
  const ProgramResult saved = RunProgram({.program = sigrok,
                                          .arguments = {"-I", "vcd", "-i", vcd, "-o", session},
                                          .timeLimit = std::chrono::seconds(60)});
  EXPECT_EQ(saved.exitCode, 0) << saved.standardError;
  const ProgramResult captured = Check({"capture", session, "--host-tx", "host_tx", "--board-tx",
                                        "board_tx", "--rts", "rts", "--cts", "cts", "-o", made});
  EXPECT_EQ(captured.exitCode, 0) << captured.standardOutput;
  EXPECT_EQ(captured.standardOutput.rfind("c6xcheck capture: " + made + ": ", 0), 0U)
      << captured.standardOutput;
  return made;
}

TEST_P(CaptureRoundTrip, TheCaptureOfARunIsItsTranscriptAgain) {
  const CapturedRun& run = GetParam();
  // A paced board that takes 1 ms to answer, as a board's loader takes its
  // time: the drawing of its side keeps each answer after the byte it
  // answers even where a busy machine stamps the board's bytes late.
  std::vector<std::string> boardOptions{"--once", "--pace",       "--turnaround-us",
                                        "1000",   "--transcript", Path("board.trace")};
  boardOptions.insert(boardOptions.end(), run.boardOptions.begin(), run.boardOptions.end());
  ProgramResult original;
  {
    BoardsimProcess board(boardOptions);
    original = Load(board, "host.trace");
    board.Stop();
  }
  ASSERT_EQ(original.exitCode, run.exitCode) << original.standardOutput;

  // The slowest rate of the run bounds a byte's time.
  const std::int64_t byteMicros =
      FrameMicros(run.boardOptions.empty() || run.boardOptions[0] != "--rate" ? 115200 : 38400);
  for (const std::string side : {"host", "board"}) {
    SCOPED_TRACE(side + "'s side");
    const transcript::Transcript recorded = ParseFile(Path(side + ".trace"));
    const transcript::Transcript capture = ParseFile(Captured(side + ".trace"));
    EXPECT_EQ(capture.header.side, transcript::Side::Capture);
    EXPECT_EQ(capture.header.channels,
              (transcript::CaptureChannels{"host_tx", "board_tx", "rts", "cts"}));

    for (const Party party : {Party::Host, Party::Board}) {
      SCOPED_TRACE(party == Party::Host ? "host's bytes" : "board's bytes");
      const std::vector<TimedByte> sent = FramesFrom(recorded, party);
      const std::vector<TimedByte> seen = FramesFrom(capture, party);
      ASSERT_EQ(seen.size(), sent.size());
      for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(seen[i].value, sent[i].value) << "byte " << i;
        EXPECT_LE(std::abs(seen[i].micros - sent[i].micros), byteMicros) << "byte " << i;
      }
    }
    for (const bool cts : {false, true}) {
      SCOPED_TRACE(cts ? "CTS" : "RTS");
      const std::vector<Change> changed = ChangesOf(recorded, cts);
      const std::vector<Change> seen = ChangesOf(capture, cts);
      ASSERT_EQ(seen.size(), changed.size());
      ASSERT_FALSE(seen.empty());
      for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].level, changed[i].level) << i;
        EXPECT_LE(std::abs(seen[i].micros - changed[i].micros), byteMicros) << i;
      }
    }

    // The decoder's verdict: the same loader, connection, commands and fault.
    // Only of the host's side: the board's says when the board handed its
    // bytes to the line, not when they crossed it, and its drawing may lay
    // the host's next byte before the echo that byte waited for.
    if (side != "host") continue;
    const check::WireReport fromRecorded = check::DecodeWire(recorded);
    const check::WireReport fromCapture = check::DecodeWire(capture);
    EXPECT_EQ(fromCapture.loader, fromRecorded.loader);
    EXPECT_EQ(fromCapture.ramMode, fromRecorded.ramMode);
    ASSERT_EQ(fromCapture.connection.pairs.size(), fromRecorded.connection.pairs.size());
    for (std::size_t i = 0; i < fromRecorded.connection.pairs.size(); ++i) {
      EXPECT_EQ(fromCapture.connection.pairs[i].rate, fromRecorded.connection.pairs[i].rate) << i;
      EXPECT_EQ(fromCapture.connection.pairs[i].answered,
                fromRecorded.connection.pairs[i].answered);
    }
    ASSERT_EQ(fromCapture.commands.size(), fromRecorded.commands.size());
    for (std::size_t i = 0; i < fromRecorded.commands.size(); ++i) {
      EXPECT_EQ(check::CommandTitle(fromCapture.commands[i]),
                check::CommandTitle(fromRecorded.commands[i]))
          << i;
      EXPECT_EQ(fromCapture.commands[i].complete, fromRecorded.commands[i].complete) << i;
      EXPECT_EQ(WithoutMilliseconds(fromCapture.commands[i].problem),
                WithoutMilliseconds(fromRecorded.commands[i].problem))
          << i;
    }
    ASSERT_EQ(fromCapture.fault.has_value(), fromRecorded.fault.has_value())
        << check::WireReportText(fromCapture);
    if (fromRecorded.fault) {
      EXPECT_EQ(fromCapture.fault->kind, fromRecorded.fault->kind);
      EXPECT_EQ(fromCapture.fault->command, fromRecorded.fault->command);
      EXPECT_EQ(WithoutMilliseconds(fromCapture.fault->what),
                WithoutMilliseconds(fromRecorded.fault->what));
    }
  }

  // Without the modem lines the exchange decodes the same; the wake-up is
  // not in it.
  const ProgramResult withoutModem =
      Check({"capture", Path("host.trace.sr"), "--host-tx", "host_tx", "--board-tx", "board_tx",
             "-o", Path("no-modem.capture")});
  ASSERT_EQ(withoutModem.exitCode, 0) << withoutModem.standardOutput;
  const check::WireReport fromRecorded = check::DecodeWire(ParseFile(Path("host.trace")));
  const check::WireReport fromCapture = check::DecodeWire(ParseFile(Path("no-modem.capture")));
  EXPECT_FALSE(fromCapture.connection.wakeUpCaptured);
  EXPECT_NE(check::WireReportText(fromCapture)
                .find("              wake-up not captured (no RTS or CTS channel)\n"),
            std::string::npos);
  ASSERT_EQ(fromCapture.commands.size(), fromRecorded.commands.size());
  for (std::size_t i = 0; i < fromRecorded.commands.size(); ++i)
    EXPECT_EQ(fromCapture.commands[i].complete, fromRecorded.commands[i].complete) << i;
  EXPECT_EQ(fromCapture.fault.has_value(), fromRecorded.fault.has_value());

  // The board of the capture, played again, gives the loader the same run.
  // The board's side is the one whose drawing shows when the board's bytes
  // came: the host's says when they were read.
  BoardsimProcess replay({"--once", "--replay", Path("board.trace.capture")});
  const ProgramResult replayed = Load(replay);
  // Measured times aside: the replay's own download takes its own time.
  EXPECT_EQ(NormalizedConsole(replayed.standardOutput), NormalizedConsole(original.standardOutput));
  EXPECT_EQ(replayed.exitCode, original.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Runs, CaptureRoundTrip, testing::ValuesIn(RUNS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

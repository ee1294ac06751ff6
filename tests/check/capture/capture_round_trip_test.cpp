// Captures made of real runs and turned back into transcripts: a run's
// transcript of either side is drawn as a VCD (c6xcheck vcd), saved by
// sigrok-cli as a session file as PulseView would, and read back by
// c6xcheck capture. Against a board that answers at once and one that takes
// its time alike, the capture's transcript has the same bytes on each side,
// the two sides' bytes in the transcript's order, frames that never overlap
// on one line, the same modem-line changes, the same verdict of the decoder,
// and boardsim --replay of it gives the loader the same console and exit
// code as the run itself. Times measured on a live run are compared by their
// order only, so that a busy machine does not change the verdict.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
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

std::int64_t FrameMicros(std::int64_t rate) { return 10'000'000 / rate; }

// Each byte on the line, in the transcript's order: who sent it and what.
struct SentByte {
  Party party;
  std::uint8_t value;
  bool operator==(const SentByte&) const = default;
};

void PrintTo(const SentByte& byte, std::ostream* out) {
  *out << (byte.party == Party::Host ? "host " : "board ") << static_cast<int>(byte.value);
}

std::vector<SentByte> BytesInOrder(const transcript::Transcript& recorded) {
  std::vector<SentByte> bytes;
  for (const transcript::Event& event : recorded.events) {
    const std::optional<Party> party = transcript::SenderOf(recorded.header.side, event.kind);
    if (!party) continue;
    for (const std::uint8_t byte : event.bytes) bytes.push_back({*party, byte});
  }
  return bytes;
}

// What a capture guarantees of one party's frames: they begin in order, each
// at least a frame after the one before (a write's bytes back to back from
// its time), at the rate in force. Frame times are whole microseconds.
void ExpectFramesApart(const transcript::Transcript& capture, Party party) {
  std::int64_t rate = 115200;
  std::optional<std::int64_t> lineFree;
  std::size_t index = 0;
  for (const transcript::Event& event : capture.events) {
    if (event.kind == EventKind::State && event.NumberField("rate").value_or(0) > 0)
      rate = *event.NumberField("rate");
    if (transcript::SenderOf(capture.header.side, event.kind) != party) continue;
    if (lineFree) {
      EXPECT_GE(event.micros, *lineFree - 2) << "byte " << index;
    }
    index += event.bytes.size();
    lineFree = event.micros + static_cast<std::int64_t>(event.bytes.size()) * FrameMicros(rate);
  }
}

// A fault's or a problem's text without the lengths of silences, which the
// two sides measure from different ends.
std::string WithoutMilliseconds(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+ ms"), "N ms");
}

// The levels a modem line took, from inactive: RTS, or CTS as the host
// looked at it (cts?) or the board drove it (cts).
std::vector<bool> LevelsOf(const transcript::Transcript& recorded, bool cts) {
  std::vector<bool> levels;
  bool level = false;
  for (const transcript::Event& event : recorded.events) {
    const bool ofLine = cts ? event.kind == EventKind::ModemQuery || event.kind == EventKind::Cts
                            : event.kind == EventKind::Rts;
    if (!ofLine || (event.number != 0) == level) continue;
    level = event.number != 0;
    levels.push_back(level);
  }
  return levels;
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
    {"FlashWithAWrongDataChecksum", PRAXWEN_PATH, {}, {"--wrong-checksum", "5"}, 2},
    {"RamSaveWithACorruptEcho", VOSKRAM_PATH, {"-Ms"}, {"--corrupt-echo", "1:3"}, 2},
    {"RamFastWithAWrongChecksum", VOSKRAM_PATH, {"-Mf"}, {"--wrong-checksum", "1"}, 2},
};

// How the board's bytes are timed: at once, as boardsim answers by default
// (and a device server on loopback), or each at its wire time after a
// millisecond's turnaround, as a board's loader takes its time.
struct BoardPace {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const BoardPace& pace, std::ostream* out) { *out << pace.name; }

const BoardPace PACES[] = {
    {"AtOnce", {}},
    {"Paced", {"--pace", "--turnaround-us", "1000"}},
};

class CaptureRoundTrip : public testing::TestWithParam<std::tuple<CapturedRun, BoardPace>> {
 protected:
  void SetUp() override {
    for (int lane = 0; lane < 4; ++lane) {
      const std::string name = "T.X" + std::to_string(lane);
      scratch.WriteFile(name, ReadFile(std::string(WIRE_GOLDEN_DIR) + "/" + name));
    }
    loader = scratch.LinkProgram(Run().loader);
    RequireSigrokCli(sigrok);
  }

  // The loader against a board; its transcript when trace is given.
  ProgramResult Load(const BoardsimProcess& board, const std::string& trace = "") {
    std::vector<std::string> arguments{"T"};
    arguments.insert(arguments.end(), Run().options.begin(), Run().options.end());
    std::vector<std::pair<std::string, std::string>> environment{{"COM1", board.Url()}};
    if (!trace.empty()) environment.emplace_back("C6X_TRACE", Path(trace));
    return RunProgram({.program = loader,
                       .arguments = arguments,
                       .environment = environment,
                       .workingDirectory = scratch.Path(),
                       .timeLimit = std::chrono::seconds(60)});
  }

  static const CapturedRun& Run() { return std::get<0>(GetParam()); }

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
  const CapturedRun& run = Run();
  std::vector<std::string> boardOptions{"--once", "--transcript", Path("board.trace")};
  const BoardPace& pace = std::get<1>(GetParam());
  boardOptions.insert(boardOptions.end(), pace.options.begin(), pace.options.end());
  boardOptions.insert(boardOptions.end(), run.boardOptions.begin(), run.boardOptions.end());
  ProgramResult original;
  {
    BoardsimProcess board(boardOptions);
    original = Load(board, "host.trace");
    board.Stop();
  }
  ASSERT_EQ(original.exitCode, run.exitCode) << original.standardOutput;

  for (const std::string side : {"host", "board"}) {
    SCOPED_TRACE(side + "'s side");
    const transcript::Transcript recorded = ParseFile(Path(side + ".trace"));
    const transcript::Transcript capture = ParseFile(Captured(side + ".trace"));
    EXPECT_EQ(capture.header.side, transcript::Side::Capture);
    EXPECT_EQ(capture.header.channels,
              (transcript::CaptureChannels{"host_tx", "board_tx", "rts", "cts"}));

    // Each side's bytes, and the two sides in the order the transcript has
    // them: a side's answer after what it answers.
    const std::vector<SentByte> sent = BytesInOrder(recorded);
    const std::vector<SentByte> seen = BytesInOrder(capture);
    ASSERT_EQ(seen.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(seen[i], sent[i]) << "byte " << i;
    for (const Party party : {Party::Host, Party::Board}) {
      SCOPED_TRACE(party == Party::Host ? "host's frames" : "board's frames");
      ExpectFramesApart(capture, party);
    }
    for (const bool cts : {false, true}) {
      SCOPED_TRACE(cts ? "CTS" : "RTS");
      const std::vector<bool> levels = LevelsOf(capture, cts);
      EXPECT_EQ(levels, LevelsOf(recorded, cts));
      EXPECT_FALSE(levels.empty());
    }

    // The decoder's verdict: the same loader, connection, commands and fault.
    // Only of the host's side: the board's says when the board handed its
    // bytes to the line, and the silences it measures are the board's.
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

  // The board of either side's capture, played again, gives the loader the
  // same run: measured times aside, as the replay's download takes its own.
  for (const std::string side : {"host", "board"}) {
    SCOPED_TRACE("the replay of the " + side + "'s side");
    BoardsimProcess replay({"--once", "--replay", Path(side + ".trace.capture")});
    const ProgramResult replayed = Load(replay);
    EXPECT_EQ(NormalizedConsole(replayed.standardOutput),
              NormalizedConsole(original.standardOutput));
    EXPECT_EQ(replayed.exitCode, original.exitCode);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CaptureRoundTrip,
                         testing::Combine(testing::ValuesIn(RUNS), testing::ValuesIn(PACES)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace

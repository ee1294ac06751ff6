// boardsim as a process, against the port layer's RFC 2217 client: the
// negotiation, every byte value both ways, a change of rate, the RTS pulse,
// CTS changes as the board makes them, purge, and the quirk switches that
// imitate other servers. Also its command line and its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "serial/device.h"
#include "serial/port.h"
#include "serial/rfc2217/rfc2217_line.h"
#include "sim/server/report_json.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/cts_wait.h"
#include "tests/support/scratch_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BoardsimServerTest : public testing::Test {
 protected:
  void SetUp() override { platform::CaptureConsoleOutput(&console); }
  void TearDown() override { platform::CaptureConsoleOutput(nullptr); }

  // The line as OpenPort leaves it: 2000 ms reads, 100 ms writes, 8N1 at the
  // rate, no flow control, RTS and DTR off.
  std::unique_ptr<serial::LineDriver> OpenLine(const BoardsimProcess& board,
                                               std::uint32_t rate = 115200,
                                               const serial::Rfc2217Timing& timing = {}) {
    std::unique_ptr<serial::LineDriver> line = MakeRfc2217LineDriver(timing);
    EXPECT_TRUE(line->Open(board.Url())) << console;
    EXPECT_TRUE(line->SetTimeouts(serial::LineTimeouts{2000, 0, 2000, 0, 100}));
    serial::LineSettings settings;
    settings.baudRate = rate;
    EXPECT_TRUE(line->SetState(settings)) << console;
    return line;
  }

  // The connection's wake-up: the RTS pulse, then flow control on; true once
  // CTS has gone active.
  static bool Wake(serial::LineDriver& line) {
    serial::LineSettings settings;
    if (!line.SetRts(true) || !line.SetRts(false) || !line.GetState(settings)) return false;
    settings.ctsOutputFlow = true;
    settings.rts = serial::RtsMode::Handshake;
    return line.SetState(settings) && WaitForCts(line, true);
  }

  static void Send(serial::LineDriver& line, const Bytes& bytes) {
    for (const std::uint8_t byte : bytes) ASSERT_TRUE(line.WriteByte(byte));
  }

  static Bytes Read(serial::LineDriver& line, std::size_t count) {
    Bytes got;
    while (got.size() < count) {
      int byte = serial::NO_BYTE;
      if (!line.ReadByte(byte) || byte == serial::NO_BYTE) break;
      got.push_back(static_cast<std::uint8_t>(byte));
    }
    return got;
  }

  static std::size_t Waiting(serial::LineDriver& line) {
    std::size_t count = 0;
    EXPECT_TRUE(line.InputCount(count));
    return count;
  }

  std::string console;
};

TEST_F(BoardsimServerTest, WakesAndEchoesEveryByteValue) {
  BoardsimProcess board;
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  EXPECT_GE(line->CtsActivationReports(), 1u);
  Send(*line, {0x7F, 0x7F});
  EXPECT_EQ(Read(*line, 2), (Bytes{0x7F, 0x7F}));

  // A header command whose name is every byte value but 0, then the
  // sequences a telnet layer could mangle; the board echoes each byte.
  Bytes bytes{0x00};
  for (int value = 1; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  for (const Bytes& tricky :
       {Bytes{0x0D, 0x0A}, Bytes{0xFF, 0xFF}, Bytes{0xFF, 0x0D}, Bytes{0x0D, 0x00}}) {
    bytes.insert(bytes.end(), tricky.begin(), tricky.end());
  }
  Send(*line, bytes);
  EXPECT_EQ(Read(*line, bytes.size()), bytes);
  line.reset();

  const nlohmann::json reports = board.WaitForReports(1);
  ASSERT_EQ(reports.size(), 1u) << board.Output();
  const nlohmann::json& report = reports[0];
  EXPECT_EQ(report["wakePulses"], 1);
  ASSERT_GE(report["rtsEdges"].size(), 3u);
  EXPECT_EQ(report["rtsEdges"][0]["active"], true);  // the pulse
  EXPECT_EQ(report["rtsEdges"][1]["active"], false);
  EXPECT_EQ(report["rtsEdges"][2]["active"], true);  // the handshake's RTS
  EXPECT_EQ(report["ctsEdges"].size(), 1u);
  EXPECT_EQ(report["commands"][0]["bytes"], sim::HexBytes(bytes));
  // The line as the client left it: it closed without switching anything off.
  EXPECT_EQ(report["finalHandshake"], true);
  EXPECT_EQ(report["finalHostRate"], 115200);
  EXPECT_EQ(report["connection"], 1);
}

TEST_F(BoardsimServerTest, NewRateReachesTheBoard) {
  BoardsimProcess board({"--rate", "38400"});
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  Send(*line, {0x7F, 0x7F});
  platform::SleepMilliseconds(100);
  EXPECT_EQ(Waiting(*line), 0u);  // garbled on the way: no answer
  serial::LineSettings settings;
  ASSERT_TRUE(line->GetState(settings));
  settings.baudRate = 38400;
  ASSERT_TRUE(line->SetState(settings));
  Send(*line, {0x7F, 0x7F});
  EXPECT_EQ(Read(*line, 2), (Bytes{0x7F, 0x7F}));
  line.reset();
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"], "BF BF 7F 7F");
  EXPECT_EQ(report["finalHostRate"], 38400);
}

TEST_F(BoardsimServerTest, PurgeDropsWhatTheBoardSent) {
  BoardsimProcess board({"--garbage-after-sync", "300"});
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  Send(*line, {0x0F, 0x0F});
  const unsigned long deadline = platform::MillisecondsSinceStart() + 2000;
  while (Waiting(*line) < 302 && platform::MillisecondsSinceStart() < deadline)
    platform::SleepMilliseconds(5);
  EXPECT_EQ(Waiting(*line), 302u);
  ASSERT_TRUE(line->Purge());
  EXPECT_EQ(Waiting(*line), 0u);
}

TEST_F(BoardsimServerTest, BoardDroppingCtsIsReportedAndHoldsTheClient) {
  BoardsimProcess board({"--cts-hold", "1:300"});
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  Send(*line, {0x7F, 0x7F, 0x04});  // CTS drops after the start command's byte
  EXPECT_EQ(Read(*line, 5), (Bytes{0x7F, 0x7F, 0x04, 0x04, 0x00}));
  EXPECT_TRUE(WaitForCts(*line, false));
  EXPECT_TRUE(WaitForCts(*line, true));
  line.reset();
  EXPECT_EQ(board.WaitForReports(1).at(0)["ctsEdges"].size(), 3u);
}

// Servers that answer neither masks nor purges, and report the modem state
// by sampling it once a second: the client still gets through.
TEST_F(BoardsimServerTest, QuirkSwitchesImitateOtherServers) {
  BoardsimProcess board(
      {"--quirk-no-mask-reply", "--quirk-no-purge-reply", "--quirk-modem-sampling", "1000"});
  serial::Rfc2217Timing timing;
  timing.replyMs = 300;
  auto line = OpenLine(board, 115200, timing);
  ASSERT_TRUE(line->Purge());
  ASSERT_TRUE(Wake(*line));
  Send(*line, {0x7F, 0x7F});
  EXPECT_EQ(Read(*line, 2), (Bytes{0x7F, 0x7F}));
  line.reset();
  const nlohmann::json report = board.WaitForReports(1).at(0);
  // CTS rose 100 ms after the pulse; no edge was reported, the client asked.
  EXPECT_EQ(report["ctsEdges"].size(), 1u);
}

// Through the USB adapter's latency timer every byte still comes back, in
// order, the answers after the echoes.
TEST_F(BoardsimServerTest, UsbAdapterTimerPassesEveryByteInOrder) {
  BoardsimProcess board({"--latency-us", "2000"});
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  const Bytes header = {0x7F, 0x7F, 0x00, 0x41, 0x00, 1, 1, 0, 0, 0, 0, 1};
  Send(*line, header);
  Bytes expected = header;
  expected.insert(expected.end(), {0x44, 1});
  EXPECT_EQ(Read(*line, expected.size()), expected);
}

TEST_F(BoardsimServerTest, ReportKeepsEveryConnectionAndTheFlashBetweenThem) {
  BoardsimProcess board;
  for (int connection = 0; connection < 2; ++connection) {
    auto line = OpenLine(board);
    ASSERT_TRUE(Wake(*line));
    const Bytes header = {0x7F, 0x7F, 0x00, 0x41, 0x00, 1, 1, 0, 0, 0, 0, 1};
    Send(*line, header);
    Bytes expected = header;
    expected.insert(expected.end(), {0x44, connection == 0 ? std::uint8_t{1} : std::uint8_t{0}});
    EXPECT_EQ(Read(*line, expected.size()), expected);
    if (connection == 0) {
      const Bytes rest = {0x01, 0, 0, 0x10, 0, 0x03};
      Send(*line, rest);
      EXPECT_EQ(Read(*line, 11), (Bytes{0x01, 0, 0, 0x10, 0, 0x11, 0x01, 0x03, 0x03, 0xFF, 0xFF}));
      EXPECT_EQ(Read(*line, 1), (Bytes{0x04}));
    }
    line.reset();
    board.WaitForReports(static_cast<std::size_t>(connection) + 1);
  }
  const nlohmann::json reports = board.StopAndReadReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["flash"]["stored"], true);
  EXPECT_EQ(reports[1]["flash"]["programName"], "A");
  EXPECT_EQ(reports[1]["commands"][0]["result"], 0);  // name exists
  EXPECT_EQ(reports[1]["flashFileSystem"][0]["name"], "A");
  EXPECT_EQ(reports[1]["connection"], 2);
}

// A second client is told at once why it cannot have the board, and the
// first is served on as if nothing had happened.
TEST_F(BoardsimServerTest, ClientThatComesWhileAnotherIsServedIsToldTheBoardIsBusy) {
  BoardsimProcess board;
  auto first = OpenLine(board);
  ASSERT_TRUE(Wake(*first));
  auto second = serial::MakeRfc2217LineDriver();
  EXPECT_FALSE(second->Open(board.Url()));
  EXPECT_EQ(second->TakeFailureReason(),
            "RFC 2217 server 127.0.0.1:" + std::to_string(board.Port()) +
                " closed the connection: \"boardsim: board busy: serving another connection\"");
  second.reset();
  Send(*first, {0x7F, 0x7F});
  EXPECT_EQ(Read(*first, 2), (Bytes{0x7F, 0x7F}));
  first.reset();
  const nlohmann::json reports = board.StopAndReadReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["fromHost"], "7F 7F");
}

TEST_F(BoardsimServerTest, StopRequestEndsTheConnectionAndWritesItsReport) {
  BoardsimProcess board;
  auto line = OpenLine(board);
  ASSERT_TRUE(Wake(*line));
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_EQ(board.Reports().size(), 1u);
  EXPECT_EQ(board.Reports()[0]["wakePulses"], 1);
}

TEST(BoardsimProgram, OnceEndsAfterTheFirstConnection) {
  BoardsimProcess board({"--once"});
  {
    std::string console;
    platform::CaptureConsoleOutput(&console);
    auto line = serial::MakeRfc2217LineDriver();
    EXPECT_TRUE(line->Open(board.Url()));
    platform::CaptureConsoleOutput(nullptr);
  }
  const auto deadline = platform::MillisecondsSinceStart() + 5000;
  while (board.Reports().empty() && platform::MillisecondsSinceStart() < deadline)
    platform::SleepMilliseconds(5);
  platform::SleepMilliseconds(100);
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_EQ(board.Reports().size(), 1u);
}

// Waits for it to listen however slowly it starts, then ends it: all it
// printed is the address with the port it listens on (its line ending in
// "\r\n" from boardsim.exe, whose C runtime writes text mode).
TEST(BoardsimProgram, PrintsItsAddress) {
  BoardsimProcess board({"--listen", "127.0.0.1:0"});
  EXPECT_EQ(board.Stop(), 0);
  const std::string lineEnd = IsWindowsProgram(BoardsimPath()) ? "\r\n" : "\n";
  EXPECT_EQ(board.Output(), "rfc2217://127.0.0.1:" + std::to_string(board.Port()) + lineEnd);
}

struct BadOption {
  std::vector<std::string> arguments;
  std::string message;  // a part of what boardsim says
};

TEST(BoardsimProgram, BadOptionsEndWithAMessageAndCode2) {
  const std::vector<BadOption> cases = {
      {{"--rate", "9600"}, "--rate: 9600 not in {115200,38400}"},
      {{"--corrupt-echo", "3"}, "--corrupt-echo: 3 is not of the form A:B"},
      {{"--result", "1:256"}, "--result: 256 is not a number from 0 to 255"},
      {{"--listen", "127.0.0.1"}, "--listen: 127.0.0.1 is not of the form HOST:PORT"},
      {{"--other-answer", "0x1G"}, "--other-answer: 0x1G is not a number from 0 to 255"},
      {{"--latency-us", "0"}, "--latency-us: Value 0 not in range 1 to 1000000"},
      {{"--latency-us", "1ms"}, "--latency-us: Value 1ms not in range 1 to 1000000"},
      {{"--flash-capacity", "-1"}, "--flash-capacity: Value -1 not in range 0 to 4294967296"},
      {{"--no-such-option"}, "--no-such-option"},
      {{"--pty", "board", "--listen", "127.0.0.1:0"}, "--listen excludes --pty"},
      {{"--pty", "board", "--latency-us", "100"},
       "--pty: --latency-us and the --quirk options concern RFC 2217 only"},
  };
  for (const BadOption& bad : cases) {
    const ProgramResult run = RunProgram({.program = BoardsimPath(), .arguments = bad.arguments});
    EXPECT_EQ(run.exitCode, 2) << bad.message;
    EXPECT_NE(run.standardError.find(bad.message), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
  }
}

TEST(BoardsimProgram, RefusesAnOutputThatIsTheRecordingItPlaysBeforeItListens) {
  // The same file under its own name, a symbolic link and a hard link.
  ScratchDirectory scratch;
  const std::string recording =
      "c6x-transcript 1 side=board program=boardsim version=3.0 "
      "device=d started=s\n0 close\n";
  scratch.WriteFile("rec.trace", recording);
  const std::filesystem::path played = scratch.Path() / "rec.trace";
  std::filesystem::create_symlink(played, scratch.Path() / "symbolic.trace");
  std::filesystem::create_hard_link(played, scratch.Path() / "hard.trace");
  for (const auto& [option, name] :
       {std::pair{"--transcript", "rec.trace"}, std::pair{"--report", "symbolic.trace"},
        std::pair{"--port-file", "hard.trace"}}) {
    const std::string output = (scratch.Path() / name).string();
    const ProgramResult run =
        RunProgram({.program = BoardsimPath(),
                    .arguments = {"--once", "--replay", played.string(), option, output}});
    EXPECT_EQ(run.exitCode, 2) << option;
    EXPECT_EQ(run.standardError, "boardsim: " + std::string(option) + " " + output +
                                     " is the recording --replay plays (" + played.string() +
                                     "): it would be written over\n");
    EXPECT_EQ(run.standardOutput, "");  // it never listened
    EXPECT_EQ(scratch.ReadFile("rec.trace"), recording);
  }
}

TEST(BoardsimProgram, RefusesARecordingLongerThanAReplayPlaysByItsSize) {
  // 8 GiB of nothing, which takes no room on the disk: refused before a
  // byte of it is read.
  ScratchDirectory scratch;
  const std::filesystem::path played = scratch.WriteFile("huge.trace", "");
  std::filesystem::resize_file(played, std::uintmax_t{8} << 30);
  const ProgramResult run =
      RunProgram({.program = BoardsimPath(), .arguments = {"--once", "--replay", played.string()}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, "boardsim: replay: " + played.string() +
                                   " holds 8589934592 bytes, more than the 256 MiB a recording "
                                   "to replay may hold\n");
  EXPECT_EQ(run.standardOutput, "");
}

TEST(BoardsimProgram, HelpNamesTheOptions) {
  const ProgramResult run = RunProgram({.program = BoardsimPath(), .arguments = {"--help"}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.standardOutput.find("--corrupt-echo"), std::string::npos);
}

}  // namespace

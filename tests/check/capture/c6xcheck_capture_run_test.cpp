// `c6xcheck capture` as a process on small captures written here: a frame
// with a bad stop bit on the board's line is the decoder's fault at that
// byte, a capture without RTS and CTS decodes and says the wake-up is not
// in it, and what keeps a capture from being read is one line and exit
// code 2: sigrok-cli missing, a channel the capture does not have.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/check/capture/sigrok_cli.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One 8N1 frame on a line, from its start bit's edge.
struct DrawnFrame {
  char line;  // 'h': host_tx, 'b': board_tx
  std::int64_t micros;
  std::uint8_t value;
  bool stopBit = true;  // false: the line is still low at the stop bit
  unsigned rate = 115200;
};

// A VCD at 1 us of host_tx and board_tx carrying the frames, idle high
// between them, ending at endMicros.
std::string VcdOf(const std::vector<DrawnFrame>& frames, std::int64_t endMicros) {
  std::map<std::int64_t, std::string> changes{{0, "1h\n1b\n"}};
  for (const DrawnFrame& frame : frames) {
    const double bitMicros = 1e6 / frame.rate;
    std::vector<int> bits{0};
    for (int bit = 0; bit < 8; ++bit) bits.push_back((frame.value >> bit) & 1);
    bits.push_back(frame.stopBit ? 1 : 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const auto at = frame.micros + std::llround(static_cast<double>(i) * bitMicros);
      changes[at] += std::to_string(bits[i]) + frame.line + "\n";
    }
    if (!frame.stopBit) {
      const auto after = frame.micros + std::llround(10 * bitMicros);
      changes[after] += std::string("1") + frame.line + "\n";
    }
  }
  std::string vcd =
      "$timescale 1 us $end\n$scope module capture $end\n"
      "$var wire 1 h host_tx $end\n$var wire 1 b board_tx $end\n"
      "$upscope $end\n$enddefinitions $end\n";
  for (const auto& [micros, values] : changes) vcd += "#" + std::to_string(micros) + "\n" + values;
  return vcd + "#" + std::to_string(endMicros) + "\n";
}

ProgramResult RunC6xcheck(std::vector<std::string> arguments,
                          std::vector<std::pair<std::string, std::string>> environment = {}) {
  return RunProgram({.program = C6XCHECK_PATH,
                     .arguments = std::move(arguments),
                     .environment = std::move(environment),
                     .timeLimit = std::chrono::seconds(60)});
}

// A flash loader's sync pair answered, then the program header's first two
// bytes, the second's echo damaged.
std::vector<DrawnFrame> FlashStartWithEcho(DrawnFrame damaged) {
  return {{'h', 1000, 0x7F},
          {'h', 1087, 0x7F},
          {'b', 1300, 0x7F},
          {'h', 5000, 0x00},
          {'b', 5200, 0x00},
          {'h', 6000, 0x54},
          damaged};
}

const std::vector<DrawnFrame> DAMAGED_ECHO = FlashStartWithEcho({'b', 6200, 0x54, false});

class C6xcheckCaptureRun : public testing::Test {
 protected:
  void SetUp() override { RequireSigrokCli(sigrok); }
  std::string sigrok;
};

TEST_F(C6xcheckCaptureRun, ADamagedFrameOnTheBoardsLineIsTheFaultAtThatByte) {
  const struct {
    const char* name;
    DrawnFrame echo;
    const char* counts;  // in the summary line
    const char* event;   // in the transcript
    const char* fault;
    const char* kind;  // of the fault, in JSON
  } cases[] = {
      {"a bad stop bit",
       {'b', 6200, 0x54, false},
       "1 framing error(s), 0 break(s)",
       "6200 framing-error board 54\n",
       "a framing error on the board's line in the echo (read as 0x54)",
       "framing_error"},
      // 0x00 without its stop bit holds the line low for a whole frame.
      {"a break",
       {'b', 6200, 0x00, false},
       "0 framing error(s), 1 break(s)",
       "6200 break board\n",
       "a break on the board's line in place of the echo",
       "break"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ScratchDirectory scratch;
    const std::string vcd =
        scratch.WriteFile("damaged.vcd", VcdOf(FlashStartWithEcho(each.echo), 20000)).string();
    const std::string out = (scratch.Path() / "damaged.trace").string();
    const ProgramResult captured =
        RunC6xcheck({"capture", vcd, "--host-tx", "host_tx", "--board-tx", "board_tx", "-o", out});
    ASSERT_EQ(captured.exitCode, 0) << captured.standardOutput;
    EXPECT_EQ(
        captured.standardOutput,
        "c6xcheck capture: " + out + ": 4 byte(s) from the host, 2 from the board, " + each.counts +
            "; 115200 baud from 0.000000 s; no RTS or CTS channel: the wake-up is not in it\n");
    const std::string transcript = ReadFile(out);
    EXPECT_EQ(transcript.substr(transcript.find('\n') + 1),
              std::string("0 state rate=115200 bits=8 parity=none stop=1\n"
                          "1000 tx 7F 7F\n"
                          "1300 rx 7F\n"
                          "5000 tx 00\n"
                          "5200 rx 00\n"
                          "6000 tx 54\n") +
                  each.event + "20000 close\n");
    EXPECT_EQ(transcript.rfind("c6x-transcript 1 side=capture program=c6xcheck ", 0), 0U);
    EXPECT_NE(transcript.find(" device=" + vcd + " "), std::string::npos);
    EXPECT_NE(transcript.find(" host-tx=host_tx board-tx=board_tx\n"), std::string::npos);

    const ProgramResult decoded = RunC6xcheck({"wire", out});
    EXPECT_EQ(decoded.exitCode, 1) << decoded.standardOutput;
    for (const std::string& row : {
             std::string("              wake-up not captured (no RTS or CTS channel)\n"),
             std::string("    0.001000 s  sync pair 1 at 115200 baud: answered 0x7F\n"),
             "First fault at 0.006200 s (transcript line 8), in command 1 (program header "
             "\"\"): " +
                 std::string(each.fault) + "\n",
         })
      EXPECT_NE(decoded.standardOutput.find(row), std::string::npos) << decoded.standardOutput;
    const nlohmann::json json =
        nlohmann::json::parse(RunC6xcheck({"wire", "--json", out}).standardOutput);
    EXPECT_EQ(json["connection"]["wake_up_captured"], false);
    EXPECT_EQ(json["fault"]["kind"], each.kind);
    EXPECT_EQ(json["fault"]["line"], 8);
  }
}

// A capture longer than the first look is read at the rate the board
// answered from the answer on: after a fall-back too, and as --rate reads
// it where there is one rate.
TEST_F(C6xcheckCaptureRun, ALongCaptureIsReadAtTheRateTheBoardAnswered) {
  constexpr std::int64_t LATER = 3'000'000;  // past the first look
  const struct {
    const char* name;
    std::vector<DrawnFrame> frames;
    const char* rate;  // the same transcript with --rate, where one
    std::string events;
  } cases[] = {
      {"answered at once",
       {{'h', 1000, 0x7F},
        {'h', 1087, 0x7F},
        {'b', 1300, 0x7F},
        {'h', LATER, 0x00},
        {'b', LATER + 200, 0x00}},
       "115200",
       "0 state rate=115200 bits=8 parity=none stop=1\n1000 tx 7F 7F\n1300 rx 7F\n" +
           std::to_string(LATER) + " tx 00\n" + std::to_string(LATER + 200) + " rx 00\n"},
      {"falling back to 38400",
       {{'h', 1000, 0x7F},
        {'h', 1087, 0x7F},
        {'h', 60000, 0x7F, true, 38400},
        {'h', 60261, 0x7F, true, 38400},
        {'b', 61000, 0x7F, true, 38400},
        {'h', LATER, 0x55, true, 38400},
        {'b', LATER + 500, 0x55, true, 38400}},
       nullptr,
       "0 state rate=115200 bits=8 parity=none stop=1\n1000 tx 7F 7F\n"
       "60000 state rate=38400 bits=8 parity=none stop=1\n60000 tx 7F 7F\n61000 rx 7F\n" +
           std::to_string(LATER) + " tx 55\n" + std::to_string(LATER + 500) + " rx 55\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ScratchDirectory scratch;
    const std::string vcd =
        scratch.WriteFile("long.vcd", VcdOf(each.frames, LATER + 10'000)).string();
    const std::string out = (scratch.Path() / "long.trace").string();
    const std::vector<std::string> command{"capture",    vcd,        "--host-tx", "host_tx",
                                           "--board-tx", "board_tx", "-o",        out};
    const ProgramResult captured = RunC6xcheck(command);
    ASSERT_EQ(captured.exitCode, 0) << captured.standardOutput;
    const std::string transcript = ReadFile(out);
    EXPECT_EQ(transcript.substr(transcript.find('\n') + 1),
              each.events + std::to_string(LATER + 10'000) + " close\n");
    if (!each.rate) continue;
    std::vector<std::string> atRate = command;
    atRate.insert(atRate.end(), {"--rate", each.rate});
    ASSERT_EQ(RunC6xcheck(atRate).exitCode, 0);
    EXPECT_EQ(ReadFile(out), transcript);
  }
}

TEST(C6xcheckCaptureRefusal, WithoutSigrokCliOrACaptureItSaysWhatIsMissing) {
  ScratchDirectory scratch;
  const std::string vcd = scratch.WriteFile("c.vcd", VcdOf(DAMAGED_ECHO, 20000)).string();
  const std::string out = (scratch.Path() / "c.trace").string();
  const std::vector<std::string> command{"capture",    vcd,        "--host-tx", "host_tx",
                                         "--board-tx", "board_tx", "-o",        out};
  // An empty PATH finds no sigrok-cli.
  const ProgramResult missing = RunC6xcheck(command, {{"PATH", scratch.Path().string()}});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.standardOutput,
            "c6xcheck capture: needs sigrok-cli to read captures (Debian package sigrok-cli, or "
            "https://sigrok.org): install it and put it on PATH\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  const ProgramResult unreadable =
      RunC6xcheck({"capture", vcd + ".none", "--host-tx", "a", "--board-tx", "b", "-o", out});
  EXPECT_EQ(unreadable.exitCode, 2);
  EXPECT_EQ(unreadable.standardOutput, "c6xcheck capture: cannot read " + vcd +
                                           ".none (missing, unreadable or no regular file)\n");
}

TEST_F(C6xcheckCaptureRun, AChannelTheCaptureLacksOrAnOutputOverItIsOneLine) {
  ScratchDirectory scratch;
  const std::string vcd = scratch.WriteFile("c.vcd", VcdOf(DAMAGED_ECHO, 20000)).string();
  const std::string out = (scratch.Path() / "c.trace").string();
  const ProgramResult noChannel = RunC6xcheck(
      {"capture", vcd, "--host-tx", "host_tx", "--board-tx", "board_tx", "--rts", "D2", "-o", out});
  EXPECT_EQ(noChannel.exitCode, 2);
  EXPECT_EQ(noChannel.standardOutput,
            "c6xcheck capture: " + vcd + " has no channel D2 (it has: host_tx, board_tx)\n");
  // A capture of many channels: a few named, the rest counted.
  std::string many = "$timescale 1 us $end\n$scope module capture $end\n";
  for (int channel = 0; channel < 40; ++channel)
    many += "$var wire 1 " + std::string(1, static_cast<char>('0' + channel)) + " ch" +
            std::to_string(channel) + " $end\n";
  many += "$upscope $end\n$enddefinitions $end\n#0\n";
  for (int channel = 0; channel < 40; ++channel)
    many += "1" + std::string(1, static_cast<char>('0' + channel)) + "\n";
  const std::string wide = scratch.WriteFile("wide.vcd", many + "#100\n").string();
  const ProgramResult unnamed =
      RunC6xcheck({"capture", wide, "--host-tx", "ch0", "--board-tx", "tx", "-o", out});
  EXPECT_EQ(unnamed.exitCode, 2);
  EXPECT_EQ(
      unnamed.standardOutput,
      "c6xcheck capture: " + wide +
          " has no channel tx (it has: ch0, ch1, ch2, ch3, ch4, ch5, ch6, ch7, ch8, ch9, ch10, "
          "ch11, ch12, ch13, ch14, ch15, and 24 more)\n");
  const ProgramResult overItself =
      RunC6xcheck({"capture", vcd, "--host-tx", "host_tx", "--board-tx", "board_tx", "-o", vcd});
  EXPECT_EQ(overItself.exitCode, 2);
  EXPECT_EQ(overItself.standardOutput,
            "c6xcheck capture: cannot write " + vcd + ": it is the capture read\n");
  EXPECT_EQ(ReadFile(vcd), VcdOf(DAMAGED_ECHO, 20000));
}

// A sigrok-cli of the test's own: a shell script on PATH that does what a
// misbehaving one would.
class MisbehavingSigrok : public testing::Test {
 protected:
  // The script's body; "DIR" in it stands for the scratch folder.
  ProgramResult CaptureWith(std::string body) {
    for (std::size_t at = body.find("DIR"); at != std::string::npos; at = body.find("DIR", at))
      body.replace(at, 3, scratch.Path().string());
    const std::filesystem::path script = scratch.WriteFile("sigrok-cli", "#!/bin/sh\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    vcd = scratch.WriteFile("c.vcd", VcdOf(DAMAGED_ECHO, 20000)).string();
    return RunC6xcheck({"capture", vcd, "--host-tx", "host_tx", "--board-tx", "board_tx", "-o",
                        (scratch.Path() / "c.trace").string()},
                       {{"PATH", scratch.Path().string() + ":/usr/bin:/bin"}});
  }

  // True once the process whose number the script wrote into the file has
  // ended (within 5 s): gone, or a zombie that the system has yet to reap
  // (where /proc tells).
  bool Ended(const std::string& pidFile) const {
    const pid_t pid = std::stoi(ReadFile(scratch.Path() / pidFile));
    for (int tries = 0; tries < 500; ++tries) {
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
      const std::size_t state = stat.rfind(") ");
      if (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ScratchDirectory scratch;
  std::string vcd;
};

TEST_F(MisbehavingSigrok, ThatFloodsItsErrorStreamIsEndedAtTheCap) {
  const ProgramResult run =
      CaptureWith("echo $$ > DIR/sigrok.pid\nexec yes 'warning: noise' >&2\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.standardOutput,
            "c6xcheck capture: sigrok-cli --show " + vcd + ": printed more than 1 MiB: ended\n");
  EXPECT_TRUE(Ended("sigrok.pid"));
}

TEST_F(MisbehavingSigrok, ThatExitsLeavingAChildOnItsPipesEndsTheWaitAndTheChild) {
  // Warnings first, the error last: the message has the last line.
  const ProgramResult run = CaptureWith(
      "sh -c 'echo $$ > DIR/left.pid; exec sleep 300' &\n"
      "echo 'warning: odd' >&2\necho 'Error: no such capture' >&2\nexit 3\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.standardOutput, "c6xcheck capture: sigrok-cli --show " + vcd +
                                    ": exit code 3 (Error: no such capture)\n");
  EXPECT_TRUE(Ended("left.pid"));
}

TEST_F(MisbehavingSigrok, EndsWithCaptureWhenCaptureIsToldToStop) {
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(signal);
    // A try's own numbers: the script waits for the file its child writes.
    std::filesystem::remove(scratch.Path() / "started.pid");
    std::filesystem::remove(scratch.Path() / "sigrok.pid");
    const ProgramResult run = CaptureWith(
        "sh -c 'echo $$ > DIR/started.pid; exec sleep 300' &\n"
        "while [ ! -s DIR/started.pid ]; do sleep 0.01; done\n"
        "echo $$ > DIR/sigrok.pid\nkill -" +
        std::string(signal) + " $PPID\nexec sleep 300\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardOutput,
              "c6xcheck capture: sigrok-cli --show " + vcd + ": interrupted: ended\n");
    EXPECT_TRUE(Ended("sigrok.pid"));
    EXPECT_TRUE(Ended("started.pid"));
  }
}

// A second request before the first is answered ends capture at once, and
// sigrok-cli's group with it. Capture is stopped while both signals are
// sent, so that it takes them one after the other before it goes on.
TEST_F(MisbehavingSigrok, EndsWithCaptureWhenASecondRequestEndsItAtOnce) {
  const ProgramResult run = CaptureWith(
      "sh -c 'echo $$ > DIR/started.pid; exec sleep 300' &\n"
      "while [ ! -s DIR/started.pid ]; do sleep 0.01; done\n"
      "kill -STOP $PPID; kill -INT $PPID; kill -TERM $PPID; kill -CONT $PPID\n"
      "exec sleep 300\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Ended("started.pid"));
}

}  // namespace

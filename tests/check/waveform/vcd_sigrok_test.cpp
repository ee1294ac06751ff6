// The drawing read back by sigrok's own UART decoder (sigrok-cli, as
// PulseView decodes): transcripts of runs made now, from both sides of the
// line, are drawn by c6xcheck vcd, and each TX line decodes to the bytes
// the transcript says crossed it, in order. A run whose sync fell back to
// the other rate is decoded at each rate in the span where that rate was in
// force.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/recorded_run.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "transcript/transcript_text.h"

namespace {

using transcript::EventKind;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// sigrok-cli as found on PATH; nullopt when it is not installed.
std::optional<std::string> SigrokCli() {
  const ProgramResult found =
      RunProgram({.program = "/bin/sh", .arguments = {"-c", "command -v sigrok-cli"}});
  if (found.exitCode != 0 || found.standardOutput.empty()) return std::nullopt;
  return found.standardOutput.substr(0, found.standardOutput.find('\n'));
}

struct DecodedByte {
  std::int64_t sample;  // where sigrok puts its data bits; one sample per time step
  std::uint8_t value;
};

// The bytes sigrok's UART decoder reads on the channel at the rate.
std::vector<DecodedByte> Decode(const std::string& sigrok, const std::filesystem::path& vcd,
                                const std::string& channel, std::int64_t baud) {
  const ProgramResult decoded =
      RunProgram({.program = sigrok,
                  .arguments = {"-I", "vcd", "-i", vcd.string(), "-P",
                                "uart:rx=" + channel + ":baudrate=" + std::to_string(baud), "-A",
                                "uart=rx-data", "--protocol-decoder-samplenum"},
                  .timeLimit = std::chrono::seconds(60)});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.standardError;
  // "405329-405538 uart-1: 7F"
  std::vector<DecodedByte> bytes;
  std::istringstream lines(decoded.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.rfind(": ");
    if (colon == std::string::npos) {
      ADD_FAILURE() << "sigrok-cli said: " << line;
      continue;
    }
    bytes.push_back({std::stoll(line),
                     static_cast<std::uint8_t>(std::stoul(line.substr(colon + 2), nullptr, 16))});
  }
  return bytes;
}

// Where each rate set in the transcript came into force, in microseconds.
std::map<std::int64_t, std::int64_t> RatesFrom(const transcript::Transcript& recorded) {
  std::map<std::int64_t, std::int64_t> rates;
  for (const transcript::Event& event : recorded.events)
    if (event.kind == EventKind::State) rates[event.micros] = *event.NumberField("rate");
  return rates;
}

std::int64_t RateAt(const std::map<std::int64_t, std::int64_t>& rates, std::int64_t micros) {
  auto after = rates.upper_bound(micros);
  return after == rates.begin() ? 0 : std::prev(after)->second;
}

std::vector<std::uint8_t> BytesOf(const transcript::Transcript& recorded, EventKind kind) {
  std::vector<std::uint8_t> bytes;
  for (const transcript::Event& event : recorded.events)
    if (event.kind == kind) bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
  return bytes;
}

struct SigrokRun {
  const char* name;
  const char* loader;
  std::vector<std::string> options;
  std::vector<std::string> boardOptions;
  std::size_t rates;  // rates the bytes were sent at
  const char* step;
};

void PrintTo(const SigrokRun& run, std::ostream* out) { *out << run.name; }

const SigrokRun RUNS[] = {
    {"Flash", PRAXWEN_PATH, {}, {}, 1, "1us"},
    {"RamFast", VOSKRAM_PATH, {"-Mf"}, {}, 1, "1us"},
    {"FlashFallingBackTo38400", PRAXWEN_PATH, {}, {"--rate", "38400"}, 2, "1us"},
    {"RamFastAtAFinerStep", VOSKRAM_PATH, {"-Mf"}, {}, 1, "100ns"},
};

class VcdSigrok : public testing::TestWithParam<SigrokRun> {};

TEST_P(VcdSigrok, BothTxLinesDecodeToTheTranscriptsBytes) {
  const std::optional<std::string> sigrok = SigrokCli();
  if (!sigrok) {
    // CI installs it (scripts/install-packages): there a missing decoder
    // is a failure, not a reason to pass.
    if (std::getenv("CI") != nullptr) FAIL() << "sigrok-cli is missing in CI";
    GTEST_SKIP() << "sigrok-cli (Debian package sigrok-cli) is not installed; CI installs it "
                    "and runs this test";
  }
  const SigrokRun& run = GetParam();
  ScratchDirectory scratch;
  const ProgramResult loaded =
      RecordBothSides(scratch, WIRE_GOLDEN_DIR, run.loader, run.options, run.boardOptions);
  ASSERT_EQ(loaded.exitCode, 0) << loaded.standardOutput;

  const std::int64_t stepsPerMicro = std::string(run.step) == "1us" ? 1 : 10;
  for (const char* side : {"host", "board"}) {
    SCOPED_TRACE(side);
    const auto trace = scratch.Path() / (std::string(side) + ".trace");
    const auto vcd = scratch.Path() / (std::string(side) + ".vcd");
    const ProgramResult drawn =
        RunProgram({.program = C6XCHECK_PATH,
                    .arguments = {"vcd", trace.string(), vcd.string(), "--timescale", run.step}});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.standardOutput;

    const auto parsed = transcript::ParseTranscript(ReadFile(trace));
    ASSERT_TRUE(std::holds_alternative<transcript::Transcript>(parsed));
    const auto& recorded = std::get<transcript::Transcript>(parsed);
    const auto rates = RatesFrom(recorded);
    std::set<std::int64_t> ratesUsed;
    const bool hostSide = recorded.header.side == transcript::Side::Host;
    for (const char* channel : {"host_tx", "board_tx"}) {
      SCOPED_TRACE(channel);
      const bool sentBySide = (std::string(channel) == "host_tx") == hostSide;
      const std::vector<std::uint8_t> expected =
          BytesOf(recorded, sentBySide ? EventKind::Tx : EventKind::Rx);
      ASSERT_FALSE(expected.empty());
      // Each rate's decoding, taken where that rate was in force.
      std::map<std::int64_t, std::uint8_t> decoded;
      for (const std::int64_t baud : std::set<std::int64_t>{115200, 38400}) {
        for (const DecodedByte& byte : Decode(*sigrok, vcd, channel, baud)) {
          if (RateAt(rates, byte.sample / stepsPerMicro) != baud) continue;
          decoded[byte.sample] = byte.value;
          ratesUsed.insert(baud);
        }
      }
      std::vector<std::uint8_t> inOrder;
      for (const auto& [sample, value] : decoded) inOrder.push_back(value);
      EXPECT_EQ(inOrder, expected);
    }
    EXPECT_EQ(ratesUsed.size(), run.rates);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, VcdSigrok, testing::ValuesIn(RUNS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

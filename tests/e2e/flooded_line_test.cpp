// A line that brings more than the loader reads: a board that prints through
// the CTS wait behind a device server, a server that floods data or option
// negotiation. The loader keeps what a port's input queue holds and drops
// the rest, counted, so its memory stays bounded whatever comes, and each run
// ends as it would without the flood.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "check/wire/wire_decode.h"
#include "tests/e2e/flooding_server.h"
#include "tests/e2e/loader_run.h"
#include "tests/e2e/recorded_transcript.h"

namespace {

using namespace std::chrono_literals;

const std::string PRAXWEN = "Halvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ";

// The goal, and four times what a run needs (ru_maxrss also counts the test
// process forked before the exec, so it bounds the loader's from above).
// Before the input was bounded a flood took it past a GB within seconds.
constexpr long MEMORY_BOUND_KIB = 16 * 1024;

// AddressSanitizer keeps freed memory resident in its quarantine (up to
// 256 MB), so the bound says nothing about a sanitized loader.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_BOUND_APPLIES = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MEMORY_BOUND_APPLIES = false;
#else
constexpr bool MEMORY_BOUND_APPLIES = true;
#endif
#else
constexpr bool MEMORY_BOUND_APPLIES = true;
#endif

void ExpectBoundedMemory(const ProgramResult& result) {
  if (MEMORY_BOUND_APPLIES) {
    EXPECT_LT(result.peakResidentKib, MEMORY_BOUND_KIB) << "peak resident KiB";
  }
}

// The stars of the CTS wait until the key, as without the board's
// printing; the bytes it printed meanwhile are counted in the transcript.
TEST(FloodedLine, ABoardPrintingThroughTheCtsWaitCostsBoundedMemoryAndIsRecordedAsOverrun) {
  BoardsimProcess board({"--cts-never-ready"});
  const ChattyBoardRelay relay(board.Port());
  LoaderRun run(board, PRAXWEN_PATH);
  run.ReachBoardAt(relay.Url());
  run.WriteProgram("DEMO", TwentyRecords());
  const ScratchDirectory scratch;
  const ProgramResult result =
      run.RunAs({.arguments = {"DEMO"},
                 .standardInput = "x",
                 .inputDelay = 4s,
                 .environment = {{"C6X_TRACE", (scratch.Path() / "run.trace").string()}},
                 .timeLimit = 20s});

  ExpectOnlyStarsAfterTheLaneFiles(PRAXWEN, "DEMO", result.standardOutput);
  EXPECT_EQ(result.exitCode, 2);
  ExpectLineLeftSane(board.WaitForReports(1).at(0));
  ExpectBoundedMemory(result);

  const transcript::Transcript recorded = ParsedTranscript(scratch, "run.trace");
  std::int64_t dropped = 0;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind == transcript::EventKind::Overrun) dropped += event.number;
  }
  EXPECT_GT(dropped, 100'000) << "bytes dropped, as the transcript counts them";
  // c6xcheck wire reads it as the whole run it was.
  const check::WireReport decoded = check::DecodeWire(recorded);
  EXPECT_FALSE(decoded.cutShort);
  EXPECT_EQ(decoded.exitCode, 2);
}

struct FloodCase {
  const char* name;
  Flood flood;
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class FloodFromTheServer : public ::testing::TestWithParam<FloodCase> {};

// The server agrees to RFC 2217 and then floods, answering nothing: the run
// ends as with a server that says nothing, when the first setting goes
// unconfirmed.
TEST_P(FloodFromTheServer, CostsBoundedMemoryAndTheRunEndsAsWithASilentServer) {
  const FloodingServer server(GetParam().flood);
  BoardsimProcess unused;
  LoaderRun run(unused, PRAXWEN_PATH);
  run.ReachBoardAt(server.Url());
  run.WriteProgram("DEMO", TwentyRecords());
  const ProgramResult result = run.Run({"DEMO"}, 30s);

  const std::string address = server.Url().substr(std::string("rfc2217://").size());
  EXPECT_TRUE(result.standardOutput.ends_with(
      "Loading File: DEMO.X3\n\nWarning: RFC 2217 server " + address +
      " does not confirm purges\n\nRFC 2217 server " + address +
      " did not confirm the baud rate in 3000 ms\n\nSetCommState() Failed: " +
      std::to_string(ETIMEDOUT) + "\n"))
      << result.standardOutput;
  EXPECT_EQ(result.exitCode, 2);
  ExpectBoundedMemory(result);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FloodFromTheServer,
    ::testing::Values(FloodCase{"Data", Flood::Data}, FloodCase{"Negotiation", Flood::Negotiation},
                      FloodCase{"EndlessSubnegotiation", Flood::EndlessSubnegotiation}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

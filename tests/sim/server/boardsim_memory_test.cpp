// boardsim as a process against clients that send RAM blocks without end
// (flood_client.py): one that never reads (with a small receive buffer),
// one that reads all. Its memory
// stays bounded whatever they send, and the report of such a connection is
// cut short, saying so.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>

#include "sim/board/connection_report.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/run_program.h"

namespace {

// Far above what boardsim needs (a few MiB, the report's 16 MiB of text
// while it is written), far below what it took before its bounds.
constexpr long RESIDENT_BOUND_KIB = 128 * 1024;

// A sanitized boardsim keeps freed memory in quarantine and runs far
// slower: its memory and how far a client gets in a few seconds say nothing
// of boardsim's; only that nothing fails on the way is checked then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// The most the process has been resident so far (VmHWM), in KiB.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  ADD_FAILURE() << "no VmHWM for process " << pid;
  return 0;
}

// Floods for the seconds given, and on until at least minBytes are sent
// (a loaded machine is slower), within a minute.
ProgramResult Flood(const BoardsimProcess& board, const std::string& mode, int seconds,
                    std::size_t minBytes = 0) {
  return RunProgram({.program = "/usr/bin/python3",
                     .arguments = {FLOOD_CLIENT, std::to_string(board.Port()), mode,
                                   std::to_string(seconds), std::to_string(minBytes)},
                     .timeLimit = std::chrono::seconds(60)});
}

// Twice the bytes whose report text (three characters a byte, each way)
// would fill a connection's budget: the report is surely cut short.
constexpr std::size_t MORE_THAN_A_REPORT_HOLDS =
    2 * sim::ReportBudget::TEXT_BYTES / sim::ReportBudget::PER_BYTE;

TEST(BoardsimMemory, StaysBoundedAgainstClientsThatSendWithoutEnd) {
  BoardsimProcess board;
  const ProgramResult pipelining = Flood(board, "pipeline", 3);
  ASSERT_EQ(pipelining.exitCode, 0) << pipelining.standardOutput << pipelining.standardError;
  const ProgramResult streaming = Flood(board, "stream", 3, MORE_THAN_A_REPORT_HOLDS);
  ASSERT_EQ(streaming.exitCode, 0) << streaming.standardOutput << streaming.standardError;
  // Each connection's report has been written when it ended.
  const nlohmann::json reports = board.WaitForReports(2);
  ASSERT_EQ(reports.size(), 2U);
  std::cout << "boardsim's peak resident memory: " << PeakResidentKib(board.Pid()) << " KiB\n";
  if (SANITIZED) return;
  EXPECT_LT(PeakResidentKib(board.Pid()), RESIDENT_BOUND_KIB);

  // The client that reads all, as fast as it can: the report is cut at its
  // budget, the counts go on.
  const nlohmann::json& streamed = reports[1];
  EXPECT_TRUE(streamed["truncated"].get<bool>());
  EXPECT_GT(streamed["bytesFromHost"].get<std::uint64_t>(),
            streamed["fromHost"].get<std::string>().size() / 3 + 1);
}

}  // namespace

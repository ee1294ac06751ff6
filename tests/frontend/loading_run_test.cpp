// The loading run in process against the board model: the order of its
// lines, the drain of stale input, the lane files closed and the line left
// sane. The protocol stages here only look at what they were handed; the
// flash stages run in full in the end-to-end tests.

#include "frontend/loading_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "platform/console.h"
#include "platform/process_exit.h"
#include "serial/port_testing.h"
#include "tests/support/board_line_driver.h"
#include "tests/support/temporary_file.h"

namespace {

std::shared_ptr<sim::BoardModel> board;
std::size_t bytesWaitingAtStages = 0;

protocol::Download LookAtTheLine(frontend::LoadingRun&) {
  bytesWaitingAtStages = board->ArrivedCount(sim::SteadyNow());
  platform::PrintText("<stages>");
  return {.bytesLoaded = 4, .lastLoadAddress = 0x1234ABCD, .startAddressSent = true};
}

const frontend::LoaderProfile PROFILE{
    .name = "loading-run-test",
    .bannerTitle = "",
    .usageLine = "",
    .hasDownloadMode = false,
    .takesDateStamp = false,
    .syncByte = 0x7F,
    .runProtocolStages = LookAtTheLine,
    .failureStep = nullptr,
};

class LoadingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CaptureConsoleOutput(&console);
    run.programName = "DEMO";
    for (std::FILE*& file : run.lanes.files) file = TemporaryFile();
  }

  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
    board.reset();
  }

  int Run(const sim::BoardConfig& config) {
    board = std::make_shared<sim::BoardModel>(config, flash, sim::SteadyNow());
    InjectLineDriver(std::make_unique<sim::BoardLineDriver>(board));
    try {
      CarryOutLoadingRun(PROFILE, run, record);
    } catch (const platform::ProcessExit& exit) {
      return exit.code;
    }
    return -1;
  }

  sim::FlashFileSystem flash{1 << 20};
  frontend::LoadingRun run;
  frontend::RunRecord record;
  std::string console;
};

TEST_F(LoadingRunTest, ConnectsRunsTheStagesReportsTheStartAndEnds) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(std::regex_match(console, std::regex("\nConnected To Target\n<stages>"
                                                   "\nDEMO Started At Address 1234ABCD\\(HEX\\)\n"
                                                   "\nDownload Time = [0-9]+\\.[0-9] Seconds\n")))
      << console;
  for (std::FILE* file : run.lanes.files) EXPECT_EQ(file, nullptr);
  const sim::ConnectionReport& report = board->Finish(sim::SteadyNow());
  EXPECT_FALSE(report.finalHandshake);
  EXPECT_FALSE(report.finalRts);
}

TEST_F(LoadingRunTest, VerboseRunReportsTheConnectionTimeAndAttempts) {
  run.settings.verbose = true;
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(std::regex_search(
      console, std::regex("\nTarget Connected In +[0-9]+ Milliseconds, 1 Attempt\\(s\\) Required\n"
                          "\nConnected To Target\n<stages>")))
      << console;
}

TEST_F(LoadingRunTest, DrainDropsTheSecondSyncEchoAndAtMost1000StaleBytes) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(bytesWaitingAtStages, 0u);

  // The second echo of the pair and 1200 bytes of noise wait after the
  // connection.
  sim::BoardConfig noisy;
  noisy.garbageAfterSync = 1200;
  EXPECT_EQ(Run(noisy), 0);
  EXPECT_EQ(bytesWaitingAtStages, 201u);
}

}  // namespace

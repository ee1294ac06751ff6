#include "frontend/loading_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "serial/port_testing.h"
#include "tests/support/scripted_line.h"

namespace {

// What the protocol stages found when they were called.
struct StageView {
  bool called = false;
  std::size_t answersWaiting = 0;
  int inputPolls = 0;
};

std::shared_ptr<ScriptedBoard> board;
StageView stageView;

void RecordStages(LoadingRun&, LoaderSettings&) {
  stageView = {true, board->answers.size(), board->inputPolls};
  LoadAddress = 0x1234ABCD;
  PrintText("<stages>");
}

const LoaderProfile kProfile{
    .bannerTitle = "",
    .usageLine = "",
    .hasDownloadMode = false,
    .takesDateStamp = false,
    .syncByte = 0x7F,
    .runProtocolStages = RecordStages,
};

class LoadingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = std::make_shared<ScriptedBoard>();
    stageView = {};
    CaptureConsoleOutput(&console);
    run.programName = "DEMO";
    for (std::FILE*& file : run.lanes.files) file = std::tmpfile();
  }

  void TearDown() override {
    CaptureConsoleOutput(nullptr);
    ResetPortForTests();
    LoadAddress = 0;
    board.reset();
  }

  // The board answers the first sync pair, then sends `stale` more bytes.
  int Run(std::size_t stale) {
    board->answers.assign(1, 0x7F);
    board->answers.insert(board->answers.end(), stale, 0x55);
    InjectLineDriver(std::make_unique<ScriptedLine>(board));
    try {
      CarryOutLoadingRun(kProfile, run, settings);
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return -1;
  }

  LoadingRun run;
  LoaderSettings settings;
  std::string console;
};

TEST_F(LoadingRunTest, ConnectsDrainsRunsTheStagesAndReportsTheStart) {
  EXPECT_EQ(Run(0), 0);
  EXPECT_TRUE(std::regex_match(console, std::regex("\nConnected To Target\n<stages>"
                                                   "\nDEMO Started At Address 1234ABCD\\(HEX\\)\n"
                                                   "\nDownload Time = [0-9]+\\.[0-9] Seconds\n")))
      << console;
  // One look for the sync echo, then the drain's 1000 looks at an empty queue.
  EXPECT_EQ(stageView.inputPolls, 1 + 1000);
  for (std::FILE* file : run.lanes.files) EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(board->state.fOutxCtsFlow);
  EXPECT_FALSE(board->rtsActive);
}

TEST_F(LoadingRunTest, VerboseRunReportsTheConnectionTimeAndAttempts) {
  settings.verbose = true;
  EXPECT_EQ(Run(0), 0);
  EXPECT_TRUE(std::regex_search(
      console, std::regex("\nTarget Connected In +[0-9]+ Milliseconds, 1 Attempt\\(s\\) Required\n"
                          "\nConnected To Target\n<stages>")))
      << console;
}

TEST_F(LoadingRunTest, DrainDropsAtMost1000StaleBytes) {
  EXPECT_EQ(Run(1200), 0);
  ASSERT_TRUE(stageView.called);
  EXPECT_EQ(stageView.answersWaiting, 200u);
}

}  // namespace

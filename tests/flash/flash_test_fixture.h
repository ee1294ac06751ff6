#pragma once
// Runs the flash loader's commands in process against a scripted board and
// captures the console.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_protocol.h"
#include "lanes/lane_set.h"
#include "platform/console.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_line_driver.h"
#include "tests/support/temporary_file.h"

using Bytes = std::vector<std::uint8_t>;  // what the PC sends
using Script = std::vector<int>;          // what the reads get: bytes, or SILENCE

// A read that times out: a board that has fallen silent.
constexpr int SILENCE = serial::NO_BYTE;

template <typename T>
std::vector<T> Concat(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> all;
  for (const std::vector<T>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The board's echo of the bytes.
inline Script Echo(const Bytes& bytes) { return Script(bytes.begin(), bytes.end()); }

// The start command's exchange when the board accepts it: what it answers,
// and what the PC sends (the command, then the closing byte).
inline const Script START_ANSWERS{0x04, 0x04, 0x01};
inline const Bytes START_WRITTEN{0x04, 0x0C};

class FlashProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CaptureConsoleOutput(&console); }

  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
  }

  // Opens the port, with flow control on as after the connection, on a board
  // that answers these bytes in order; reads past them time out (at once
  // here, where a real line waits 2000 ms).
  void ConnectBoard(const Script& answers) {
    InjectLineDriver(MakeScriptedLineDriver(board));
    serial::OpenPort(1, 115200);
    serial::SetHardwareFlowControl(true);
    board->input.assign(answers.begin(), answers.end());
  }

  // The lane files, written to temporary files that go with the LaneSet.
  void WriteLanes(const std::array<std::string, 4>& texts) {
    ASSERT_TRUE(OpenLanesOnTexts(texts, lanes));
  }

  // Runs the stage as the flash loader's run does: the exit code when it
  // ended the run (after the failure step, the start command, when due),
  // nullopt when it returned.
  static std::optional<int> StageExitCode(const std::function<void()>& stage) {
    return ExitCodeOf(stage, flash::StartTargetProgram);
  }

  // After every end of a run the line is left without flow control, RTS low.
  void ExpectLineLeftSane() const {
    EXPECT_FALSE(board->state.ctsOutputFlow);
    EXPECT_FALSE(board->rts);
  }

  std::shared_ptr<ScriptedLine> board = std::make_shared<ScriptedLine>();
  std::string console;
  lanes::LaneSet lanes;
};

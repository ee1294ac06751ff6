// Ctrl-C during the CTS wait with a terminal on standard input: the line is
// left sane and the terminal as it was.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "protocol/connection.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"
#include "tests/support/scripted_line_driver.h"

namespace {

// Puts a pseudo-terminal on standard input, because only a real terminal has modes that the wait
// can change and must restore.
TEST(InterruptedConnection, SigintDuringTheCtsWaitEndsTheRunWithTheTerminalRestored) {
  int console = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&console, &terminal, nullptr, nullptr, nullptr), 0);
  const int savedInput = dup(STDIN_FILENO);
  dup2(terminal, STDIN_FILENO);

  serial::ResetPortForTests();
  auto line = std::make_shared<ScriptedLine>();
  InjectLineDriver(MakeScriptedLineDriver(line));
  std::string output;
  platform::CaptureConsoleOutput(&output);
  serial::OpenPort(1, 115200);
  line->calls.clear();
  termios duringWait{};
  int statusReads = 0;
  // At the tenth status read, well inside the wait, notes the terminal's modes and sends the
  // signal. raise returns after a handler has run, so the wait can notice it before another read.
  line->onCall = [&](const std::string& call) {
    if (call != "GetModemStatus" || ++statusReads != 10) return;
    tcgetattr(terminal, &duringWait);
    raise(SIGINT);
  };
  const std::optional<int> exitCode =
      ExitCodeOf([] { protocol::ConnectTarget(0x7F, 115200, false); });
  platform::CaptureConsoleOutput(nullptr);

  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(statusReads, 10);
  // Shows that the wait had really changed the terminal; without this the restored modes below
  // would prove nothing.
  EXPECT_EQ(duringWait.c_lflag & (ICANON | ECHO), 0u);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  // Guards the look at the last but one call.
  ASSERT_GE(line->calls.size(), 2u);
  // Flow control goes off first and RTS is lowered last.
  EXPECT_EQ(line->calls.back(), "SetRts 0");
  EXPECT_TRUE(line->calls.end()[-2].ends_with("cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0"));
  EXPECT_EQ(output, "");

  serial::ResetPortForTests();
  // Standard input leaves the terminal before its descriptors are closed.
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(console);
  close(terminal);
}

}  // namespace

// The key test on a pipe and on a terminal (a pseudo-terminal standing in
// for the console), and the terminal's restoring on every way out.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process_exit.h"

namespace {

// Standard input replaced by fd for the test's lifetime.
class StandardInputFrom {
 public:
  // dup keeps the old input reachable under another number while dup2 puts fd in its place. The
  // caller still owns fd and closes it.
  explicit StandardInputFrom(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StandardInputFrom() {
    // Back in place first, then closed: the saved copy is what dup2 restores from.
    dup2(saved, STDIN_FILENO);
    close(saved);
  }

 private:
  int saved;
};

TEST(KeyboardOnAPipe, AByteIsAKeyAndEndOfFileIsNot) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    const StandardInputFrom input(ends[0]);
    // The pipe is empty but its writing end is open, so a blocking read would hang here; the test
    // has to answer without one.
    EXPECT_FALSE(platform::KeyPressed());
    ASSERT_EQ(write(ends[1], "ab", 2), 2);
    EXPECT_TRUE(platform::KeyPressed());
    EXPECT_TRUE(platform::KeyPressed()) << "a key stays pressed until it is read";
    platform::ConsumeKey();
    EXPECT_TRUE(platform::KeyPressed());
    platform::ConsumeKey();
    EXPECT_FALSE(platform::KeyPressed());
    platform::ConsumeKey();  // with no key: returns at once
    close(ends[1]);
    // A pipe whose writers are gone counts as readable, though a read gives zero bytes. That must
    // not pass for a key.
    EXPECT_FALSE(platform::KeyPressed());
  }
  close(ends[0]);
}

class KeyboardOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&console, &terminal, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    close(console);
    close(terminal);
  }

  // Reads line-wise input and echo from the terminal itself: both bits set is the normal state, 0
  // is the state during a watch.
  tcflag_t LocalModes() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(terminal, &settings), 0);
    return settings.c_lflag & (ICANON | ECHO);
  }

  int console = -1;   // where the user types
  int terminal = -1;  // the program's standard input
};

TEST_F(KeyboardOnATerminal, AWatchTakesSingleKeysUnechoedAndRestoresTheTerminal) {
  const StandardInputFrom input(terminal);
  // Both modes must be on beforehand, or the check for their return would prove nothing.
  ASSERT_EQ(LocalModes(), static_cast<tcflag_t>(ICANON | ECHO));
  {
    const platform::KeyWatch watch;
    EXPECT_EQ(LocalModes(), 0u);
    EXPECT_FALSE(platform::KeyPressed());
    ASSERT_EQ(write(console, "x", 1), 1);
    // Gives the pseudo-terminal 20 ms to carry the byte from one end to the other.
    usleep(20000);
    EXPECT_TRUE(platform::KeyPressed()) << "no Enter needed";
    platform::ConsumeKey();
    EXPECT_FALSE(platform::KeyPressed());
  }
  EXPECT_EQ(LocalModes(), static_cast<tcflag_t>(ICANON | ECHO));
}

// EndProcess leaves by a ProcessExit exception here, which also unwinds the watch. The second half
// restores by a direct call while a watch is still alive.
TEST_F(KeyboardOnATerminal, TheTerminalIsRestoredWhenTheProcessEndsInsideAWatch) {
  const StandardInputFrom input(terminal);
  try {
    const platform::KeyWatch watch;
    platform::EndProcess(2);
  } catch (const platform::ProcessExit&) {
  }
  EXPECT_EQ(LocalModes(), static_cast<tcflag_t>(ICANON | ECHO));

  const platform::KeyWatch watch;
  // The watch is destroyed after the check below, so the restored modes can only come from this
  // call.
  platform::RestoreTerminalNow();
  EXPECT_EQ(LocalModes(), static_cast<tcflag_t>(ICANON | ECHO));
}

}  // namespace

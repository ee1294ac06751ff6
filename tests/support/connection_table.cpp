/*
 * Holds the connection cases and the runner that plays them. The runner wraps the board's line in
 * a RecordingLine, injects it into the port layer, opens the port and only then starts recording,
 * so that the notes cover ConnectTarget alone. Keys come through one pipe, pressed either by the
 * RecordingLine at a counted call or by the watchdog when a case hangs. Afterwards the result, the
 * console text, the CTS reads and the line changes are each compared with the case. The port layer
 * and the console capture are shared by the whole process, so cases cannot run side by side.
 */
#include "tests/support/connection_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/console.h"
#include "protocol/connection.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"

namespace {

constexpr int H = 115200;
constexpr int L = 38400;

// An active CTS that outlasts the host's first look, then drops and rises
// again (see CTS_RAISE_MS). The rise comes before the 81st poll (at 450 ms
// at the earliest), so that the wait prints no "*" however late the polls
// come.
constexpr int CTS_LATE_DROP_MS = 200;
constexpr int CTS_LATE_RAISE_MS = 420;

// The connection has no time limit of its own: a case that does not end by
// itself in this time gets a key, which ends it with a failure, not a hang.
constexpr auto WATCHDOG_TIME = std::chrono::seconds(20);

// Presses a key from its own thread once the time is up, unless stopped
// first.
class KeyWatchdog {
 public:
  KeyWatchdog(KeyPressPipe& keys, std::chrono::milliseconds time)
      : thread([this, &keys, time] {
          std::unique_lock lock(mutex);
          // The predicate covers a Stop() that came before the wait began and wake-ups without
          // cause. A true result means stopped in time, so no key is pressed.
          if (stopRequested.wait_for(lock, time, [this] { return stopped; })) return;
          fired = true;
          keys.PressKey();
        }) {}
  ~KeyWatchdog() { Stop(); }
  KeyWatchdog(const KeyWatchdog&) = delete;
  KeyWatchdog& operator=(const KeyWatchdog&) = delete;

  // Stops the watchdog; true when it had pressed the key.
  bool Stop() {
    {
      // Set under the mutex, so that the change cannot slip in between the thread's check and its
      // sleep and leave the notification unheard.
      std::lock_guard lock(mutex);
      stopped = true;
    }
    stopRequested.notify_one();
    // Stop() runs twice when the runner calls it before the destructor does; the second call finds
    // nothing to join. After the join, fired can be read without the lock because its only writer
    // has ended.
    if (thread.joinable()) thread.join();
    return fired;
  }

 private:
  std::mutex mutex;
  std::condition_variable stopRequested;
  bool stopped = false;
  bool fired = false;
  std::thread thread;  // last: starts once the members above exist
};

// Passes every call on to the board's line and notes what the runner checks:
// the line changes in order, the CTS levels read, and the moment of the key.
class RecordingLine final : public serial::LineDriver {
 public:
  RecordingLine(std::unique_ptr<LineDriver> board, KeyPressPipe& keys, std::optional<KeyMoment> key)
      : board(std::move(board)), keys(keys), key(std::move(key)) {}

  // Also clears the call counts, so a KeyMoment counts from here and not from the opening of the
  // port.
  void StartRecording() {
    recording = true;
    lineChanges.clear();
    ctsReads.clear();
    callCounts.clear();
  }

  std::vector<std::string> lineChanges;  // "SetRts 1", "SetState flow=on", ...
  std::string ctsReads;

  bool Open(const std::string& device) override { return board->Open(device); }
  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return board->SetQueueSizes(input, output);
  }
  bool Purge() override { return board->Purge(); }
  bool SetTimeouts(const serial::LineTimeouts& timeouts) override {
    return board->SetTimeouts(timeouts);
  }
  bool GetState(serial::LineSettings& settings) override { return board->GetState(settings); }
  bool SetState(const serial::LineSettings& settings) override {
    // Noted before the call goes on, so a change is recorded even if the board refuses it. Only
    // handshake RTS together with CTS output flow counts as on; either one alone is noted as off.
    Note("SetState",
         std::string("SetState flow=") +
             (settings.rts == serial::RtsMode::Handshake && settings.ctsOutputFlow ? "on" : "off"));
    return board->SetState(settings);
  }
  bool SetRts(bool active) override {
    Note("SetRts", active ? "SetRts 1" : "SetRts 0");
    return board->SetRts(active);
  }
  bool GetModemStatus(std::uint32_t& status) override {
    const bool ok = board->GetModemStatus(status);
    // A failed read adds no level, since status may not have been filled in, but the Note below
    // still counts the call.
    if (ok && recording) ctsReads += (status & serial::MODEM_STATUS_CTS) != 0 ? '1' : '0';
    Note("GetModemStatus", "");
    return ok;
  }
  bool InputCount(std::size_t& count) override {
    // The key is pressed before the board is asked, so it is already waiting when the caller gets
    // its count.
    Note("InputCount", "");
    return board->InputCount(count);
  }
  bool ReadByte(int& byte) override { return board->ReadByte(byte); }
  bool WriteByte(std::uint8_t byte) override {
    const bool ok = board->WriteByte(byte);
    // Noted after the write, so a key tied to the n-th byte comes once the board's line has dealt
    // with that byte.
    Note("WriteByte", "");
    return ok;
  }
  int LastError() const override { return board->LastError(); }
  bool RefreshModemStatus() override { return board->RefreshModemStatus(); }
  std::uint32_t CtsActivationReports() const override { return board->CtsActivationReports(); }

 private:
  void Note(const std::string& call, const std::string& change) {
    if (!recording) return;
    if (!change.empty()) lineChanges.push_back(change);
    // Only calls of the key's kind are counted, and the count passes the wanted number once, so
    // the key is pressed a single time. With count 5 on WriteByte the first four writes do nothing
    // and the fifth presses it.
    if (key && key->call == call && ++callCounts[call] == key->count) keys.PressKey();
  }

  std::unique_ptr<LineDriver> board;
  KeyPressPipe& keys;
  std::optional<KeyMoment> key;
  bool recording = false;
  std::map<std::string, int> callCounts;
};

BoardSetup Board(int rate, int answersFromPair = 1) {
  BoardSetup board;
  board.rate = rate;
  board.answersFromPair = answersFromPair;
  return board;
}

// The times count from the RTS pulse: a drop at 0 comes with the pulse itself, and a raise of -1
// never comes.
BoardSetup WithCts(BoardSetup board, bool activeAtStart, int dropMs, int raiseMs) {
  board.ctsActiveAtStart = activeAtStart;
  board.ctsDropAfterPulseMs = dropMs;
  board.ctsRaiseAfterPulseMs = raiseMs;
  return board;
}

BoardSetup WithOtherAnswer(BoardSetup board, std::uint8_t answer) {
  board.otherAnswer = answer;
  return board;
}

}  // namespace

// Each pair is two sync bytes, and an answering board echoes both; one echo is taken as the
// answer, so one sync byte is left in the input. A rate gets two pairs before the other is tried.
// With H stored and the board at L, two pairs at H go unanswered and the third, at L, succeeds:
// attempts 3, rateMissed true. With Board(H, 3) the pairs run H, H, L, L, H: the board does not
// count those at L, so the fifth pair is its third and gets the echo.
std::vector<ConnectionCase> ConnectionCases() {
  // The board would answer from its 1000th pair, far beyond what is sent before the key of the
  // silent case. That key comes at write 5, the first byte of the third pair, which is still
  // completed: two pairs at H and one at L.
  const BoardSetup silent = Board(H, 1000);
  // The CTS cases tie stars to reads, with one star at every 81st poll. Ending at read 163 means
  // the first look and 162 polls, twice 81, hence two stars; read 81 is the first look and 80
  // polls, one short of a star. A key during the pause after a pair does not undo an answer that
  // has come: the connection stands and the key stays unread. Without an answer one more pair is
  // sent before the run ends.
  return {
      {.name = "StoredRateAnswersAtOnce",
       .storedRate = H,
       .board = Board(H),
       .attempts = 1,
       .finalRate = H,
       .pairRates = {H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "BoardAtTheOtherRate",
       .storedRate = H,
       .board = Board(L),
       .attempts = 3,
       .rateMissed = true,
       .finalRate = L,
       .pairRates = {H, H, L},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "StoredLowRateAnswers",
       .storedRate = L,
       .board = Board(L),
       .attempts = 1,
       .finalRate = L,
       .pairRates = {L},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "StoredLowBoardHigh",
       .storedRate = L,
       .board = Board(H),
       .attempts = 3,
       .rateMissed = true,
       .finalRate = H,
       .pairRates = {L, L, H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "UnknownStoredRateStartsLow",
       .storedRate = 9600,
       .board = Board(L),
       .attempts = 1,
       .finalRate = L,
       .pairRates = {L},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "SecondPairAnswered",
       .storedRate = H,
       .board = Board(H, 2),
       .attempts = 2,
       .finalRate = H,
       .pairRates = {H, H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "SilentForTwoRatesThenAnswering",
       .storedRate = H,
       .board = Board(H, 3),
       .attempts = 5,
       .rateMissed = true,
       .finalRate = H,
       .pairRates = {H, H, L, L, H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "OtherByteIsNoAnswerAndIsConsumed",
       .storedRate = H,
       .board = WithOtherAnswer(Board(H, 2), 0x55),
       .attempts = 2,
       .finalRate = H,
       .pairRates = {H, H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "RamLoaderSyncByte",
       .syncByte = 0x0F,
       .storedRate = H,
       .board = Board(L),
       .attempts = 3,
       .rateMissed = true,
       .finalRate = L,
       .pairRates = {H, H, L},
       .ctsReads = "0+1",
       .leftInInput = {0x0F}},
      {.name = "CtsActiveAtFirstLookThenDroppingAndRising",
       .storedRate = H,
       .board = WithCts(Board(H), true, CTS_LATE_DROP_MS, CTS_LATE_RAISE_MS),
       .attempts = 1,
       .finalRate = H,
       .pairRates = {H},
       .ctsReads = "1+0+1",
       .leftInInput = {0x7F}},
      {.name = "CtsDroppedAtThePulse",
       .storedRate = H,
       .board = WithCts(Board(H), true, 0, CTS_RAISE_MS),
       .attempts = 1,
       .finalRate = H,
       .pairRates = {H},
       .ctsReads = "0+1",
       .leftInInput = {0x7F}},
      {.name = "CtsActiveNeverDroppingUntilAKey",
       .storedRate = H,
       .board = WithCts(Board(H), true, -1, -1),
       .key = KeyMoment{"GetModemStatus", 163},
       .exitCode = 2,
       .stars = 2,
       .ctsReads = "1{163}"},
      {.name = "CtsNeverReadyUntilAKey",
       .storedRate = H,
       .board = WithCts(Board(H), false, -1, -1),
       .key = KeyMoment{"GetModemStatus", 81},
       .exitCode = 2,
       .ctsReads = "0{81}"},
      {.name = "KeyWhileSilentEndsAfterThePair",
       .storedRate = H,
       .board = silent,
       .key = KeyMoment{"WriteByte", 5},
       .exitCode = 2,
       .pairRates = {H, H, L},
       .ctsReads = "0+1"},
      {.name = "KeyDuringThePauseLeavesAnAnsweredPairStanding",
       .storedRate = H,
       .board = Board(H),
       .key = KeyMoment{"InputCount", 1},
       .attempts = 1,
       .finalRate = H,
       .pairRates = {H},
       .ctsReads = "0+1",
       .keyLeftUnread = true,
       .leftInInput = {0x7F}},
      {.name = "KeyDuringThePauseEndsAfterTheNextPair",
       .storedRate = H,
       .board = Board(H, 2),
       .key = KeyMoment{"InputCount", 1},
       .exitCode = 2,
       .pairRates = {H, H},
       .ctsReads = "0+1"},
  };
}

void RunConnectionCase(const ConnectionCase& c, const BoardLineFactory& makeBoard) {
  KeyPressPipe keys;
  serial::ResetPortForTests();
  std::unique_ptr<serial::LineDriver> board = makeBoard(c.board);
  if (!board) GTEST_SKIP() << "this board cannot play the case";
  auto recordingLine = std::make_unique<RecordingLine>(std::move(board), keys, c.key);
  // Taken before the pointer is moved away. The port layer owns the line from the injection on, so
  // the checks that read it must come before the port is reset at the end.
  RecordingLine& line = *recordingLine;
  InjectLineDriver(std::move(recordingLine));
  std::string output;
  // Capturing starts before the port is opened, so text printed while opening also counts as
  // unexpected output.
  platform::CaptureConsoleOutput(&output);
  serial::OpenPort(1, c.storedRate);
  line.StartRecording();

  protocol::Connection connection;
  KeyWatchdog watchdog(keys, WATCHDOG_TIME);
  // ExitCodeOf gives no value when ConnectTarget returns normally; -1 stands for that, as in the
  // table.
  const int exitCode = ExitCodeOf([&] {
                         connection = protocol::ConnectTarget(c.syncByte, c.storedRate, true);
                       }).value_or(-1);
  // Stopped before the input is drained, so that no late key can disturb the checks that follow.
  EXPECT_FALSE(watchdog.Stop())
      << "the connection did not end by itself: the watchdog's key ended it";
  std::vector<std::uint8_t> leftInInput;
  // Goes by what happened, not by what the case expects: the input is read only after a connection
  // that returned.
  if (exitCode == -1)
    while (serial::InputPending())
      leftInInput.push_back(static_cast<std::uint8_t>(serial::ReceiveWait()));
  platform::CaptureConsoleOutput(nullptr);

  EXPECT_EQ(exitCode, c.exitCode);
  if (c.exitCode == -1) {
    EXPECT_EQ(connection.attempts, c.attempts);
    EXPECT_EQ(connection.baudRate, c.finalRate);
    EXPECT_EQ(connection.rateMissed, c.rateMissed);
    EXPECT_EQ(leftInInput, c.leftInInput);
  }

  // The console: the stars of the CTS wait, then one trace line per pair.
  const std::regex traceLine(R"(^\nSent 0x([0-9A-F]{2}) Twice At Timestamp (\d+) With (\d+) Baud)");
  // If the output is nothing but stars, the search finds no other character and substr takes the
  // whole text, which is what is wanted.
  EXPECT_EQ(output.substr(0, output.find_first_not_of('*')), std::string(c.stars, '*'));
  // The minimum keeps substr from throwing when fewer characters were printed than stars expected;
  // the check above has then already failed.
  std::string rest = output.substr(std::min(output.size(), static_cast<std::size_t>(c.stars)));
  std::vector<int> pairRates;
  std::smatch match;
  // The pattern is anchored and rest is cut after each match, so the trace lines must follow one
  // another directly. Foreign text stops the loop and stays in rest, where the check below shows
  // it.
  while (std::regex_search(rest, match, traceLine)) {
    char syncText[3];
    std::snprintf(syncText, sizeof syncText, "%02X", c.syncByte);
    EXPECT_EQ(match[1].str(), syncText);
    pairRates.push_back(std::stoi(match[3].str()));
    // The match refers to the characters of rest, so its groups must be read before rest is
    // replaced.
    rest = match.suffix().str();
  }
  EXPECT_EQ(rest, "") << "unexpected output";
  EXPECT_EQ(pairRates, c.pairRates);

  // regex_match needs the whole text to fit. For "0+1" the reads 0001 pass, while 00011 fails,
  // because the wait must end at the first active level.
  EXPECT_TRUE(std::regex_match(line.ctsReads, std::regex(c.ctsReads)))
      << "CTS reads " << line.ctsReads << " do not match " << c.ctsReads;
  // The wake pulse, then flow control on, before anything else changes.
  ASSERT_GE(line.lineChanges.size(), 3u);
  // The ASSERT before this makes sure that the three entries exist; the range of the last two
  // below relies on it too.
  EXPECT_EQ(std::vector<std::string>(line.lineChanges.begin(), line.lineChanges.begin() + 3),
            (std::vector<std::string>{"SetRts 1", "SetRts 0", "SetState flow=on"}));
  if (c.exitCode != -1) {
    // Flow control off and RTS dropped on the way out.
    EXPECT_EQ(std::vector<std::string>(line.lineChanges.end() - 2, line.lineChanges.end()),
              (std::vector<std::string>{"SetState flow=off", "SetRts 0"}));
  } else {
    // A connection that stands leaves flow control on for the loader, so nothing may change the
    // line after it was switched on.
    EXPECT_EQ(line.lineChanges.back(), "SetState flow=on");
  }
  // A key that ended the run must have been consumed; only a case whose connection stood despite
  // the key finds it still in the pipe.
  EXPECT_EQ(keys.KeyWaiting(), c.keyLeftUnread);
  serial::ResetPortForTests();
}

#pragma once
// The connection procedure's cases as a table that runs against any board
// line: the fake board of tests/serial, the board model in process, or the
// simulator over RFC 2217. A test suite hands RunConnectionCase a factory
// that builds a LineDriver playing the board of a BoardSetup; the runner
// opens the port on it, plays the keys, runs ConnectTarget and checks what a
// user and the board would notice.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/line_driver.h"
#include "tests/support/key_press_pipe.h"

// The host first looks at CTS 50 ms after the pulse and then polls every
// 5 ms. The boards change CTS a couple of hundred milliseconds away from
// those moments, so that a host thread woken late on a loaded machine still
// sees each level where the case means it.
inline constexpr int CTS_RAISE_MS = 300;

// The board of one case.
struct BoardSetup {
  int rate = 115200;  // the one rate at which the board understands bytes
  // The first pair, counted among the pairs sent at the board's rate, that
  // the board echoes (both bytes); it echoes every pair from there on.
  int answersFromPair = 1;
  // When set, the board answers each earlier pair at its rate with this one
  // byte instead of staying silent.
  std::optional<std::uint8_t> otherAnswer{};
  bool ctsActiveAtStart = false;
  // Milliseconds after the RTS pulse at which the board drops CTS (when it
  // was active) and raises it; -1: never raised.
  int ctsDropAfterPulseMs = 0;
  int ctsRaiseAfterPulseMs = CTS_RAISE_MS;
};

// Builds the board's line, not yet opened; nullptr when this kind of board
// cannot play the setup (the case is then skipped).
using BoardLineFactory = std::function<std::unique_ptr<serial::LineDriver>(const BoardSetup&)>;

// A key press at the n-th call of one kind to the line ("GetModemStatus",
// "WriteByte", "InputCount"), counted from the start of ConnectTarget.
struct KeyMoment {
  std::string call{};
  int count = 0;
};

struct ConnectionCase {
  const char* name;  // a test name: letters and digits
  std::uint8_t syncByte = 0x7F;
  int storedRate = 115200;
  BoardSetup board{};
  std::optional<KeyMoment> key{};

  // What must happen.
  int exitCode = -1;  // -1: ConnectTarget returns; else the run ends with it
  // What ConnectTarget returns, when it does.
  int attempts = 0;
  bool rateMissed = false;
  int finalRate = 0;
  std::vector<int> pairRates{};  // the rate of each pair's trace line, in order
  int stars = 0;                 // "*" printed by the CTS wait
  // The CTS levels the wait read, as a regular expression over "0" and "1"
  // (one character per read, the first look included).
  std::string ctsReads{};
  bool keyLeftUnread = false;
  // Bytes still waiting after the connection.
  std::vector<std::uint8_t> leftInInput{};
};

std::vector<ConnectionCase> ConnectionCases();

// gtest shows a case by its name.
inline void PrintTo(const ConnectionCase& connectionCase, std::ostream* out) {
  *out << connectionCase.name;
}

// Runs one case with gtest assertions. Takes over standard input (a pipe,
// to play the key) and the console output for its duration. A connection
// still waiting after 20 s gets a key from a watchdog, which ends it, and
// the case fails instead of hanging.
void RunConnectionCase(const ConnectionCase& connectionCase, const BoardLineFactory& makeBoard);

#pragma once
// How a simulated board behaves: its rate, its wake-up, its pacing, and the
// faults it can be told to show. Everything defaults to a healthy board.
//
// Commands are counted from 1 in the order the board receives them after the
// sync; the bytes of a command from 1, its command byte being byte 1 (its
// checksum and result are answers, not bytes of it). "Command-phase bytes"
// count every byte the host sends from the first command byte on, from 1.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "board_protocol/board_constants.h"
#include "sim/board/serial_line.h"

namespace sim {

struct Pacing {
  bool enabled = false;   // each byte costs ByteTime() at its sender's rate
  Duration turnaround{};  // from a byte's arrival to the start of its answer
};

struct BoardConfig {
  std::uint32_t rate = board_protocol::BOARD_RATE_FAST;

  // Wake-up: CTS goes active ctsDelay after the RTS pulse. If it was
  // active, it drops ctsDropDelay after the pulse first (keep that below
  // ctsDelay); with no drop delay such a board ignores the pulse and keeps
  // CTS active. ctsDelay must exceed the host's first look (50 ms after the
  // pulse), or the host sees CTS active and waits for a fresh activation
  // that never comes. The default leaves the host 250 ms for that look, so
  // that a loaded machine that wakes the host late does not stall it.
  std::chrono::milliseconds ctsDelay{300};
  std::optional<std::chrono::milliseconds> ctsDropDelay{std::chrono::milliseconds{0}};
  bool ctsActiveAtStart = false;  // ready and CTS active before any pulse
  bool ctsNeverReady = false;     // CTS never goes active after a pulse

  // Sync: the board echoes sync bytes only from this pair on (pairs counted
  // among the sync bytes received at its own rate).
  int answerFromPair = 1;
  // Each earlier pair is answered with this one byte instead of silence.
  std::optional<std::uint8_t> earlierPairAnswer;
  // Garbage bytes sent once after the echo of the first answered pair.
  int garbageAfterSync = 0;
  // 0x7F bytes sent before the echo of the first command byte.
  int extraSyncBytesBeforeFirstEcho = 0;

  // Completion: FINISH_BUSY bytes before the code, spaced this far apart
  // (the code follows the last busy byte at once).
  int busyBytes = 2;
  std::chrono::milliseconds busyInterval{0};

  std::size_t flashCapacityBytes = 2 * 1024 * 1024;

  Pacing pacing;

  // Faults.
  struct BytePosition {
    int command = 0;  // from 1
    int byte = 0;     // from 1
  };
  std::optional<BytePosition> corruptEcho;      // that echo goes out with bit 7 flipped
  std::optional<int> wrongChecksumCommand;      // that checksum goes out one too high
  std::map<int, std::uint8_t> resultOverrides;  // command -> result or completion code sent
  std::optional<int> silentFromByte;            // command-phase byte from which nothing is sent
  std::optional<int> disconnectAtByte;          // command-phase byte on which the line drops
  struct CtsHold {
    int afterByte = 0;  // command-phase byte after whose echo CTS drops
    std::chrono::milliseconds duration{0};
  };
  std::optional<CtsHold> ctsHold;

  // The report records the bytes: every byte both ways, each command's
  // bytes, the data blocks as received and the RAM image, all of which grow
  // with the program. Without them it keeps the decoded commands with their
  // checksums and results, the outcome of the flash or RAM session, the
  // edges, the counts and the line state.
  bool recordBytes = true;
};

// Corrupted echoes have this bit flipped.
constexpr std::uint8_t CORRUPT_ECHO_MASK = 0x80;

}  // namespace sim

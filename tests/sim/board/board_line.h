#pragma once
// Drives a BoardModel on a fake clock the way a host port would, for the
// model's tests: set the host's line, pulse RTS, send bytes and collect
// what the board sends back.

#include <cstdint>
#include <vector>

#include "board_protocol/board_constants.h"
#include "sim/board/board_model.h"

namespace sim {

using Bytes = std::vector<std::uint8_t>;
using namespace board_protocol;
using namespace std::chrono_literals;

class BoardLine {
 public:
  Time now{1'000'000'000};  // first: the board is built at this time

  explicit BoardLine(BoardConfig config = {}, FlashFileSystem* sharedFlash = nullptr)
      : ownFlash(config.flashCapacityBytes),
        board(config, sharedFlash ? *sharedFlash : ownFlash, now),
        ctsDelay(config.ctsDelay) {}

  // The host's port as the loaders open it, and the connection's wake-up:
  // an RTS pulse, the handshake on, then the board's CTS delay.
  void Wake(std::uint32_t hostRate = BOARD_RATE_FAST) {
    Format(hostRate);
    board.SetRts(true, now);
    board.SetRts(false, now);
    Handshake(true);
    Pass(ctsDelay);
  }

  void Format(std::uint32_t rate) { board.SetHostFormat(BoardFormat(rate), now); }
  void Handshake(bool on) {
    board.SetHandshake(on, now);
    board.SetRts(on, now);
  }
  void Pass(Duration time) { now += time; }

  // Sends the bytes one by one and returns every byte that has arrived at
  // the host once they are all sent (and, with pacing, answered).
  Bytes Send(const Bytes& bytes) {
    for (const std::uint8_t byte : bytes) board.SendToBoard(byte, now);
    return Collect();
  }

  // Everything the board sends until it goes quiet.
  Bytes Collect() {
    Bytes got;
    for (;;) {
      while (const auto byte = board.TakeArrived(now)) got.push_back(*byte);
      const auto next = board.NextEvent();
      if (!next || *next - now > 10s) return got;
      now = std::max(now, *next);
    }
  }

  // The flash loader's connection: wake, one answered pair of 0x7F.
  Bytes SyncFlash() {
    Wake();
    return Send({SYNC_BYTE_FLASH, SYNC_BYTE_FLASH});
  }
  Bytes SyncRam() {
    Wake();
    return Send({SYNC_BYTE_RAM, SYNC_BYTE_RAM});
  }

  FlashFileSystem ownFlash;
  BoardModel board;
  Duration ctsDelay;
};

// The bytes sent followed by the board's answers: every byte echoed, then
// what comes after the body.
inline Bytes Echoed(const Bytes& sent, const Bytes& after) {
  Bytes answer = sent;
  answer.insert(answer.end(), after.begin(), after.end());
  return answer;
}

}  // namespace sim

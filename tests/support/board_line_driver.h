#pragma once
// A LineDriver whose far end is a BoardModel in the same process, for tests:
// the port layer, the connection and both loaders run against the simulated
// board without a serial port or a socket. Time is the steady clock; waits
// sleep until an absolute deadline (the next event of the board or the
// time-out), never spinning.
//
// It behaves as a native port would: the settings' rate and framing go to
// the line, RtsMode::Handshake hands RTS to the port (active while the input
// queue has room) and with ctsOutputFlow a write waits for CTS up to the
// write time-out, after which the byte is dropped unsent. Reads wait up to
// readConstantMs. When the board drops the line
// (disconnect fault) every call fails with error code DRIVER_LINE_LOST.

#include <memory>
#include <string>

#include "serial/line_driver.h"
#include "sim/board/board_model.h"

namespace sim {

// The code LastError() gives once the board has dropped the line (EIO).
constexpr int DRIVER_LINE_LOST = 5;

class BoardLineDriver : public serial::LineDriver {
 public:
  explicit BoardLineDriver(std::shared_ptr<BoardModel> board);

  bool Open(const std::string& device) override;
  bool SetQueueSizes(std::size_t input, std::size_t output) override;
  bool Purge() override;
  bool SetTimeouts(const serial::LineTimeouts& timeouts) override;
  bool GetState(serial::LineSettings& settings) override;
  bool SetState(const serial::LineSettings& settings) override;
  bool SetRts(bool active) override;
  bool GetModemStatus(std::uint32_t& status) override;
  bool InputCount(std::size_t& count) override;
  bool ReadByte(int& byte) override;
  bool WriteByte(std::uint8_t byte) override;
  int LastError() const override { return lastError; }

 private:
  bool LineLost();
  bool Handshake() const { return state.rts == serial::RtsMode::Handshake; }
  // Drives RTS from the fill of the input queue while the port owns RTS.
  void UpdateHandshakeRts(Time now);
  // Sleeps until the deadline or the board's next event, whichever is first.
  void WaitUntil(Time deadline);

  std::shared_ptr<BoardModel> board;
  serial::LineSettings state;
  serial::LineTimeouts timeouts;
  std::size_t inputQueueSize = 4096;
  int lastError = 0;
};

}  // namespace sim

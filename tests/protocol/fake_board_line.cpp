/*
 * Answers the port's calls from memory, with the clock as its one outside input. SetRts notes the
 * moment the pulse ends, and GetModemStatus works out CTS from the time since then. SetState
 * stores the baud rate that WriteByte compares with the board's; a byte at the right rate is
 * counted and may queue an answer, which InputCount and ReadByte hand on. Every call reports
 * success, so no test meets a driver error here.
 */
#include "tests/protocol/fake_board_line.h"

#include <chrono>
#include <deque>
#include <optional>

#include "serial/port.h"

namespace {

using Clock = std::chrono::steady_clock;

class FakeBoardLine final : public serial::LineDriver {
 public:
  explicit FakeBoardLine(const BoardSetup& setup) : setup(setup) {}

  bool Open(const std::string&) override { return true; }
  bool SetQueueSizes(std::size_t, std::size_t) override { return true; }
  bool Purge() override {
    input.clear();
    return true;
  }
  bool SetTimeouts(const serial::LineTimeouts&) override { return true; }
  bool GetState(serial::LineSettings& reported) override {
    reported = settings;
    return true;
  }
  bool SetState(const serial::LineSettings& written) override {
    settings = written;
    return true;
  }
  bool SetRts(bool active) override {
    // The falling edge of the pulse wakes the board.
    if (rts && !active) pulse = Clock::now();
    rts = active;
    return true;
  }
  bool GetModemStatus(std::uint32_t& status) override {
    status = CtsActive() ? serial::MODEM_STATUS_CTS : 0;
    return true;
  }
  bool InputCount(std::size_t& count) override {
    count = input.size();
    return true;
  }
  bool ReadByte(int& byte) override {
    // An empty queue is a successful read without a byte, and it returns without waiting.
    byte = serial::NO_BYTE;
    if (!input.empty()) {
      byte = input.front();
      input.pop_front();
    }
    return true;
  }
  bool WriteByte(std::uint8_t byte) override {
    if (static_cast<int>(settings.baudRate) != setup.rate) return true;
    ++bytesAtRate;
    // Bytes 1 and 2 are pair 1, bytes 3 and 4 pair 2. With answersFromPair 2 the third byte is the
    // first to be echoed.
    const int pair = (bytesAtRate + 1) / 2;
    if (pair >= setup.answersFromPair)
      input.push_back(byte);
    else if (setup.otherAnswer && bytesAtRate % 2 == 1)
      input.push_back(*setup.otherAnswer);
    return true;
  }
  int LastError() const override { return 0; }

 private:
  // Before a pulse the starting level holds; afterwards the milliseconds since it decide. A
  // negative delay means that the change does not happen.
  bool CtsActive() const {
    if (!pulse) return setup.ctsActiveAtStart;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *pulse).count();
    const bool raised = setup.ctsRaiseAfterPulseMs >= 0 && since >= setup.ctsRaiseAfterPulseMs;
    if (!setup.ctsActiveAtStart) return raised;
    const bool dropped = setup.ctsDropAfterPulseMs >= 0 && since >= setup.ctsDropAfterPulseMs;
    // Starting active with a drop at 10 ms and a raise at 30 ms, CTS is active until 10, inactive
    // until 30 and active from then on.
    return !dropped || raised;
  }

  BoardSetup setup;
  serial::LineSettings settings;
  bool rts = false;
  std::optional<Clock::time_point> pulse;
  std::deque<int> input;
  int bytesAtRate = 0;
};

}  // namespace

std::unique_ptr<serial::LineDriver> MakeFakeBoardLine(const BoardSetup& setup) {
  return std::make_unique<FakeBoardLine>(setup);
}

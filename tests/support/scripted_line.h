#pragma once
// A serial line whose board side is a script: what each read of the PC gets,
// in order, whatever the PC sends: a byte, or kSilence for a read that times
// out. Reads past the end of the script time out too. Time-outs come at once
// here (a real line waits 2000 ms), so silent-board cases cost no time. Every
// byte the PC writes is recorded. CTS is inactive at the first look and
// active from then on, as on a board that has just been woken.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "serial/line_driver.h"

// A read that yields no byte (the port layer's NO_BYTE).
constexpr int kSilence = -1;

struct ScriptedBoard {
  std::deque<int> answers;            // what the reads get, in order
  std::vector<std::uint8_t> written;  // what the PC sent
  bool rtsActive = false;
  int ctsLooks = 0;
  int inputPolls = 0;       // how often the PC asked for the input count
  DeviceControlBlock state;  // as the PC last wrote it
};

class ScriptedLine final : public LineDriver {
 public:
  explicit ScriptedLine(std::shared_ptr<ScriptedBoard> board) : board_(std::move(board)) {}

  bool Open(const std::string&) override { return true; }
  bool SetQueueSizes(std::size_t, std::size_t) override { return true; }
  bool Purge() override { return true; }
  bool SetTimeouts(const CommTimeouts&) override { return true; }
  bool GetState(DeviceControlBlock& block) override {
    block = board_->state;
    return true;
  }
  bool SetState(const DeviceControlBlock& block) override {
    board_->state = block;
    return true;
  }
  bool SetRts(bool active) override {
    board_->rtsActive = active;
    return true;
  }
  bool GetModemStatus(std::uint32_t& status) override {
    status = board_->ctsLooks++ == 0 ? 0 : MS_CTS_ON;
    return true;
  }
  bool InputCount(std::size_t& count) override {
    ++board_->inputPolls;
    count = board_->answers.empty() || board_->answers.front() == kSilence ? 0 : 1;
    return true;
  }
  bool ReadByte(int& byte) override {
    if (board_->answers.empty()) {
      byte = kSilence;
      return true;
    }
    byte = board_->answers.front();
    board_->answers.pop_front();
    return true;
  }
  bool WriteByte(std::uint8_t byte) override {
    board_->written.push_back(byte);
    return true;
  }
  int LastError() const override { return 0; }

 private:
  std::shared_ptr<ScriptedBoard> board_;
};

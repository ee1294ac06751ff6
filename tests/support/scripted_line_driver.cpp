/*
 * Stands in for a serial line driver by working on a ScriptedLine shared with the test. Most
 * operations first go through Call, which notifies the test, records the call as text and decides
 * whether it is to fail. Only when Call allows it does the operation touch the line's state, so a
 * failed call leaves input, settings and written bytes as they were. The test scripts the line
 * through the same object and reads the results there.
 */
#include "tests/support/scripted_line_driver.h"

#include <cstdio>

namespace {

class ScriptedLineDriver final : public serial::LineDriver {
 public:
  explicit ScriptedLineDriver(std::shared_ptr<ScriptedLine> line) : line(std::move(line)) {}

  bool Open(const std::string& device) override { return Call("Open", "Open " + device); }
  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return Call("SetQueueSizes",
                "SetQueueSizes " + std::to_string(input) + " " + std::to_string(output));
  }
  bool Purge() override {
    if (!Call("Purge", "Purge")) return false;
    // Drops the scripted input too, so answers meant to be read after a purge must be queued after
    // it.
    line->input.clear();
    return true;
  }
  bool SetTimeouts(const serial::LineTimeouts& t) override {
    return Call("SetTimeouts", "SetTimeouts " + std::to_string(t.readIntervalMs) + " " +
                                   std::to_string(t.readMultiplierMs) + " " +
                                   std::to_string(t.readConstantMs) + " " +
                                   std::to_string(t.writeMultiplierMs) + " " +
                                   std::to_string(t.writeConstantMs));
  }
  bool GetState(serial::LineSettings& settings) override {
    if (!Call("GetState", "GetState")) return false;
    settings = line->state;
    return true;
  }
  bool SetState(const serial::LineSettings& s) override {
    char text[160];
    std::snprintf(text, sizeof text,
                  "SetState %u %u%c%u cts=%d dsr=%d dtr=%u dsrs=%d outx=%d inx=%d rts=%u",
                  s.baudRate, s.byteSize, "NOEMS"[static_cast<unsigned>(s.parity) % 5],
                  s.stopBits == serial::StopBits::One ? 1u : 2u, s.ctsOutputFlow, s.dsrOutputFlow,
                  static_cast<unsigned>(s.dtr), s.dsrSensitivity, s.xonXoffOutput, s.xonXoffInput,
                  static_cast<unsigned>(s.rts));
    if (!Call("SetState", text)) return false;
    line->state = s;
    // Only these two modes move the RTS line here; with another mode it keeps its last level.
    if (s.rts == serial::RtsMode::Disabled) line->rts = false;
    if (s.rts == serial::RtsMode::Handshake) line->rts = true;
    return true;
  }
  bool SetRts(bool active) override {
    if (!Call("SetRts", std::string("SetRts ") + (active ? "1" : "0"))) return false;
    line->rts = active;
    return true;
  }
  bool GetModemStatus(std::uint32_t& status) override {
    if (!Call("GetModemStatus", "GetModemStatus")) return false;
    status = line->modemStatus;
    return true;
  }
  bool InputCount(std::size_t& count) override {
    if (!Call("InputCount", "InputCount")) return false;
    count = 0;
    for (const int byte : line->input) {
      // A negative entry stands for a read without a byte, so bytes behind it do not count as
      // waiting: 65, 66, -1, 67 gives 2.
      if (byte < 0) break;
      ++count;
    }
    return true;
  }
  bool ReadByte(int& byte) override {
    if (!Call("ReadByte", "ReadByte")) return false;
    // An empty queue and a scripted negative entry both succeed without a byte, but the entry is
    // used up by the read.
    byte = -1;
    if (!line->input.empty()) {
      byte = line->input.front();
      line->input.pop_front();
    }
    return true;
  }
  bool WriteByte(std::uint8_t byte) override {
    char text[16];
    std::snprintf(text, sizeof text, "WriteByte %02x", byte);
    if (!Call("WriteByte", text)) return false;
    line->written.push_back(byte);
    // The byte is already in written when the hook runs, and an answer the hook adds to input is
    // there for the next read.
    if (line->onWrite) line->onWrite(byte);
    return true;
  }
  bool WritesBlocksWhole() const override { return line->writesBlocksWhole; }
  bool WriteBlock(std::span<const std::uint8_t> bytes) override {
    if (!Call("WriteBlock", "WriteBlock " + std::to_string(bytes.size()))) return false;
    // The hook runs for each byte, as with WriteByte, but the call log gets a single entry with
    // the block's size.
    for (const std::uint8_t byte : bytes) {
      line->written.push_back(byte);
      if (line->onWrite) line->onWrite(byte);
    }
    return true;
  }
  int LastError() const override { return line->errorCode; }
  bool RefreshModemStatus() override { return Call("RefreshModemStatus", "RefreshModemStatus"); }
  std::uint32_t CtsActivationReports() const override { return line->ctsActivationReports; }

 private:
  // Only the operation named by failing can fail. It first succeeds failAfter times, then fails
  // failTimes times, or without end when that is negative. With failAfter 2 and failTimes 1, calls
  // one and two succeed, the third fails and the fourth succeeds again.
  bool Call(const std::string& name, const std::string& text) {
    // The hook runs before the failure check, so it can still change the outcome of this very
    // call.
    if (line->onCall) line->onCall(name);
    line->calls.push_back(text);
    if (name != line->failing) return true;
    if (line->failAfter > 0) {
      --line->failAfter;
      return true;
    }
    if (line->failTimes == 0) return true;
    if (line->failTimes > 0) --line->failTimes;
    return false;
  }

  std::shared_ptr<ScriptedLine> line;
};

}  // namespace

// Each recorded text begins with the operation's name, so "SetRts" finds both levels and "SetRts
// 1" only the activations.
std::vector<std::string> ScriptedLine::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls)
    if (call.starts_with(prefix)) matching.push_back(call);
  return matching;
}

// Ownership is shared: a test that keeps its own pointer can inspect the line after the driver is
// gone.
std::unique_ptr<serial::LineDriver> MakeScriptedLineDriver(std::shared_ptr<ScriptedLine> line) {
  return std::make_unique<ScriptedLineDriver>(std::move(line));
}

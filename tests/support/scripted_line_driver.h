#pragma once
// A LineDriver for tests of the port operations and of the layers above
// them: it plays back the bytes a test queues, records every call and every
// byte written, and fails the call a test names with the error code it
// gives. The state lives in a ScriptedLine that the test keeps while the
// port layer owns the driver.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/line_driver.h"

struct ScriptedLine {
  // Bytes the next reads return in order; NO_BYTE (-1) plays a read time-out.
  // With the queue empty every read times out.
  std::deque<int> input;
  // Every byte written, in order.
  std::vector<std::uint8_t> written;
  // Every call in order: "Open COM1", "SetQueueSizes 4096 4096", "Purge",
  // "SetTimeouts 2000 0 2000 0 100", "GetState", "SetState 115200 8N1
  // cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0" (the DTR and RTS modes by
  // their place in DtrMode and RtsMode: rts=2 is the handshake), "SetRts 1",
  // "GetModemStatus", "InputCount", "ReadByte", "WriteByte 7f",
  // "WriteBlock 12", "RefreshModemStatus".
  std::vector<std::string> calls;
  // The settings as the port reports them; SetState stores into them.
  serial::LineSettings state{.baudRate = 9600,
                             .byteSize = 7,
                             .parity = serial::Parity::Even,
                             .stopBits = serial::StopBits::Two,
                             .ctsOutputFlow = true,
                             .dsrOutputFlow = true,
                             .dtr = serial::DtrMode::Enabled,
                             .dsrSensitivity = true,
                             .xonXoffOutput = true,
                             .xonXoffInput = true,
                             .rts = serial::RtsMode::Enabled};
  bool rts = false;
  std::uint32_t modemStatus = 0;
  std::uint32_t ctsActivationReports = 0;
  // The call named here ("Open", "Purge", "SetState", ...) fails with
  // errorCode failTimes times (-1: for ever), after failAfter calls of it
  // that succeed.
  std::string failing;
  int failAfter = 0;
  int failTimes = -1;
  int errorCode = 0;
  // Plays a line that takes blocks whole (as over TCP): TransmitBlock then
  // makes one call "WriteBlock <count>".
  bool writesBlocksWhole = false;
  // Runs after each byte written, e.g. to queue the board's answer.
  std::function<void(std::uint8_t)> onWrite;
  // Runs at the start of each call with the call's name ("GetModemStatus").
  std::function<void(const std::string&)> onCall;

  // The calls whose text starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
};

std::unique_ptr<serial::LineDriver> MakeScriptedLineDriver(std::shared_ptr<ScriptedLine> line);

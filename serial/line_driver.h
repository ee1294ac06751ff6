#pragma once
// The platform operations beneath the port layer: one driver per kind of line
// (POSIX termios, Win32 comm API, RFC 2217 over TCP, and in tests the board
// model in process). Every method returns false on an error of the line, after
// which LastError() gives the platform's error code and TakeFailureReason()
// whatever the driver can add to it. Time-outs are no errors. Drivers print
// nothing: the port layer turns their failures and warnings into console
// lines. A driver may wrap another (a recorder of the wire, for instance) and
// pass every call, failure and warning on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace serial {

// The line settings the port layer sets, in words of the line itself. Each
// driver maps them onto its platform and keeps every setting they do not
// carry as the port reports it.
enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndAHalf, Two };
// Who drives DTR: nobody (inactive), the port (active), or the driver as an
// input handshake.
enum class DtrMode : std::uint8_t { Disabled, Enabled, Handshake };
// Who drives RTS: nobody (inactive), the port (active, then SetRts), the
// driver as an input handshake (active while the input queue has room), or
// the driver around every transmission (active while bytes go out).
enum class RtsMode : std::uint8_t { Disabled, Enabled, Handshake, Toggle };

struct LineSettings {
  std::uint32_t baudRate = 0;
  std::uint8_t byteSize = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  bool ctsOutputFlow = false;  // output held back while CTS is inactive
  bool dsrOutputFlow = false;  // output held back while DSR is inactive
  DtrMode dtr = DtrMode::Disabled;
  bool dsrSensitivity = false;  // input dropped while DSR is inactive
  bool xonXoffOutput = false;   // output stops at XOFF and goes on at XON
  bool xonXoffInput = false;    // XOFF sent while the input queue is full, then XON
  RtsMode rts = RtsMode::Disabled;
};

// Time-outs in milliseconds. Reading n bytes ends after at most
// readConstantMs + n * readMultiplierMs, or once readIntervalMs passed
// between two bytes; writing n bytes after at most writeConstantMs +
// n * writeMultiplierMs. The transcript of the wire records the five values
// under these names.
struct LineTimeouts {
  std::uint32_t readIntervalMs = 0;
  std::uint32_t readMultiplierMs = 0;
  std::uint32_t readConstantMs = 0;
  std::uint32_t writeMultiplierMs = 0;
  std::uint32_t writeConstantMs = 0;
};

// The bits of a modem status word (GetModemStatus): one per input line that
// is active. The wire transcript records the word as it stands
// (status=0x0010: CTS alone).
constexpr std::uint32_t MODEM_STATUS_CTS = 0x0010;
constexpr std::uint32_t MODEM_STATUS_DSR = 0x0020;
constexpr std::uint32_t MODEM_STATUS_RING = 0x0040;
constexpr std::uint32_t MODEM_STATUS_DCD = 0x0080;

// Where a driver hands its warnings: one text each (without line breaks)
// saying that the line works, but not in every respect as asked (a serial
// device server that does not confirm purges, for instance).
using LineWarningSink = std::function<void(const std::string& warning)>;

class LineDriver {
 public:
  virtual ~LineDriver() = default;

  // Opens the device exclusively for synchronous reading and writing.
  virtual bool Open(const std::string& device) = 0;
  virtual bool SetQueueSizes(std::size_t input, std::size_t output) = 0;
  // Ends pending transfers and empties both queues.
  virtual bool Purge() = 0;
  virtual bool SetTimeouts(const LineTimeouts& timeouts) = 0;
  virtual bool GetState(LineSettings& settings) = 0;
  virtual bool SetState(const LineSettings& settings) = 0;
  virtual bool SetRts(bool active) = 0;
  // The modem status word: MODEM_STATUS_CTS set while CTS is active.
  virtual bool GetModemStatus(std::uint32_t& status) = 0;
  // Received bytes waiting in the input queue.
  virtual bool InputCount(std::size_t& count) = 0;
  // One byte within the read time-out: byte 0..255, or NO_BYTE (-1) when the
  // time-out passed.
  virtual bool ReadByte(int& byte) = 0;
  // One byte within the write time-out; true also when the time-out ended
  // the write unsent.
  virtual bool WriteByte(std::uint8_t byte) = 0;
  // The platform's error code of the last failing call.
  virtual int LastError() const = 0;

  // What the error code alone does not tell about a failure the driver met
  // (the reason a serial device server gave or that the system names), as
  // one text without line breaks, handed out once and then forgotten; empty
  // when there is nothing to add. A failing call leaves it, and so may a read
  // (InputCount, ReadByte) that still succeeds with what arrived before the
  // line failed: the port layer takes it after every failing call and every
  // read and shows it before its own message.
  virtual std::string TakeFailureReason() { return {}; }

  // From now on the driver hands its warnings to sink, at the moment it
  // meets them. Drivers that never warn ignore it; a wrapping driver passes
  // it on.
  virtual void SetWarningSink(LineWarningSink sink) { (void)sink; }

  // Lines that learn the modem state only from the far end's reports (a
  // serial device server over RFC 2217) ask for a fresh report here and wait
  // briefly for it, so that the next GetModemStatus is current; false only on
  // an error of the line. Native lines read the state at every call.
  virtual bool RefreshModemStatus() { return true; }

  // Lines that learn the modem state from reports: how many reports so far
  // said that CTS changed and is now active. A short CTS dip between two
  // samples of the far end shows only here, never in GetModemStatus. Native
  // lines see every level themselves and answer 0.
  virtual std::uint32_t CtsActivationReports() const { return 0; }

  // Received bytes the line dropped so far because its input queue was full
  // (a UART's overrun). Lines that keep their queue themselves (RFC 2217)
  // count them; a native port's driver does not tell, and answers 0.
  virtual std::uint64_t InputOverrunBytes() const { return 0; }

  // True once a failing call met the far end gone: a serial device server
  // that closed or lost the connection, a terminal that hung up. Lines that
  // cannot tell answer false, and their failures count as the line's own.
  virtual bool FarEndHungUp() const { return false; }

  // Lines for which handing a block on in one piece costs far less than a
  // byte at a time (a TCP connection, where every write is a segment) say so
  // here; the port layer then writes a block with WriteBlock. Native lines
  // write every byte with WriteByte.
  virtual bool WritesBlocksWhole() const { return false; }
  // The bytes in order, as WriteByte would write them one by one, within the
  // sum of their write time-outs; true also when the time-out ended the
  // write with bytes unsent, which are then lost. Only for lines that say
  // WritesBlocksWhole.
  virtual bool WriteBlock(std::span<const std::uint8_t> bytes) {
    (void)bytes;
    return false;
  }
};

}  // namespace serial

// The native line on Windows: the communications interface of KERNEL32.
#include <windows.h>

#include <utility>

#include "platform/system_error_text.h"
#include "serial/device.h"
#include "serial/line_driver.h"
#include "serial/port.h"
#include "serial/port_messages.h"

namespace serial {

namespace {

// COM1 to COM9 open by their bare names; higher numbers and every other
// device name need the device namespace prefix.
std::string Win32DeviceName(const std::string& device) {
  constexpr std::string_view PREFIX = "\\\\.\\";
  // A name that already carries the prefix passes unchanged, so it is not prefixed twice.
  if (device.starts_with(PREFIX)) return device;
  // The length test comes first, so that device[3] exists when it is read. "COM3" stays bare;
  // "COM10" has five characters and becomes "\\.\COM10". The match is case-sensitive, so "com3"
  // takes the prefix too.
  const bool lowComPort =
      device.size() == 4 && device.starts_with("COM") && device[3] >= '1' && device[3] <= '9';
  return lowComPort ? device : std::string(PREFIX) + device;
}

// The line settings in the DCB's values and back.
BYTE DcbParity(Parity parity) {
  switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    // None shares the final return with a value outside the enumeration, so the DCB gets a valid
    // parity either way.
    case Parity::None: break;
  }
  return NOPARITY;
}

Parity ParityOfDcb(BYTE parity) {
  switch (parity) {
    case ODDPARITY: return Parity::Odd;
    case EVENPARITY: return Parity::Even;
    case MARKPARITY: return Parity::Mark;
    case SPACEPARITY: return Parity::Space;
    // Any other value reads as None, and a SetState with these settings then writes NOPARITY.
    default: return Parity::None;
  }
}

BYTE DcbStopBits(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OneAndAHalf: return ONE5STOPBITS;
    case StopBits::Two: return TWOSTOPBITS;
    case StopBits::One: break;
  }
  return ONESTOPBIT;
}

StopBits StopBitsOfDcb(BYTE stopBits) {
  switch (stopBits) {
    case ONE5STOPBITS: return StopBits::OneAndAHalf;
    case TWOSTOPBITS: return StopBits::Two;
    default: return StopBits::One;
  }
}

DWORD DcbDtrControl(DtrMode mode) {
  switch (mode) {
    case DtrMode::Enabled: return DTR_CONTROL_ENABLE;
    case DtrMode::Handshake: return DTR_CONTROL_HANDSHAKE;
    case DtrMode::Disabled: break;
  }
  return DTR_CONTROL_DISABLE;
}

DtrMode DtrModeOfDcb(DWORD control) {
  switch (control) {
    case DTR_CONTROL_ENABLE: return DtrMode::Enabled;
    case DTR_CONTROL_HANDSHAKE: return DtrMode::Handshake;
    default: return DtrMode::Disabled;
  }
}

// With Handshake the driver moves RTS itself, and Windows treats EscapeCommFunction on that line
// as an error. Handshaking therefore has to be off before SetRts, the order CloseLinkAndExit
// keeps.
DWORD DcbRtsControl(RtsMode mode) {
  switch (mode) {
    case RtsMode::Enabled: return RTS_CONTROL_ENABLE;
    case RtsMode::Handshake: return RTS_CONTROL_HANDSHAKE;
    case RtsMode::Toggle: return RTS_CONTROL_TOGGLE;
    case RtsMode::Disabled: break;
  }
  return RTS_CONTROL_DISABLE;
}

RtsMode RtsModeOfDcb(DWORD control) {
  switch (control) {
    case RTS_CONTROL_ENABLE: return RtsMode::Enabled;
    case RTS_CONTROL_HANDSHAKE: return RtsMode::Handshake;
    case RTS_CONTROL_TOGGLE: return RtsMode::Toggle;
    default: return RtsMode::Disabled;
  }
}

// The comm API's modem status bits as the line driver's.
std::uint32_t ModemStatusOf(DWORD lines) {
  // Each bit is translated on its own: MS_CTS_ON with MS_DSR_ON gives MODEM_STATUS_CTS |
  // MODEM_STATUS_DSR. Callers such as CtsActive thus need no Windows constants.
  return ((lines & MS_CTS_ON) != 0 ? MODEM_STATUS_CTS : 0) |
         ((lines & MS_DSR_ON) != 0 ? MODEM_STATUS_DSR : 0) |
         ((lines & MS_RING_ON) != 0 ? MODEM_STATUS_RING : 0) |
         ((lines & MS_RLSD_ON) != 0 ? MODEM_STATUS_DCD : 0);
}

// Owns the port handle from Open to destruction. The Win32 calls report failure as zero, or an
// invalid handle from CreateFileA; the method then saves the error code through Fail() and returns
// false, which "call != 0 || Fail()" does in one expression. Failures of Open and of the modem
// lines also leave a text for TakeFailureReason.
class Win32Line final : public LineDriver {
 public:
  ~Win32Line() override {
    // After a failed Open the handle is still INVALID_HANDLE_VALUE, and there is nothing to close.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }

  bool Open(const std::string& device) override {
    deviceName = device;
    // Share mode 0 makes the port exclusive: while it is held, another open fails. Without
    // FILE_FLAG_OVERLAPPED, ReadFile and WriteFile block until they finish or the time-outs of
    // SetTimeouts expire.
    handle = CreateFileA(Win32DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
    Fail();
    // The code alone leaves a user guessing whether the port is missing or
    // taken.
    failureReason = NativeOpenFailureReason(device, platform::SystemErrorText(lastError));
    return false;
  }

  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return SetupComm(handle, static_cast<DWORD>(input), static_cast<DWORD>(output)) != 0 || Fail();
  }

  bool Purge() override {
    // The ABORT flags end outstanding reads and writes, the CLEAR flags empty the driver's queues.
    return PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0 ||
           Fail();
  }

  bool SetTimeouts(const LineTimeouts& timeouts) override {
    // Windows limits a whole read to multiplier times bytes plus constant. With the port layer's 0
    // and 2000, a one-byte read gives up after 2000 ms; a write with 0 and 100 after 100 ms. The
    // interval runs only between two bytes of one read.
    COMMTIMEOUTS platform{};
    platform.ReadIntervalTimeout = timeouts.readIntervalMs;
    platform.ReadTotalTimeoutMultiplier = timeouts.readMultiplierMs;
    platform.ReadTotalTimeoutConstant = timeouts.readConstantMs;
    platform.WriteTotalTimeoutMultiplier = timeouts.writeMultiplierMs;
    platform.WriteTotalTimeoutConstant = timeouts.writeConstantMs;
    return SetCommTimeouts(handle, &platform) != 0 || Fail();
  }

  bool GetState(LineSettings& settings) override {
    reported = DCB{};
    // Windows expects the structure's size to be filled in before the call.
    reported.DCBlength = sizeof reported;
    if (GetCommState(handle, &reported) == 0) return Fail();
    haveReported = true;
    settings.baudRate = reported.BaudRate;
    settings.byteSize = reported.ByteSize;
    settings.parity = ParityOfDcb(reported.Parity);
    settings.stopBits = StopBitsOfDcb(reported.StopBits);
    settings.ctsOutputFlow = reported.fOutxCtsFlow != 0;
    settings.dsrOutputFlow = reported.fOutxDsrFlow != 0;
    settings.dtr = DtrModeOfDcb(reported.fDtrControl);
    settings.dsrSensitivity = reported.fDsrSensitivity != 0;
    settings.xonXoffOutput = reported.fOutX != 0;
    settings.xonXoffInput = reported.fInX != 0;
    settings.rts = RtsModeOfDcb(reported.fRtsControl);
    return true;
  }

  // Every field of the DCB the settings do not carry stays as the port last
  // reported it.
  bool SetState(const LineSettings& settings) override {
    // A first SetState without a GetState fetches the DCB itself. A zeroed one would lack fBinary,
    // which Windows requires to be set.
    if (!haveReported) {
      LineSettings ignored;
      if (!GetState(ignored)) return false;
    }
    // The changes go into a copy, so a refused SetCommState leaves the stored DCB as it was.
    DCB written = reported;
    written.BaudRate = settings.baudRate;
    written.ByteSize = settings.byteSize;
    written.Parity = DcbParity(settings.parity);
    written.StopBits = DcbStopBits(settings.stopBits);
    written.fOutxCtsFlow = settings.ctsOutputFlow ? 1 : 0;
    written.fOutxDsrFlow = settings.dsrOutputFlow ? 1 : 0;
    written.fDtrControl = DcbDtrControl(settings.dtr);
    written.fDsrSensitivity = settings.dsrSensitivity ? 1 : 0;
    written.fOutX = settings.xonXoffOutput ? 1 : 0;
    written.fInX = settings.xonXoffInput ? 1 : 0;
    written.fRtsControl = DcbRtsControl(settings.rts);
    if (SetCommState(handle, &written) == 0) return Fail();
    // The next SetState builds on what was just written, as SetHardwareFlowControl needs when it
    // writes without reading first.
    reported = written;
    return true;
  }

  bool SetRts(bool active) override {
    return EscapeCommFunction(handle, active ? SETRTS : CLRRTS) != 0 ||
           FailWithModemLineReason(active ? "cannot raise RTS" : "cannot drop RTS");
  }

  bool GetModemStatus(std::uint32_t& status) override {
    DWORD lines = 0;
    if (GetCommModemStatus(handle, &lines) == 0) return FailWithModemLineReason("cannot read CTS");
    status = ModemStatusOf(lines);
    return true;
  }

  bool InputCount(std::size_t& count) override {
    DWORD errors = 0;
    COMSTAT state{};
    // Besides filling in the queue counts, this call clears a pending line error, so that input
    // and output can go on.
    if (ClearCommError(handle, &errors, &state) == 0) return Fail();
    count = state.cbInQue;
    return true;
  }

  bool ReadByte(int& byte) override {
    unsigned char received = 0;
    DWORD count = 0;
    if (ReadFile(handle, &received, 1, &count, nullptr) == 0) return Fail();
    // A read that times out succeeds with a count of 0; it yields NO_BYTE and true, not a failure.
    // Because the buffer is unsigned, 0xFF arrives as 255.
    byte = count == 1 ? received : NO_BYTE;
    return true;
  }

  bool WriteByte(std::uint8_t byte) override {
    DWORD count = 0;
    return WriteFile(handle, &byte, 1, &count, nullptr) != 0 || Fail();
  }

  int LastError() const override { return lastError; }
  // Taking the text empties it, so a caller that asks after each read shows a reason once.
  std::string TakeFailureReason() override { return std::exchange(failureReason, {}); }

 private:
  bool Fail() {
    // Must run straight after the failing call, since another Win32 call may overwrite the
    // thread's error code.
    lastError = static_cast<int>(GetLastError());
    return false;
  }

  // A port whose driver has no modem lines refuses these calls; the code
  // alone does not tell a user so.
  bool FailWithModemLineReason(const char* what) {
    // Comes first because the text below is built from lastError.
    Fail();
    failureReason =
        NativeModemLineFailureReason(deviceName, what, platform::SystemErrorText(lastError));
    return false;
  }

  std::string deviceName;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DCB reported{};
  bool haveReported = false;
  int lastError = 0;
  std::string failureReason;  // not yet taken
};

}  // namespace

std::unique_ptr<LineDriver> MakeNativeLineDriver() { return std::make_unique<Win32Line>(); }

std::string NativeDeviceName(int portNumber) { return "COM" + std::to_string(portNumber); }

}  // namespace serial

// The native line on Windows: the communications interface of KERNEL32.
// line_driver.h comes first: windows.h defines the DCB value names that it
// also declares as constants, with the same values, as macros.
// clang-format off
#include "serial/line_driver.h"
#include <windows.h>
// clang-format on

#include <utility>

#include "platform/system_error_text.h"
#include "serial/device.h"
#include "serial/port.h"
#include "serial/port_messages.h"

namespace {

// COM1 to COM9 open by their bare names; higher numbers and every other
// device name need the device namespace prefix.
std::string Win32DeviceName(const std::string& device) {
  constexpr std::string_view PREFIX = "\\\\.\\";
  if (device.starts_with(PREFIX)) return device;
  const bool lowComPort =
      device.size() == 4 && device.starts_with("COM") && device[3] >= '1' && device[3] <= '9';
  return lowComPort ? device : std::string(PREFIX) + device;
}

class Win32Line final : public LineDriver {
 public:
  ~Win32Line() override {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }

  bool Open(const std::string& device) override {
    deviceName = device;
    handle = CreateFileA(Win32DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
    Fail();
    // The code alone leaves a user guessing whether the port is missing or
    // taken.
    failureReason = NativeOpenFailureReason(device, SystemErrorText(lastError));
    return false;
  }

  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return SetupComm(handle, static_cast<DWORD>(input), static_cast<DWORD>(output)) != 0 || Fail();
  }

  bool Purge() override {
    return PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0 ||
           Fail();
  }

  bool SetTimeouts(const CommTimeouts& timeouts) override {
    COMMTIMEOUTS platform{};
    platform.ReadIntervalTimeout = timeouts.readIntervalTimeout;
    platform.ReadTotalTimeoutMultiplier = timeouts.readTotalTimeoutMultiplier;
    platform.ReadTotalTimeoutConstant = timeouts.readTotalTimeoutConstant;
    platform.WriteTotalTimeoutMultiplier = timeouts.writeTotalTimeoutMultiplier;
    platform.WriteTotalTimeoutConstant = timeouts.writeTotalTimeoutConstant;
    return SetCommTimeouts(handle, &platform) != 0 || Fail();
  }

  bool GetState(DeviceControlBlock& block) override {
    reported = DCB{};
    reported.DCBlength = sizeof reported;
    if (GetCommState(handle, &reported) == 0) return Fail();
    haveReported = true;
    block.baudRate = reported.BaudRate;
    block.byteSize = reported.ByteSize;
    block.parity = reported.Parity;
    block.stopBits = reported.StopBits;
    block.fOutxCtsFlow = reported.fOutxCtsFlow != 0;
    block.fOutxDsrFlow = reported.fOutxDsrFlow != 0;
    block.fDtrControl = static_cast<std::uint8_t>(reported.fDtrControl);
    block.fDsrSensitivity = reported.fDsrSensitivity != 0;
    block.fOutX = reported.fOutX != 0;
    block.fInX = reported.fInX != 0;
    block.fRtsControl = static_cast<std::uint8_t>(reported.fRtsControl);
    return true;
  }

  // Every field the block does not carry stays as the port last reported it.
  bool SetState(const DeviceControlBlock& block) override {
    if (!haveReported) {
      DeviceControlBlock ignored;
      if (!GetState(ignored)) return false;
    }
    DCB written = reported;
    written.BaudRate = block.baudRate;
    written.ByteSize = block.byteSize;
    written.Parity = block.parity;
    written.StopBits = block.stopBits;
    written.fOutxCtsFlow = block.fOutxCtsFlow ? 1 : 0;
    written.fOutxDsrFlow = block.fOutxDsrFlow ? 1 : 0;
    written.fDtrControl = block.fDtrControl;
    written.fDsrSensitivity = block.fDsrSensitivity ? 1 : 0;
    written.fOutX = block.fOutX ? 1 : 0;
    written.fInX = block.fInX ? 1 : 0;
    written.fRtsControl = block.fRtsControl;
    if (SetCommState(handle, &written) == 0) return Fail();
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
    status = lines;
    return true;
  }

  bool InputCount(std::size_t& count) override {
    DWORD errors = 0;
    COMSTAT state{};
    if (ClearCommError(handle, &errors, &state) == 0) return Fail();
    count = state.cbInQue;
    return true;
  }

  bool ReadByte(int& byte) override {
    unsigned char received = 0;
    DWORD count = 0;
    if (ReadFile(handle, &received, 1, &count, nullptr) == 0) return Fail();
    byte = count == 1 ? received : NO_BYTE;
    return true;
  }

  bool WriteByte(std::uint8_t byte) override {
    DWORD count = 0;
    return WriteFile(handle, &byte, 1, &count, nullptr) != 0 || Fail();
  }

  int LastError() const override { return lastError; }
  std::string TakeFailureReason() override { return std::exchange(failureReason, {}); }

 private:
  bool Fail() {
    lastError = static_cast<int>(GetLastError());
    return false;
  }

  // A port whose driver has no modem lines refuses these calls; the code
  // alone does not tell a user so.
  bool FailWithModemLineReason(const char* what) {
    Fail();
    failureReason = NativeModemLineFailureReason(deviceName, what, SystemErrorText(lastError));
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

#include "serial/port.h"

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/process_exit.h"
#include "run/run_failed.h"
#include "serial/device.h"
#include "serial/port_messages.h"
#include "serial/port_testing.h"
#include "serial/wire_recording.h"

namespace serial {

namespace {

constexpr std::size_t QUEUE_SIZE = 4096;

constexpr LineTimeouts PORT_TIMEOUTS{
    .readIntervalMs = 2000,
    .readMultiplierMs = 0,
    .readConstantMs = 2000,
    .writeMultiplierMs = 0,
    .writeConstantMs = 100,
};

std::unique_ptr<LineDriver> injectedDriver;
std::unique_ptr<LineDriver> openLine;
LineSettings lineSettings;
LineListeners listening;

run::RunEvents& Events() {
  return listening.events != nullptr ? *listening.events : run::NoEvents();
}

LineDriver& Line() { return *openLine; }

// A warning of the driver shows at once, where it arose among the port's
// other output.
void ShowWarning(const std::string& warning) { platform::PrintText(WarningLine(warning)); }

// What the driver adds to the error code of a failure it met: on a line of
// its own, before the operation's message. Returns the text shown.
std::string ShowFailureReason() {
  const std::string reason = Line().TakeFailureReason();
  if (reason.empty()) return {};
  std::string line = FailureReasonLine(reason);
  platform::PrintText(line);
  return line;
}

// A failing call of an open line: the far end gone, or the line's own.
run::FaultKind LineFaultKind() {
  return Line().FarEndHungUp() ? run::FaultKind::Hangup : run::FaultKind::LineFailure;
}

// A line that cannot drive RTS or flow control cannot be set up for the
// board's wake-up, unless the far end went away.
run::FaultKind ModemLineFaultKind() {
  return Line().FarEndHungUp() ? run::FaultKind::Hangup : run::FaultKind::Port;
}

// A Ctrl-C, SIGTERM or hang-up noted by the handler ends the run here,
// between two calls to the line, so that the line is left sane.
void EndRunIfInterrupted() {
  if (platform::InterruptRequested())
    throw run::RunFailed{run::AfterFailure::CloseLine, run::FaultKind::Interrupted, {}};
}

// Once the port is open, the process ends here: a transcript of the line
// records the exit code and is complete.
[[noreturn]] void EndRun(int exitCode) {
  exitCode = platform::SettleExitCode(exitCode);
  if (listening.recording != nullptr) listening.recording->End(exitCode);
  platform::EndProcess(exitCode);
}

// Every failure of a port operation ends in one of these two, with the
// operation's message.
[[noreturn]] void FailAtOnce(run::FaultKind kind, const std::string& message) {
  const std::string reason = ShowFailureReason();
  platform::PrintText(message);
  Events().Failed(kind, reason + message);
  EndRun(2);
}

// The run ends with nothing more sent: the loading run closes the line.
[[noreturn]] void FailAndCloseLink(const std::string& message) {
  const std::string reason = ShowFailureReason();
  platform::PrintText(message);
  throw run::RunFailed{run::AfterFailure::CloseLine, LineFaultKind(), reason + message};
}

// The failure's message with the line's error code.
std::string Failed(PortFailure failure) { return PortFailureMessage(failure, Line().LastError()); }

}  // namespace

void OpenPort(int portNumber, int baudRate, const LineListeners& listeners) {
  if (portNumber < 1 || portNumber > 4) portNumber = 1;
  OpenPortDevice(DeviceNameForPort(portNumber), baudRate, listeners);
}

void OpenPortDevice(const std::string& deviceName, int baudRate, const LineListeners& listeners) {
  listening = listeners;
  Events().PortOpening(deviceName, baudRate);
  openLine = injectedDriver ? std::move(injectedDriver) : MakeLineDriver(deviceName);
  if (listening.recording != nullptr) openLine = listening.recording->Recorded(std::move(openLine));
  Line().SetWarningSink(ShowWarning);
  if (!Line().Open(deviceName)) {
    // An open that an interrupt cut short (a serial device server still being
    // asked) is no failure of the port to report: the run just ends.
    if (platform::InterruptRequested()) {
      Events().Failed(run::FaultKind::Interrupted, "");
      EndRun(2);
    }
    FailAtOnce(run::FaultKind::Port, OpenFailureMessage(deviceName, Line().LastError()));
  }
  platform::WatchForInterrupt();
  if (!Line().SetQueueSizes(QUEUE_SIZE, QUEUE_SIZE))
    FailAtOnce(run::FaultKind::Port, Failed(PortFailure::SetupComm));
  if (!Line().Purge()) FailAtOnce(run::FaultKind::Port, Failed(PortFailure::PurgeComm));
  if (!Line().SetTimeouts(PORT_TIMEOUTS))
    FailAtOnce(run::FaultKind::Port, Failed(PortFailure::SetCommTimeouts));
  if (!Line().GetState(lineSettings))
    FailAtOnce(run::FaultKind::Port, Failed(PortFailure::GetCommState));
  lineSettings.ctsOutputFlow = false;
  lineSettings.dsrOutputFlow = false;
  lineSettings.dtr = DtrMode::Disabled;
  lineSettings.dsrSensitivity = false;
  lineSettings.xonXoffOutput = false;
  lineSettings.xonXoffInput = false;
  lineSettings.rts = RtsMode::Disabled;
  lineSettings.baudRate = static_cast<std::uint32_t>(baudRate);
  lineSettings.byteSize = 8;
  lineSettings.parity = Parity::None;
  lineSettings.stopBits = StopBits::One;
  if (!Line().SetState(lineSettings))
    FailAtOnce(run::FaultKind::Port, Failed(PortFailure::SetCommState));
}

void SetBaudRate(int baudRate) {
  if (!Line().GetState(lineSettings)) FailAndCloseLink(Failed(PortFailure::GetCommState));
  lineSettings.baudRate = static_cast<std::uint32_t>(baudRate);
  if (!Line().SetState(lineSettings)) FailAndCloseLink(Failed(PortFailure::SetCommState));
  if (!Line().Purge()) FailAndCloseLink(Failed(PortFailure::PurgeComm));
  Events().RateSet(baudRate);
  EndRunIfInterrupted();
}

// The copy is written as it stands, without reading the port first.
void SetHardwareFlowControl(bool on) {
  lineSettings.ctsOutputFlow = on;
  lineSettings.rts = on ? RtsMode::Handshake : RtsMode::Disabled;
  if (!Line().SetState(lineSettings))
    FailAtOnce(ModemLineFaultKind(), Failed(PortFailure::EnableAutoRtsCts));
}

void SetRts(bool active) {
  if (!Line().SetRts(active)) FailAtOnce(ModemLineFaultKind(), Failed(PortFailure::SetRtsSignal));
}

bool CtsActive() {
  std::uint32_t status = 0;
  if (!Line().GetModemStatus(status)) FailAndCloseLink(Failed(PortFailure::CtsSignalSet));
  EndRunIfInterrupted();
  return (status & MODEM_STATUS_CTS) != 0;
}

void RefreshCts() {
  if (!Line().RefreshModemStatus()) FailAndCloseLink(Failed(PortFailure::CtsSignalSet));
  EndRunIfInterrupted();
}

std::uint32_t CtsActivationsReported() { return Line().CtsActivationReports(); }

// A failing status query answers "nothing waits": the next read or write
// meets the same fault and reports it with its message. What the driver can
// say about the fault shows at once, as does what it met while the bytes
// that came before the fault still count.
bool InputPending() {
  std::size_t count = 0;
  const bool known = Line().InputCount(count);
  ShowFailureReason();
  EndRunIfInterrupted();
  return known && count > 0;
}

void Transmit(int value) {
  if (!Line().WriteByte(static_cast<std::uint8_t>(value & 0xFF)))
    FailAndCloseLink(Failed(PortFailure::Transmit));
  EndRunIfInterrupted();
}

void TransmitBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (Line().WritesBlocksWhole()) {
    if (!Line().WriteBlock(bytes)) FailAndCloseLink(Failed(PortFailure::TransmitBlock));
    EndRunIfInterrupted();
    return;
  }
  for (const std::uint8_t byte : bytes) {
    if (!Line().WriteByte(byte)) FailAndCloseLink(Failed(PortFailure::TransmitBlock));
    EndRunIfInterrupted();
  }
}

// Reads may wait up to 2000 ms: what was printed shows first.
int ReceiveWait() {
  platform::FlushConsole();
  int byte = NO_BYTE;
  if (!Line().ReadByte(byte)) FailAndCloseLink(Failed(PortFailure::ReceiveWait));
  // A byte that came before the line failed is still handed out.
  ShowFailureReason();
  EndRunIfInterrupted();
  return byte;
}

std::size_t ReceiveBlock(std::span<std::uint8_t> buffer) {
  platform::FlushConsole();
  for (std::size_t index = 0; index < buffer.size(); ++index) {
    int byte = NO_BYTE;
    if (!Line().ReadByte(byte)) FailAndCloseLink(Failed(PortFailure::ReceiveBlock));
    ShowFailureReason();
    EndRunIfInterrupted();
    // The rest of the block can only fail from here: waiting another 2000 ms
    // for each remaining byte would tell nothing more.
    if (byte == NO_BYTE) return index;
    buffer[index] = static_cast<std::uint8_t>(byte);
  }
  return buffer.size();
}

void CloseLinkAndExit(int exitCode) {
  if (openLine) {
    SetHardwareFlowControl(false);
    SetRts(false);
  }
  EndRun(exitCode);
}

void InjectLineDriver(std::unique_ptr<LineDriver> driver) { injectedDriver = std::move(driver); }

void ResetPortForTests() {
  injectedDriver.reset();
  openLine.reset();
  lineSettings = LineSettings{};
  listening = {};
  platform::ClearInterruptForTests();
}

}  // namespace serial

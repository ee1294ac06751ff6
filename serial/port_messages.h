#pragma once
// The port layer's console texts: the port operations' failure messages, and
// what the line drivers explain of a failure and warn of. The texts
// themselves all live in port_messages.cpp; the drivers fill theirs in and
// hand them up, and port.cpp is the one place that shows them.

#include <string>

namespace serial {

// The port operations' failures, each shown with the line's error code.
enum class PortFailure {
  SetupComm,
  PurgeComm,
  SetCommTimeouts,
  GetCommState,
  SetCommState,
  EnableAutoRtsCts,
  SetRtsSignal,
  CtsSignalSet,
  Transmit,
  TransmitBlock,
  ReceiveWait,
  ReceiveBlock,
};

// The failure's message with the platform's error code.
std::string PortFailureMessage(PortFailure failure, int errorCode);

// The open's failure message: the device name and the error code.
std::string OpenFailureMessage(const std::string& device, int errorCode);

// A driver's reason for a failure, on a line of its own before the port
// operation's message.
std::string FailureReasonLine(const std::string& reason);

// A driver's warning, as shown at once.
std::string WarningLine(const std::string& warning);

// Shown once when the wire transcript asked for cannot be written (why:
// "cannot write FILE: REASON"); the run goes on.
std::string TranscriptNotWrittenLine(const std::string& why);

// What a native driver says of a device it cannot open: the device name and
// the system's text for the error.
std::string NativeOpenFailureReason(const std::string& device, const std::string& systemText);

// The same with one more line for a device this user may not open but the
// members of its group may (Linux): the group, and the usual way into it.
std::string NativeOpenFailureReasonWithGroup(const std::string& device,
                                             const std::string& systemText,
                                             const std::string& group);

// What a native driver says of a modem-line call the device refused (a
// pseudo-terminal, or any device whose driver has no RTS or CTS): the device
// name, what it could not do ("cannot set RTS") and the system's text.
std::string NativeModemLineFailureReason(const std::string& device, const std::string& what,
                                         const std::string& systemText);

// What the RFC 2217 driver explains and warns of. server is "host:port"
// ("[address]:port" for IPv6); systemText the socket's or resolver's text
// for error.
namespace rfc2217_text {

std::string NotADeviceName(const std::string& device);
std::string HostNotFound(const std::string& server, const std::string& systemText);
std::string CannotConnect(const std::string& server, const std::string& systemText, int error);
// serverSaid: what the server sent before it agreed to COM-PORT, as it came;
// shown (in printable form) when there was any.
std::string ConnectionClosed(const std::string& server, const std::string& serverSaid);
std::string ConnectionLost(const std::string& server, const std::string& systemText, int error,
                           const std::string& serverSaid);
std::string ComPortNotAnswered(const std::string& server, int waitedMs);
std::string ComPortRefused(const std::string& server);
std::string CommandsMirrored(const std::string& server);
// setting: "baud rate", "data size", "parity" or "stop size".
std::string SettingNotConfirmed(const std::string& server, const std::string& setting,
                                int waitedMs);
std::string SettingRefused(const std::string& server, const std::string& setting, unsigned asked,
                           unsigned answered);
std::string HardwareFlowRefused(const std::string& server, unsigned answered);
std::string NoModemState(const std::string& server);

// Warnings.
std::string ControlNotConfirmed(const std::string& server);
std::string ControlAnsweredOtherwise(const std::string& server, unsigned value, unsigned answered);
std::string BinaryRefused(const std::string& server);
std::string PurgeNotConfirmed(const std::string& server);

}  // namespace rfc2217_text

}  // namespace serial

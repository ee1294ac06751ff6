// Every text of the port layer, as users have always seen it: each is kept
// letter for letter on purpose, spellings and blanks included ("Communiction",
// the blank before the line break of the SetRtsSignal message), since people
// and their scripts read them as they stand.
#include "serial/port_messages.h"

#include "platform/text_format.h"

namespace serial {

namespace {

// A server's own words in one line: line breaks become blanks, other
// control bytes dots.
std::string Printable(const std::string& text) {
  // Builds the result byte by byte so that a server's banner cannot break the one-line message it
  // ends up in. "\r\nBusy\r\n\r\nBye \r\n" comes out as "Busy Bye": the leading breaks vanish, the
  // four in the middle make one blank, and the loop at the end strips what trails. Text made only
  // of breaks and blanks becomes empty, which ServerSaid relies on.
  std::string shown;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      // A break adds a blank only after some other character, so CR LF counts once and the text
      // never starts with a blank made from a break.
      if (!shown.empty() && shown.back() != ' ') shown += ' ';
    } else {
      // Bytes from 0x80 up become dots whether char is signed or not: as negative values they fail
      // the first test, as positive ones the second. A zero byte becomes a dot too, so the c_str()
      // calls below do not cut the text short.
      shown += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

// ": "<what the server said>"", or nothing when it said nothing.
std::string ServerSaid(const std::string& serverSaid) {
  // Emptiness is tested after the clean-up, so a server that sent only line breaks counts as
  // having said nothing.
  const std::string text = Printable(serverSaid);
  return text.empty() ? "" : ": \"" + text + "\"";
}

}  // namespace

// The code is the caller's: port.cpp passes the line's LastError(), read before ShowFailureReason
// prints the driver's reason.
std::string PortFailureMessage(PortFailure failure, int errorCode) {
  // There is no default case, so a compiler that checks enum switches can point out a new
  // PortFailure that has no text yet.
  switch (failure) {
    case PortFailure::SetupComm:
      return platform::FormatText("\nSetupComm() Failed: %d\n", errorCode);
    case PortFailure::PurgeComm:
      return platform::FormatText("\nPurgeComm() Failed: %d\n", errorCode);
    case PortFailure::SetCommTimeouts:
      return platform::FormatText("\nSetCommTimeouts() Failed: %d\n", errorCode);
    case PortFailure::GetCommState:
      return platform::FormatText("\nGetCommState() Failed: %d\n", errorCode);
    case PortFailure::SetCommState:
      return platform::FormatText("\nSetCommState() Failed: %d\n", errorCode);
    // SetHardwareFlowControl uses this text for switching off as well as on, so it can also appear
    // while CloseLinkAndExit shuts the line down.
    case PortFailure::EnableAutoRtsCts:
      return platform::FormatText("\nEnableAuto_RTS_CTS() Failed: %d\n", errorCode);
    case PortFailure::SetRtsSignal:
      return platform::FormatText("\nSetRtsSignal() Failed: %d \n", errorCode);
    // Shared by CtsActive and RefreshCts: the text alone does not tell which of them failed.
    case PortFailure::CtsSignalSet:
      return platform::FormatText("\nCTSSignalSet() Failed: %d\n", errorCode);
    case PortFailure::Transmit:
      return platform::FormatText("\nTransmit(): Communiction Error: %d\n", errorCode);
    case PortFailure::TransmitBlock:
      return platform::FormatText("\nTransmitBlock(): Communiction Error: %d\n", errorCode);
    case PortFailure::ReceiveWait:
      return platform::FormatText("\nReceiveWait(): Communiction Error: %d\n", errorCode);
    case PortFailure::ReceiveBlock:
      return platform::FormatText("\nReceiveBlock(): Communiction Error: %d\n", errorCode);
  }
  // Reached only with a value outside the enumerators listed above; the message is then empty.
  return {};
}

std::string OpenFailureMessage(const std::string& device, int errorCode) {
  return platform::FormatText("\nOpen Of %s Failed: %d\n", device.c_str(), errorCode);
}

// The reason must come without outer line breaks, since both are added here. The operation's
// message starts with its own break, so one empty line separates the two on the console.
std::string FailureReasonLine(const std::string& reason) { return "\n" + reason + "\n"; }

std::string WarningLine(const std::string& warning) { return "\nWarning: " + warning + "\n"; }

std::string TranscriptNotWrittenLine(const std::string& why) {
  return "\nNo Wire Transcript: " + why + "\n";
}

// No line break at either end: FailureReasonLine adds them when port.cpp shows the reason.
std::string NativeOpenFailureReason(const std::string& device, const std::string& systemText) {
  return device + ": " + systemText;
}

std::string NativeOpenFailureReasonWithGroup(const std::string& device,
                                             const std::string& systemText,
                                             const std::string& group) {
  // The inner break makes this a two-line reason. $USER stays literal for the user's shell to
  // expand; -a keeps the user's other groups, which -G alone would replace; and a new group counts
  // only from the next login.
  return NativeOpenFailureReason(device, systemText) + "\n" + device + " belongs to the group " +
         group + ", which this user is not in: sudo usermod -aG " + group +
         " $USER, then log in again";
}

std::string NativeModemLineFailureReason(const std::string& device, const std::string& what,
                                         const std::string& systemText) {
  return device + ": " + what + ": " + systemText;
}

namespace rfc2217_text {

std::string NotADeviceName(const std::string& device) {
  return platform::FormatText("Not an RFC 2217 device name: %s (expected rfc2217://host:port)",
                              device.c_str());
}

std::string HostNotFound(const std::string& server, const std::string& systemText) {
  return platform::FormatText("RFC 2217 server %s: host not found: %s", server.c_str(),
                              systemText.c_str());
}

std::string CannotConnect(const std::string& server, const std::string& systemText, int error) {
  return platform::FormatText("RFC 2217 server %s: cannot connect: %s (error %d)", server.c_str(),
                              systemText.c_str(), error);
}

// The server's words follow directly, with ServerSaid supplying the colon and quotes: closed the
// connection: "Busy". With nothing said, the sentence ends after "connection".
std::string ConnectionClosed(const std::string& server, const std::string& serverSaid) {
  return platform::FormatText("RFC 2217 server %s closed the connection%s", server.c_str(),
                              ServerSaid(serverSaid).c_str());
}

// The quoted words come last, after the error number, so they cannot be mistaken for the system's
// text.
std::string ConnectionLost(const std::string& server, const std::string& systemText, int error,
                           const std::string& serverSaid) {
  return platform::FormatText("RFC 2217 server %s: connection lost: %s (error %d)%s",
                              server.c_str(), systemText.c_str(), error,
                              ServerSaid(serverSaid).c_str());
}

// Silence and an outright refusal (ComPortRefused) share their opening words; only the part in
// brackets tells them apart.
std::string ComPortNotAnswered(const std::string& server, int waitedMs) {
  return platform::FormatText(
      "RFC 2217 server %s does not offer RFC 2217 (no answer to the COM-PORT option in %d ms)",
      server.c_str(), waitedMs);
}

std::string ComPortRefused(const std::string& server) {
  return platform::FormatText(
      "RFC 2217 server %s does not offer RFC 2217 (it refused the COM-PORT option)",
      server.c_str());
}

std::string CommandsMirrored(const std::string& server) {
  return platform::FormatText(
      "RFC 2217 server %s sends our commands back: it does not speak RFC 2217", server.c_str());
}

// The format supplies "the", so setting is a bare noun: "baud rate" with 3000 gives "did not
// confirm the baud rate in 3000 ms".
std::string SettingNotConfirmed(const std::string& server, const std::string& setting,
                                int waitedMs) {
  return platform::FormatText("RFC 2217 server %s did not confirm the %s in %d ms", server.c_str(),
                              setting.c_str(), waitedMs);
}

// Here the value follows the noun directly: "baud rate", 115200 and 9600 give "refused baud rate
// 115200 (it answered 9600)". The order of asked and answered matters, as both are unsigned and a
// swap would compile.
std::string SettingRefused(const std::string& server, const std::string& setting, unsigned asked,
                           unsigned answered) {
  return platform::FormatText("RFC 2217 server %s refused %s %u (it answered %u)", server.c_str(),
                              setting.c_str(), asked, answered);
}

std::string HardwareFlowRefused(const std::string& server, unsigned answered) {
  return platform::FormatText("RFC 2217 server %s refused hardware flow control (it answered %u)",
                              server.c_str(), answered);
}

std::string NoModemState(const std::string& server) {
  return platform::FormatText("RFC 2217 server %s reports no modem state: CTS unknown",
                              server.c_str());
}

// Like the other warnings below, it carries neither prefix nor line breaks; WarningLine adds them,
// and port.cpp prints the result without ending the run.
std::string ControlNotConfirmed(const std::string& server) {
  return platform::FormatText(
      "RFC 2217 server %s does not confirm RTS, DTR and flow control changes", server.c_str());
}

// Both numbers are shown raw, first the one sent, then the one that came back.
std::string ControlAnsweredOtherwise(const std::string& server, unsigned value, unsigned answered) {
  return platform::FormatText("RFC 2217 server %s answered control value %u with %u",
                              server.c_str(), value, answered);
}

std::string BinaryRefused(const std::string& server) {
  return platform::FormatText("RFC 2217 server %s refuses binary transmission", server.c_str());
}

std::string PurgeNotConfirmed(const std::string& server) {
  return platform::FormatText("RFC 2217 server %s does not confirm purges", server.c_str());
}

}  // namespace rfc2217_text

}  // namespace serial

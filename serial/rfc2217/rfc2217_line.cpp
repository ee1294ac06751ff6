#include "serial/rfc2217/rfc2217_line.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/interrupt.h"
#include "serial/device.h"
#include "serial/port.h"
#include "serial/port_messages.h"
#include "serial/rfc2217/client_session.h"
#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/tcp_socket.h"

namespace serial {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Reply = Rfc2217ClientSession::Reply;

constexpr std::string_view DEVICE_PREFIX = "rfc2217://";

// "rfc2217://host:port", the host possibly an IPv6 address in brackets.
bool ParseDeviceName(const std::string& device, std::string& host, std::string& port) {
  if (!device.starts_with(DEVICE_PREFIX)) return false;
  const std::string address = device.substr(DEVICE_PREFIX.size());
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  // An IPv6 address stands whole in its brackets; any other host holds
  // neither brackets nor colons ("[::1" is no host at all).
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.find_first_of("[]") != std::string::npos) return false;
  } else if (host.find_first_of("[]:") != std::string::npos) {
    return false;
  }
  const bool portIsNumber =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !host.empty() && portIsNumber && std::stoi(port) >= 1 && std::stoi(port) <= 65535;
}

std::uint8_t ParityValue(Parity parity) {
  switch (parity) {
    case Parity::Odd: return telnet::COMPORT_PARITY_ODD;
    case Parity::Even: return telnet::COMPORT_PARITY_EVEN;
    case Parity::Mark: return telnet::COMPORT_PARITY_MARK;
    case Parity::Space: return telnet::COMPORT_PARITY_SPACE;
    case Parity::None: break;
  }
  return telnet::COMPORT_PARITY_NONE;
}

std::uint8_t StopSizeValue(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OneAndAHalf: return telnet::COMPORT_STOPSIZE_1_5;
    case StopBits::Two: return telnet::COMPORT_STOPSIZE_2;
    case StopBits::One: break;
  }
  return telnet::COMPORT_STOPSIZE_1;
}

bool HardwareFlow(const LineSettings& settings) {
  return settings.ctsOutputFlow || settings.rts == RtsMode::Handshake;
}

// Milliseconds from now until deadline, for a socket wait.
int RemainingMs(unsigned long deadline, unsigned long now) {
  return now >= deadline ? 0 : static_cast<int>(std::min<unsigned long>(deadline - now, INT_MAX));
}

class Rfc2217Line final : public LineDriver {
 public:
  explicit Rfc2217Line(const Rfc2217Timing& timing) : timing(timing), session(timing) {}
  ~Rfc2217Line() override;

  bool Open(const std::string& device) override;
  // The input queue is the session's; output waits in the connection.
  bool SetQueueSizes(std::size_t input, std::size_t) override {
    session.SetInputQueueSize(input);
    return !lost;
  }
  bool Purge() override;
  bool SetTimeouts(const LineTimeouts& newTimeouts) override;
  bool GetState(LineSettings& settings) override;
  bool SetState(const LineSettings& settings) override;
  bool SetRts(bool active) override;
  bool GetModemStatus(std::uint32_t& status) override;
  bool RefreshModemStatus() override;
  std::uint32_t CtsActivationReports() const override { return session.CtsActivations(); }
  bool InputCount(std::size_t& count) override;
  std::uint64_t InputOverrunBytes() const override { return session.InputOverrunBytes(); }
  bool FarEndHungUp() const override { return lost; }
  bool ReadByte(int& byte) override;
  bool WriteByte(std::uint8_t byte) override;
  // A block goes to the connection as one piece: one segment, not one per byte.
  bool WritesBlocksWhole() const override { return true; }
  bool WriteBlock(std::span<const std::uint8_t> bytes) override;
  int LastError() const override { return lastError; }
  std::string TakeFailureReason() override { return std::exchange(failureReason, {}); }
  void SetWarningSink(LineWarningSink sink) override { warningSink = std::move(sink); }

 private:
  enum class Answer { Arrived, Missing, Lost };

  bool Fail(PeerFailure failure, std::string reason);
  bool ConnectionLost(TcpSocket::ReceiveResult result);
  void Warn(const std::string& warning);

  // The connection: what the session has for the server goes out, what the
  // server sends goes into the session. False once the connection is lost.
  bool Flush(int timeoutMs);
  bool Pump(int timeoutMs);
  // Pumps until over(now) or the deadline.
  bool PumpUntil(unsigned long deadline, const std::function<bool(unsigned long now)>& over);
  bool Write(std::span<const std::uint8_t> bytes, unsigned long timeoutMs);

  Answer AwaitAnswer(std::uint8_t command, Bytes& value);
  bool CheckSetting(std::uint8_t command, const char* name, std::uint32_t asked);
  bool Control(std::uint8_t value, bool mustBeKept);

  const Rfc2217Timing timing;
  std::string server;  // host:port, for messages
  TcpSocket socket;
  Rfc2217ClientSession session;

  LineSettings applied;
  bool lineApplied = false;
  LineTimeouts timeouts;

  // What the server left unanswered, or answered otherwise, so far.
  bool controlUnanswered = false;
  bool controlWarned = false;
  bool purgeUnanswered = false;

  bool connected = false;
  bool lost = false;
  int lastError = 0;
  std::string failureReason;  // not yet taken
  LineWarningSink warningSink;
};

Rfc2217Line::~Rfc2217Line() {
  if (!connected) return;
  if (!lost) Flush(static_cast<int>(timeouts.writeConstantMs));
  socket.Close(timing.closeLingerMs);
}

bool Rfc2217Line::Fail(PeerFailure failure, std::string reason) {
  lastError = PeerFailureCode(failure);
  failureReason = std::move(reason);
  return false;
}

void Rfc2217Line::Warn(const std::string& warning) {
  if (warningSink) warningSink(warning);
}

bool Rfc2217Line::ConnectionLost(TcpSocket::ReceiveResult result) {
  lost = true;
  // A server that turns us away says why before it closes (ser2net: "Port
  // already in use").
  const std::string& said = session.TextBeforeAgreement();
  if (result == TcpSocket::ReceiveResult::Closed) {
    return Fail(PeerFailure::Closed, rfc2217_text::ConnectionClosed(server, said));
  }
  lastError = socket.LastError();
  failureReason = rfc2217_text::ConnectionLost(server, socket.LastErrorText(), lastError, said);
  return false;
}

bool Rfc2217Line::Flush(int timeoutMs) {
  Bytes& outgoing = session.Outgoing();
  if (outgoing.empty()) return true;
  std::size_t sent = 0;
  const bool ok = socket.Send(outgoing, timeoutMs, sent);
  outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
  return ok ? true : ConnectionLost(TcpSocket::ReceiveResult::Failed);
}

bool Rfc2217Line::Pump(int timeoutMs) {
  if (lost) return false;
  // Answers to negotiations may still wait for room in the connection.
  if (!Flush(0)) return false;
  Bytes input;
  const TcpSocket::ReceiveResult result = socket.Receive(input, timeoutMs);
  if (result == TcpSocket::ReceiveResult::TimedOut) return true;
  if (result != TcpSocket::ReceiveResult::Data) return ConnectionLost(result);
  session.Receive(input, platform::MillisecondsSinceStart());
  return Flush(0);
}

bool Rfc2217Line::PumpUntil(unsigned long deadline,
                            const std::function<bool(unsigned long now)>& over) {
  for (;;) {
    const unsigned long now = platform::MillisecondsSinceStart();
    if (over(now) || now >= deadline) return true;
    if (!Pump(RemainingMs(deadline, now))) return false;
  }
}

Rfc2217Line::Answer Rfc2217Line::AwaitAnswer(std::uint8_t command, Bytes& value) {
  const Rfc2217ClientSession::ReplyWait wait =
      session.WaitForReply(command, platform::MillisecondsSinceStart());
  const bool alive = PumpUntil(wait.deadline, [&](unsigned long now) {
    return session.ReplyState(wait, now) != Reply::Waiting;
  });
  if (!alive) return Answer::Lost;
  std::optional<Bytes> answer = session.EndWait(wait);
  if (!answer) return Answer::Missing;
  value = std::move(*answer);
  return Answer::Arrived;
}

bool Rfc2217Line::Open(const std::string& device) {
  std::string host;
  std::string port;
  if (!ParseDeviceName(device, host, port)) {
    return Fail(PeerFailure::Refused, rfc2217_text::NotADeviceName(device));
  }
  server = host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;

  const TcpSocket::ConnectResult connection = socket.Connect(host, port, timing.connectMs);
  if (connection == TcpSocket::ConnectResult::HostNotFound) {
    lastError = socket.LastError();
    failureReason = rfc2217_text::HostNotFound(server, socket.LastErrorText());
    return false;
  }
  if (connection == TcpSocket::ConnectResult::Failed) {
    lastError = socket.LastError();
    failureReason = rfc2217_text::CannotConnect(server, socket.LastErrorText(), lastError);
    return false;
  }
  connected = true;

  // No COM-PORT command may go out before the server agreed to the option.
  session.StartNegotiation();
  if (!Flush(timing.replyMs)) return false;
  const Rfc2217ClientSession::OfferWait offer =
      session.WaitForAgreement(platform::MillisecondsSinceStart());
  using Agreement = Rfc2217ClientSession::Agreement;
  // Ctrl-C ends the wait: the port layer then ends the run without a word.
  const bool alive = PumpUntil(offer.deadline, [&](unsigned long now) {
    return session.ComPortAgreement(offer, now) != Agreement::Waiting ||
           platform::InterruptRequested();
  });
  if (!alive) return false;
  const Agreement agreement = session.ComPortAgreement(offer, platform::MillisecondsSinceStart());
  session.EndNegotiation();
  if (agreement == Agreement::Refused) {
    return Fail(PeerFailure::NotSupported, rfc2217_text::ComPortRefused(server));
  }
  if (agreement != Agreement::Agreed) {
    return Fail(PeerFailure::NotSupported,
                rfc2217_text::ComPortNotAnswered(server, timing.comPortOfferMs));
  }
  return Flush(timing.replyMs);
}

bool Rfc2217Line::SetTimeouts(const LineTimeouts& newTimeouts) {
  timeouts = newTimeouts;
  return !lost;
}

bool Rfc2217Line::GetState(LineSettings& settings) {
  // The server has no "read all settings" command; the settings are what was
  // last applied, and the first SetState applies every one.
  settings = applied;
  return !lost;
}

bool Rfc2217Line::CheckSetting(std::uint8_t command, const char* name, std::uint32_t asked) {
  Bytes value;
  const Answer answer = AwaitAnswer(command, value);
  if (answer == Answer::Lost) return false;
  if (answer == Answer::Missing) {
    if (session.MirrorsCommands()) {
      return Fail(PeerFailure::NotSupported, rfc2217_text::CommandsMirrored(server));
    }
    return Fail(PeerFailure::TimedOut,
                rfc2217_text::SettingNotConfirmed(server, name, timing.replyMs));
  }
  const std::optional<std::uint32_t> answered =
      command == telnet::COMPORT_SET_BAUDRATE
          ? telnet::ParseBaudRateValue(value)
          : (value.empty() ? std::nullopt : std::optional<std::uint32_t>(value.front()));
  if (answered != asked) {
    return Fail(PeerFailure::Refused,
                rfc2217_text::SettingRefused(server, name, asked, answered.value_or(0)));
  }
  return true;
}

bool Rfc2217Line::Control(std::uint8_t value, bool mustBeKept) {
  session.SendCommand(telnet::COMPORT_SET_CONTROL, value, !controlUnanswered);
  if (!Flush(timing.replyMs)) return false;
  if (controlUnanswered) return true;
  Bytes reply;
  const Answer answer = AwaitAnswer(telnet::COMPORT_SET_CONTROL, reply);
  if (answer == Answer::Lost) return false;
  if (answer == Answer::Missing) {
    // Some servers never answer SET-CONTROL; waiting for each would only
    // slow every later change down.
    controlUnanswered = true;
    Warn(rfc2217_text::ControlNotConfirmed(server));
    return true;
  }
  const unsigned answered = reply.empty() ? 0u : reply.front();
  if (answered == value) return true;
  if (mustBeKept) {
    return Fail(PeerFailure::Refused, rfc2217_text::HardwareFlowRefused(server, answered));
  }
  if (!controlWarned) {
    controlWarned = true;
    Warn(rfc2217_text::ControlAnsweredOtherwise(server, value, answered));
  }
  return true;
}

bool Rfc2217Line::SetState(const LineSettings& settings) {
  if (lost) return false;
  const bool all = !lineApplied;

  // The four line settings go out back to back, then each answer is checked:
  // once SetState returns, the server runs at the new rate.
  struct Asked {
    std::uint8_t command;
    const char* name;
    std::uint32_t value;
  };
  std::vector<Asked> asked;
  auto ask = [&](std::uint8_t command, const char* name, std::uint32_t value, const Bytes& wire) {
    session.SendCommand(command, wire, true);
    asked.push_back({command, name, value});
  };
  if (all || settings.baudRate != applied.baudRate) {
    ask(telnet::COMPORT_SET_BAUDRATE, "baud rate", settings.baudRate,
        telnet::BaudRateValue(settings.baudRate));
  }
  if (all || settings.byteSize != applied.byteSize) {
    ask(telnet::COMPORT_SET_DATASIZE, "data size", settings.byteSize, {settings.byteSize});
  }
  if (all || settings.parity != applied.parity) {
    const std::uint8_t parity = ParityValue(settings.parity);
    ask(telnet::COMPORT_SET_PARITY, "parity", parity, {parity});
  }
  if (all || settings.stopBits != applied.stopBits) {
    const std::uint8_t stopSize = StopSizeValue(settings.stopBits);
    ask(telnet::COMPORT_SET_STOPSIZE, "stop size", stopSize, {stopSize});
  }
  if (!asked.empty() && !Flush(timing.replyMs)) return false;
  for (const Asked& setting : asked) {
    if (!CheckSetting(setting.command, setting.name, setting.value)) return false;
  }

  if (all || HardwareFlow(settings) != HardwareFlow(applied)) {
    const bool on = HardwareFlow(settings);
    if (!Control(on ? telnet::COMPORT_CONTROL_FLOW_HARDWARE : telnet::COMPORT_CONTROL_FLOW_NONE,
                 on)) {
      return false;
    }
  }
  const auto dtrActive = [](const LineSettings& line) { return line.dtr != DtrMode::Disabled; };
  if (all || dtrActive(settings) != dtrActive(applied)) {
    if (!Control(
            dtrActive(settings) ? telnet::COMPORT_CONTROL_DTR_ON : telnet::COMPORT_CONTROL_DTR_OFF,
            false)) {
      return false;
    }
  }
  // With the handshake on the server's driver owns RTS; raising it here
  // gives what the native handshake does at once: RTS on while input fits.
  if (all || settings.rts != applied.rts) {
    if (!Control(settings.rts == RtsMode::Disabled ? telnet::COMPORT_CONTROL_RTS_OFF
                                                   : telnet::COMPORT_CONTROL_RTS_ON,
                 false)) {
      return false;
    }
  }
  // Refusal changes nothing for us: we never translate CR or NUL, and the
  // servers we know pass bytes unchanged either way.
  if (all && session.BinaryRefused()) {
    Warn(rfc2217_text::BinaryRefused(server));
  }
  applied = settings;
  lineApplied = true;
  return true;
}

bool Rfc2217Line::SetRts(bool active) {
  if (lost) return false;
  return Control(active ? telnet::COMPORT_CONTROL_RTS_ON : telnet::COMPORT_CONTROL_RTS_OFF, false);
}

bool Rfc2217Line::Purge() {
  if (lost) return false;
  session.StartPurge(!purgeUnanswered);
  if (!Flush(timing.replyMs)) return false;
  Answer answer = Answer::Missing;
  Bytes reply;
  if (!purgeUnanswered) answer = AwaitAnswer(telnet::COMPORT_PURGE_DATA, reply);
  session.EndPurge();
  if (answer == Answer::Lost) return false;
  if (answer == Answer::Missing && !purgeUnanswered) {
    purgeUnanswered = true;
    Warn(rfc2217_text::PurgeNotConfirmed(server));
  }
  return true;
}

bool Rfc2217Line::RefreshModemStatus() {
  if (lost) return false;
  const Rfc2217ClientSession::ModemWait wait =
      session.AskForModemState(platform::MillisecondsSinceStart());
  if (!Flush(timing.replyMs)) return false;
  return PumpUntil(wait.deadline,
                   [&](unsigned long now) { return session.ModemWaitOver(wait, now); });
}

bool Rfc2217Line::GetModemStatus(std::uint32_t& status) {
  if (!Pump(0)) return false;
  // Servers that report only changes are current anyway; for the others a
  // level is asked for again once it is older than modemFreshMs, at most
  // that often.
  if (session.ModemStateStale(platform::MillisecondsSinceStart()) && !RefreshModemStatus())
    return false;
  const std::optional<bool> cts = session.Cts();
  if (!cts) {
    return Fail(PeerFailure::TimedOut, rfc2217_text::NoModemState(server));
  }
  status = *cts ? MODEM_STATUS_CTS : 0;
  return true;
}

bool Rfc2217Line::InputCount(std::size_t& count) {
  // Bytes that reached the connection since the last look count as well, as
  // in a native port's queue; a lost connection still hands out what came.
  if (!Pump(0) && session.DataWaiting() == 0) return false;
  count = session.DataWaiting();
  return true;
}

bool Rfc2217Line::ReadByte(int& byte) {
  const unsigned long deadline =
      platform::MillisecondsSinceStart() + static_cast<unsigned long>(timeouts.readConstantMs);
  // Ctrl-C ends the wait for data at once; the port layer then closes the
  // link, whose commands are waited for as always.
  const bool alive = PumpUntil(deadline, [&](unsigned long) {
    return session.DataWaiting() > 0 || platform::InterruptRequested();
  });
  if (session.DataWaiting() > 0) {
    byte = session.TakeDataByte();
    return true;
  }
  byte = NO_BYTE;
  return alive;
}

bool Rfc2217Line::WriteByte(std::uint8_t byte) {
  const std::uint8_t data[] = {byte};
  return Write(data, timeouts.writeConstantMs);
}

bool Rfc2217Line::WriteBlock(std::span<const std::uint8_t> bytes) {
  return Write(bytes, static_cast<unsigned long>(timeouts.writeConstantMs) * bytes.size());
}

bool Rfc2217Line::Write(std::span<const std::uint8_t> bytes, unsigned long timeoutMs) {
  if (lost) return false;
  const unsigned long deadline = platform::MillisecondsSinceStart() + timeoutMs;
  const auto remaining = [&] { return RemainingMs(deadline, platform::MillisecondsSinceStart()); };
  if (!Flush(remaining())) return false;
  // Bytes before these still wait for room: the time-out ends this write
  // unsent, as on a native port.
  if (!session.Outgoing().empty()) return true;
  session.SendData(bytes);
  if (!Flush(remaining())) return false;
  // What the connection did not take is lost like a native write that timed
  // out.
  if (!session.Outgoing().empty()) session.DropUnsentData(bytes);
  return true;
}

}  // namespace

std::unique_ptr<LineDriver> MakeRfc2217LineDriver(const Rfc2217Timing& timing) {
  return std::make_unique<Rfc2217Line>(timing);
}

std::unique_ptr<LineDriver> MakeRfc2217LineDriver() {
  return MakeRfc2217LineDriver(Rfc2217Timing{});
}

}  // namespace serial

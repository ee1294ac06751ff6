#include "serial/line_rfc2217.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/interrupt.h"
#include "serial/com_port_codec.h"
#include "serial/line_drivers.h"
#include "serial/port.h"
#include "serial/tcp_socket.h"
#include "serial/telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view DEVICE_PREFIX = "rfc2217://";

// Levels and delta bits: without the deltas in the mask some servers never
// report CTS going off.
constexpr std::uint8_t MODEM_STATE_MASK = 0xFF;
constexpr std::uint8_t LINE_STATE_MASK = 0x00;

// Text a server sent before closing (ser2net: "Port already in use") is shown
// in the failure message, up to this many characters.
constexpr std::size_t MAX_SHOWN_TEXT = 200;

std::bitset<256> AcceptedOptions() {
  std::bitset<256> accepted;
  accepted.set(telnet::OPTION_BINARY).set(telnet::OPTION_SGA).set(telnet::OPTION_COM_PORT);
  return accepted;
}

// "rfc2217://host:port", the host possibly an IPv6 address in brackets.
bool ParseDeviceName(const std::string& device, std::string& host, std::string& port) {
  if (!device.starts_with(DEVICE_PREFIX)) return false;
  const std::string address = device.substr(DEVICE_PREFIX.size());
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const bool portIsNumber =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !host.empty() && portIsNumber && std::stoi(port) >= 1 && std::stoi(port) <= 65535;
}

std::uint8_t ParityValue(std::uint8_t dcbParity) {
  // The block counts NOPARITY, ODD, EVEN, MARK, SPACE from 0, RFC 2217 from 1.
  return static_cast<std::uint8_t>(dcbParity + telnet::COMPORT_PARITY_NONE);
}

std::uint8_t StopSizeValue(std::uint8_t dcbStopBits) {
  // The block: 0 one, 1 one and a half, 2 two stop bits.
  switch (dcbStopBits) {
    case 1: return telnet::COMPORT_STOPSIZE_1_5;
    case 2: return telnet::COMPORT_STOPSIZE_2;
    default: return telnet::COMPORT_STOPSIZE_1;
  }
}

// Whether the first `taken` bytes of the escaped form of data end between
// the two bytes of a doubled 0xFF.
bool EndsInsideDoubledIac(std::span<const std::uint8_t> data, std::size_t taken) {
  std::size_t position = 0;
  for (const std::uint8_t byte : data) {
    const std::size_t width = byte == telnet::IAC ? 2 : 1;
    if (position + width > taken) return position < taken;
    position += width;
  }
  return false;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!shown.empty() && shown.back() != ' ') shown += ' ';
    } else {
      shown += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

class Rfc2217Line final : public LineDriver {
 public:
  explicit Rfc2217Line(const Rfc2217Timing& timing)
      : timing(timing), negotiator(AcceptedOptions(), AcceptedOptions()) {}
  ~Rfc2217Line() override;

  bool Open(const std::string& device) override;
  bool SetQueueSizes(std::size_t, std::size_t) override { return Usable(); }
  bool Purge() override;
  bool SetTimeouts(const CommTimeouts& newTimeouts) override;
  bool GetState(DeviceControlBlock& block) override;
  bool SetState(const DeviceControlBlock& block) override;
  bool SetRts(bool active) override;
  bool GetModemStatus(std::uint32_t& status) override;
  bool RefreshModemStatus() override;
  std::uint32_t CtsActivationReports() const override { return ctsActivations; }
  bool InputCount(std::size_t& count) override;
  bool ReadByte(int& byte) override;
  bool WriteByte(std::uint8_t byte) override;
  // A block goes to the connection as one piece: one segment, not one per byte.
  bool WritesBlocksWhole() const override { return true; }
  bool WriteBlock(std::span<const std::uint8_t> bytes) override;
  int LastError() const override { return lastError; }
  std::string TakeFailureReason() override { return std::exchange(failureReason, {}); }
  void SetWarningSink(LineWarningSink sink) override { warningSink = std::move(sink); }

 private:
  enum class Reply { Arrived, Missing, Lost };
  struct ReplySlot {
    int awaited = 0;            // commands sent whose answer has not come
    std::deque<Bytes> arrived;  // answers not yet taken, oldest first
  };

  bool Usable() const;
  void Explain(std::string reason) { failureReason = std::move(reason); }
  void Warn(const std::string& warning) {
    if (warningSink) warningSink(warning);
  }
  bool Fail(PeerFailure failure);
  bool ConnectionLost(TcpSocket::ReceiveResult result);

  bool Flush(int timeoutMs);
  bool Write(std::span<const std::uint8_t> bytes, unsigned long timeoutMs);
  bool Send(const Bytes& bytes, int timeoutMs);
  bool Pump(int timeoutMs);
  bool PumpUntil(unsigned long deadline, const std::function<bool()>& done);
  void Handle(const telnet::Event& event);
  void ModemStateArrived(std::uint8_t state);

  void ExpectReply(std::uint8_t command) {
    ++slots[command + telnet::COMPORT_SERVER_OFFSET].awaited;
  }
  Reply AwaitReply(std::uint8_t command, Bytes& value);
  bool CheckSetting(std::uint8_t command, const char* name, std::uint32_t asked);
  bool Control(std::uint8_t value, bool mustBeKept);
  void WarnBinaryRefused();

  const Rfc2217Timing timing;
  std::string server;  // host:port, for messages
  TcpSocket socket;
  telnet::Decoder decoder;
  telnet::OptionNegotiator negotiator;

  Bytes outgoing;                     // escaped bytes the connection has not taken yet
  std::deque<std::uint8_t> received;  // data bytes not yet read
  bool dropReceived = false;          // while waiting for a purge's answer
  bool collectingText = false;        // before the server agreed to COM-PORT
  std::string textBeforeAgreement;
  bool echoesCommands = false;  // our own commands came back: no RFC 2217 server

  std::map<std::uint8_t, ReplySlot> slots;  // keyed by answer code
  bool controlWarned = false;
  bool controlUnanswered = false;
  bool purgeUnanswered = false;

  std::optional<std::uint8_t> modemState;
  unsigned modemStatesSeen = 0;
  unsigned long modemStateAt = 0;
  unsigned long refreshAskedAt = 0;
  std::uint32_t ctsActivations = 0;  // reports of CTS changed and now active

  DeviceControlBlock applied;
  bool lineApplied = false;
  CommTimeouts timeouts;

  bool connected = false;
  bool lost = false;
  int lastError = 0;
  std::string failureReason;  // not yet taken
  LineWarningSink warningSink;
};

Rfc2217Line::~Rfc2217Line() {
  if (!connected) return;
  if (!lost) Flush(static_cast<int>(timeouts.WriteTotalTimeoutConstant));
  socket.Close(timing.closeLingerMs);
}

bool Rfc2217Line::Usable() const { return !lost; }

bool Rfc2217Line::Fail(PeerFailure failure) {
  lastError = PeerFailureCode(failure);
  return false;
}

bool Rfc2217Line::ConnectionLost(TcpSocket::ReceiveResult result) {
  lost = true;
  // A server that turns us away says why before it closes (ser2net: "Port
  // already in use").
  const std::string text = Printable(textBeforeAgreement);
  const std::string said = text.empty() ? "" : ": \"" + text + "\"";
  if (result == TcpSocket::ReceiveResult::Closed) {
    Explain(Format("RFC 2217 server %s closed the connection%s", server.c_str(), said.c_str()));
    return Fail(PeerFailure::Closed);
  }
  lastError = socket.LastError();
  Explain(Format("RFC 2217 server %s: connection lost: %s (error %d)%s", server.c_str(),
                 socket.LastErrorText().c_str(), lastError, said.c_str()));
  return false;
}

bool Rfc2217Line::Flush(int timeoutMs) {
  if (outgoing.empty()) return true;
  std::size_t sent = 0;
  const bool ok = socket.Send(outgoing, timeoutMs, sent);
  outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
  return ok ? true : ConnectionLost(TcpSocket::ReceiveResult::Failed);
}

bool Rfc2217Line::Send(const Bytes& bytes, int timeoutMs) {
  outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
  return Flush(timeoutMs);
}

bool Rfc2217Line::Pump(int timeoutMs) {
  if (lost) return false;
  // Answers to negotiations may still wait for room in the connection.
  if (!Flush(0)) return false;
  Bytes input;
  const TcpSocket::ReceiveResult result = socket.Receive(input, timeoutMs);
  if (result == TcpSocket::ReceiveResult::TimedOut) return true;
  if (result != TcpSocket::ReceiveResult::Data) return ConnectionLost(result);
  std::vector<telnet::Event> events;
  decoder.Feed(input, events);
  for (const telnet::Event& event : events) Handle(event);
  return Flush(0);
}

bool Rfc2217Line::PumpUntil(unsigned long deadline, const std::function<bool()>& done) {
  while (!done()) {
    const unsigned long now = MillisecondsSinceStart();
    if (now >= deadline) return true;
    if (!Pump(static_cast<int>(deadline - now))) return false;
  }
  return true;
}

void Rfc2217Line::Handle(const telnet::Event& event) {
  using Kind = telnet::Event::Kind;
  if (event.kind == Kind::Data) {
    if (collectingText) {
      const std::size_t room =
          MAX_SHOWN_TEXT - std::min(MAX_SHOWN_TEXT, textBeforeAgreement.size());
      textBeforeAgreement.append(
          event.bytes.begin(),
          event.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, event.bytes.size())));
    } else if (!dropReceived) {
      received.insert(received.end(), event.bytes.begin(), event.bytes.end());
    }
    return;
  }
  if (event.kind == Kind::Negotiation) {
    Bytes answer;
    negotiator.Receive(event.command, event.option, answer);
    outgoing.insert(outgoing.end(), answer.begin(), answer.end());
    return;
  }
  const std::optional<telnet::ComPortMessage> message = telnet::ParseComPort(event);
  if (!message) return;  // other options' subnegotiations, NOP, GA, ...
  constexpr std::uint8_t NOTIFY_MODEMSTATE =
      telnet::COMPORT_NOTIFY_MODEMSTATE + telnet::COMPORT_SERVER_OFFSET;
  if (message->code == NOTIFY_MODEMSTATE) {
    if (!message->value.empty()) ModemStateArrived(message->value.front());
    return;
  }
  if (message->code < telnet::COMPORT_SERVER_OFFSET) {
    // A server may ask us to pause (FLOWCONTROL-SUSPEND/RESUME); any other
    // client command coming back means the other end mirrors what we send.
    if (message->code != telnet::COMPORT_FLOWCONTROL_SUSPEND &&
        message->code != telnet::COMPORT_FLOWCONTROL_RESUME) {
      echoesCommands = true;
    }
    return;
  }
  // Answers nobody waits for (settings changed by another client of the
  // server, late answers, mask confirmations) change nothing here.
  const auto slot = slots.find(message->code);
  if (slot != slots.end() && slot->second.awaited > 0) {
    --slot->second.awaited;
    slot->second.arrived.push_back(message->value);
  }
}

void Rfc2217Line::ModemStateArrived(std::uint8_t state) {
  // Servers that sample their lines report a short dip only by the delta
  // bit, with the level unchanged; some report levels only, without deltas.
  const bool cts = (state & telnet::COMPORT_MODEM_CTS) != 0;
  const bool changed = (state & telnet::COMPORT_MODEM_DELTA_CTS) != 0 ||
                       (modemState && (*modemState & telnet::COMPORT_MODEM_CTS) == 0);
  if (cts && changed) ++ctsActivations;
  modemState = state;
  ++modemStatesSeen;
  modemStateAt = MillisecondsSinceStart();
}

Rfc2217Line::Reply Rfc2217Line::AwaitReply(std::uint8_t command, Bytes& value) {
  ReplySlot& slot = slots[command + telnet::COMPORT_SERVER_OFFSET];
  const unsigned long deadline =
      MillisecondsSinceStart() + static_cast<unsigned long>(timing.replyMs);
  if (!PumpUntil(deadline, [&] { return !slot.arrived.empty(); })) return Reply::Lost;
  if (slot.arrived.empty()) {
    // Given up: an answer that still comes is taken for an unsolicited one.
    if (slot.awaited > 0) --slot.awaited;
    return Reply::Missing;
  }
  value = std::move(slot.arrived.front());
  slot.arrived.pop_front();
  return Reply::Arrived;
}

bool Rfc2217Line::Open(const std::string& device) {
  std::string host;
  std::string port;
  if (!ParseDeviceName(device, host, port)) {
    Explain(
        Format("Not an RFC 2217 device name: %s (expected rfc2217://host:port)", device.c_str()));
    return Fail(PeerFailure::Refused);
  }
  server = host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;

  const TcpSocket::ConnectResult connection = socket.Connect(host, port, timing.connectMs);
  if (connection == TcpSocket::ConnectResult::HostNotFound) {
    lastError = socket.LastError();
    Explain(Format("RFC 2217 server %s: host not found: %s", server.c_str(),
                   socket.LastErrorText().c_str()));
    return false;
  }
  if (connection == TcpSocket::ConnectResult::Failed) {
    lastError = socket.LastError();
    Explain(Format("RFC 2217 server %s: cannot connect: %s (error %d)", server.c_str(),
                   socket.LastErrorText().c_str(), lastError));
    return false;
  }
  connected = true;

  // Ask for COM-PORT, binary both ways and no go-ahead; ECHO is refused
  // when offered: the only echo the loaders may see is the board's.
  Bytes requests;
  negotiator.RequestLocal(telnet::OPTION_COM_PORT, requests);
  negotiator.RequestLocal(telnet::OPTION_BINARY, requests);
  negotiator.RequestRemote(telnet::OPTION_BINARY, requests);
  negotiator.RequestLocal(telnet::OPTION_SGA, requests);
  negotiator.RequestRemote(telnet::OPTION_SGA, requests);
  if (!Send(requests, timing.replyMs)) return false;

  // No COM-PORT command may go out before the server agreed to the option.
  // Data before that is a banner or a refusal text.
  collectingText = true;
  const unsigned long deadline =
      MillisecondsSinceStart() + static_cast<unsigned long>(timing.comPortOfferMs);
  if (!PumpUntil(deadline, [&] {
        return negotiator.Local(telnet::OPTION_COM_PORT) != telnet::OptionState::WantYes;
      })) {
    return false;
  }
  collectingText = false;
  if (negotiator.Local(telnet::OPTION_COM_PORT) == telnet::OptionState::WantYes) {
    Explain(
        Format("RFC 2217 server %s does not offer RFC 2217"
               " (no answer to the COM-PORT option in %d ms)",
               server.c_str(), timing.comPortOfferMs));
    return Fail(PeerFailure::NotSupported);
  }
  if (negotiator.Local(telnet::OPTION_COM_PORT) == telnet::OptionState::No) {
    Explain(Format("RFC 2217 server %s does not offer RFC 2217 (it refused the COM-PORT option)",
                   server.c_str()));
    return Fail(PeerFailure::NotSupported);
  }

  Bytes masks;
  telnet::AppendComPort(telnet::COMPORT_SET_LINESTATE_MASK, LINE_STATE_MASK, masks);
  telnet::AppendComPort(telnet::COMPORT_SET_MODEMSTATE_MASK, MODEM_STATE_MASK, masks);
  return Send(masks, timing.replyMs);
}

bool Rfc2217Line::SetTimeouts(const CommTimeouts& newTimeouts) {
  timeouts = newTimeouts;
  return Usable();
}

bool Rfc2217Line::GetState(DeviceControlBlock& block) {
  // The server has no "read all settings" command; the block holds what was
  // last applied, and the first SetState applies every field.
  block = applied;
  return Usable();
}

bool Rfc2217Line::CheckSetting(std::uint8_t command, const char* name, std::uint32_t asked) {
  Bytes value;
  const Reply reply = AwaitReply(command, value);
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Missing) {
    if (echoesCommands) {
      Explain(Format("RFC 2217 server %s sends our commands back: it does not speak RFC 2217",
                     server.c_str()));
      return Fail(PeerFailure::NotSupported);
    }
    Explain(Format("RFC 2217 server %s did not confirm the %s in %d ms", server.c_str(), name,
                   timing.replyMs));
    return Fail(PeerFailure::TimedOut);
  }
  const std::optional<std::uint32_t> answered =
      command == telnet::COMPORT_SET_BAUDRATE
          ? telnet::ParseBaudRateValue(value)
          : (value.empty() ? std::nullopt : std::optional<std::uint32_t>(value.front()));
  if (answered != asked) {
    Explain(Format("RFC 2217 server %s refused %s %u (it answered %u)", server.c_str(), name, asked,
                   answered.value_or(0)));
    return Fail(PeerFailure::Refused);
  }
  return true;
}

bool Rfc2217Line::Control(std::uint8_t value, bool mustBeKept) {
  Bytes command;
  telnet::AppendComPort(telnet::COMPORT_SET_CONTROL, value, command);
  if (!controlUnanswered) ExpectReply(telnet::COMPORT_SET_CONTROL);
  if (!Send(command, timing.replyMs)) return false;
  if (controlUnanswered) return true;
  Bytes answer;
  const Reply reply = AwaitReply(telnet::COMPORT_SET_CONTROL, answer);
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Missing) {
    // Some servers never answer SET-CONTROL; waiting for each would only
    // slow every later change down.
    controlUnanswered = true;
    Warn(Format("RFC 2217 server %s does not confirm RTS, DTR and flow control changes",
                server.c_str()));
    return true;
  }
  const unsigned answered = answer.empty() ? 0u : answer.front();
  if (answered == value) return true;
  if (mustBeKept) {
    Explain(Format("RFC 2217 server %s refused hardware flow control (it answered %u)",
                   server.c_str(), answered));
    return Fail(PeerFailure::Refused);
  }
  if (!controlWarned) {
    controlWarned = true;
    Warn(Format("RFC 2217 server %s answered control value %u with %u", server.c_str(),
                unsigned{value}, answered));
  }
  return true;
}

void Rfc2217Line::WarnBinaryRefused() {
  // Refusal changes nothing for us: we never translate CR or NUL, and the
  // servers we know pass bytes unchanged either way.
  if (negotiator.Local(telnet::OPTION_BINARY) == telnet::OptionState::No ||
      negotiator.Remote(telnet::OPTION_BINARY) == telnet::OptionState::No) {
    Warn(Format("RFC 2217 server %s refuses binary transmission", server.c_str()));
  }
}

bool Rfc2217Line::SetState(const DeviceControlBlock& block) {
  if (!Usable()) return false;
  const bool all = !lineApplied;

  // The four line settings go out back to back, then each answer is checked:
  // once SetState returns, the server runs at the new rate.
  struct Asked {
    std::uint8_t command;
    const char* name;
    std::uint32_t value;
  };
  std::vector<Asked> asked;
  Bytes commands;
  auto ask = [&](std::uint8_t command, const char* name, std::uint32_t value, const Bytes& wire) {
    telnet::AppendComPort(command, wire, commands);
    ExpectReply(command);
    asked.push_back({command, name, value});
  };
  if (all || block.BaudRate != applied.BaudRate) {
    ask(telnet::COMPORT_SET_BAUDRATE, "baud rate", block.BaudRate,
        telnet::BaudRateValue(block.BaudRate));
  }
  if (all || block.ByteSize != applied.ByteSize) {
    ask(telnet::COMPORT_SET_DATASIZE, "data size", block.ByteSize, {block.ByteSize});
  }
  if (all || block.Parity != applied.Parity) {
    const std::uint8_t parity = ParityValue(block.Parity);
    ask(telnet::COMPORT_SET_PARITY, "parity", parity, {parity});
  }
  if (all || block.StopBits != applied.StopBits) {
    const std::uint8_t stopSize = StopSizeValue(block.StopBits);
    ask(telnet::COMPORT_SET_STOPSIZE, "stop size", stopSize, {stopSize});
  }
  if (!commands.empty() && !Send(commands, timing.replyMs)) return false;
  for (const Asked& setting : asked) {
    if (!CheckSetting(setting.command, setting.name, setting.value)) return false;
  }

  const auto hardwareFlow = [](const DeviceControlBlock& b) {
    return b.fOutxCtsFlow || b.fRtsControl == RTS_CONTROL_HANDSHAKE;
  };
  if (all || hardwareFlow(block) != hardwareFlow(applied)) {
    const bool on = hardwareFlow(block);
    if (!Control(on ? telnet::COMPORT_CONTROL_FLOW_HARDWARE : telnet::COMPORT_CONTROL_FLOW_NONE,
                 on)) {
      return false;
    }
  }
  if (all || (block.fDtrControl != 0) != (applied.fDtrControl != 0)) {
    if (!Control(block.fDtrControl != 0 ? telnet::COMPORT_CONTROL_DTR_ON
                                        : telnet::COMPORT_CONTROL_DTR_OFF,
                 false)) {
      return false;
    }
  }
  // With the handshake on the server's driver owns RTS; raising it here
  // gives what the native handshake does at once: RTS on while input fits.
  if (all || block.fRtsControl != applied.fRtsControl) {
    if (!Control(block.fRtsControl == RTS_CONTROL_DISABLE ? telnet::COMPORT_CONTROL_RTS_OFF
                                                          : telnet::COMPORT_CONTROL_RTS_ON,
                 false)) {
      return false;
    }
  }
  if (all) WarnBinaryRefused();
  applied = block;
  lineApplied = true;
  return true;
}

bool Rfc2217Line::SetRts(bool active) {
  if (!Usable()) return false;
  return Control(active ? telnet::COMPORT_CONTROL_RTS_ON : telnet::COMPORT_CONTROL_RTS_OFF, false);
}

bool Rfc2217Line::Purge() {
  if (!Usable()) return false;
  Bytes command;
  telnet::AppendComPort(telnet::COMPORT_PURGE_DATA, telnet::COMPORT_PURGE_BOTH, command);
  if (!purgeUnanswered) ExpectReply(telnet::COMPORT_PURGE_DATA);
  if (!Send(command, timing.replyMs)) return false;
  // Everything before the server's answer was on its way before the purge.
  dropReceived = true;
  Reply reply = Reply::Missing;
  Bytes answer;
  if (!purgeUnanswered) reply = AwaitReply(telnet::COMPORT_PURGE_DATA, answer);
  dropReceived = false;
  received.clear();
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Missing && !purgeUnanswered) {
    purgeUnanswered = true;
    Warn(Format("RFC 2217 server %s does not confirm purges", server.c_str()));
  }
  return true;
}

bool Rfc2217Line::RefreshModemStatus() {
  if (!Usable()) return false;
  // There is no standard poll: the empty NOTIFY-MODEMSTATE is answered by
  // some servers, a repeated mask by others; both are harmless to all.
  Bytes ask;
  telnet::AppendComPort(telnet::COMPORT_NOTIFY_MODEMSTATE, Bytes{}, ask);
  telnet::AppendComPort(telnet::COMPORT_SET_MODEMSTATE_MASK, MODEM_STATE_MASK, ask);
  refreshAskedAt = MillisecondsSinceStart();
  const unsigned seen = modemStatesSeen;
  if (!Send(ask, timing.replyMs)) return false;
  return PumpUntil(refreshAskedAt + static_cast<unsigned long>(timing.modemRefreshMs),
                   [&] { return modemStatesSeen != seen; });
}

bool Rfc2217Line::GetModemStatus(std::uint32_t& status) {
  if (!Pump(0)) return false;
  // Servers that report only changes are current anyway; for the others a
  // level is asked for again once it is older than modemFreshMs, at most
  // that often.
  const unsigned long now = MillisecondsSinceStart();
  const unsigned long fresh = static_cast<unsigned long>(timing.modemFreshMs);
  if (!modemState || (now - modemStateAt >= fresh && now - refreshAskedAt >= fresh)) {
    if (!RefreshModemStatus()) return false;
  }
  if (!modemState) {
    Explain(Format("RFC 2217 server %s reports no modem state: CTS unknown", server.c_str()));
    return Fail(PeerFailure::TimedOut);
  }
  status = (*modemState & telnet::COMPORT_MODEM_CTS) != 0 ? MS_CTS_ON : 0;
  return true;
}

bool Rfc2217Line::InputCount(std::size_t& count) {
  // Bytes that reached the connection since the last look count as well, as
  // in a native port's queue; a lost connection still hands out what came.
  if (!Pump(0) && received.empty()) return false;
  count = received.size();
  return true;
}

bool Rfc2217Line::ReadByte(int& byte) {
  const unsigned long deadline =
      MillisecondsSinceStart() + static_cast<unsigned long>(timeouts.ReadTotalTimeoutConstant);
  // Ctrl-C ends the wait for data at once; the port layer then closes the
  // link, whose commands are waited for as always.
  const bool alive = PumpUntil(deadline, [&] { return !received.empty() || InterruptRequested(); });
  if (!received.empty()) {
    byte = received.front();
    received.pop_front();
    return true;
  }
  byte = NO_BYTE;
  return alive;
}

bool Rfc2217Line::WriteByte(std::uint8_t byte) {
  const std::uint8_t data[] = {byte};
  return Write(data, timeouts.WriteTotalTimeoutConstant);
}

bool Rfc2217Line::WriteBlock(std::span<const std::uint8_t> bytes) {
  return Write(bytes,
               static_cast<unsigned long>(timeouts.WriteTotalTimeoutConstant) * bytes.size());
}

bool Rfc2217Line::Write(std::span<const std::uint8_t> bytes, unsigned long timeoutMs) {
  if (!Usable()) return false;
  const unsigned long deadline = MillisecondsSinceStart() + timeoutMs;
  const auto remaining = [&] {
    const unsigned long now = MillisecondsSinceStart();
    return now >= deadline ? 0 : static_cast<int>(std::min<unsigned long>(deadline - now, INT_MAX));
  };
  if (!Flush(remaining())) return false;
  // Bytes before these still wait for room: the time-out ends this write
  // unsent, as on a native port.
  if (!outgoing.empty()) return true;
  telnet::AppendEscaped(bytes, outgoing);
  const std::size_t encoded = outgoing.size();
  if (!Flush(remaining())) return false;
  if (outgoing.empty()) return true;
  // What the connection did not take is lost like a native write that timed
  // out. Half of a doubled 0xFF stays queued, or the stream would be out of
  // step.
  const bool halfOfAPairSent = EndsInsideDoubledIac(bytes, encoded - outgoing.size());
  outgoing.assign(halfOfAPairSent ? 1 : 0, telnet::IAC);
  return true;
}

}  // namespace

std::unique_ptr<LineDriver> MakeRfc2217LineDriver(const Rfc2217Timing& timing) {
  return std::make_unique<Rfc2217Line>(timing);
}

std::unique_ptr<LineDriver> MakeRfc2217LineDriver() {
  return MakeRfc2217LineDriver(Rfc2217Timing{});
}

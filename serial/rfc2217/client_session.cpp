#include "serial/rfc2217/client_session.h"

#include <algorithm>
#include <bitset>

namespace serial {

namespace {

using namespace telnet;

// Levels and delta bits: without the deltas in the mask some servers never
// report CTS going off.
constexpr std::uint8_t MODEM_STATE_MASK = 0xFF;
constexpr std::uint8_t LINE_STATE_MASK = 0x00;

// Text a server sends before closing is shown in the failure message; this
// much of it is kept.
constexpr std::size_t MAX_TEXT = 200;

// Bytes for the server not yet taken by the connection beyond which the
// answers to its negotiations are dropped: a server that floods us with
// requests without reading our answers would otherwise have them pile up
// without end. One that reads gets every answer.
constexpr std::size_t MAX_UNSENT_ANSWERS = 4096;

constexpr std::uint8_t NOTIFY_MODEMSTATE_CODE = COMPORT_NOTIFY_MODEMSTATE + COMPORT_SERVER_OFFSET;

std::bitset<256> AcceptedOptions() {
  std::bitset<256> accepted;
  accepted.set(OPTION_BINARY).set(OPTION_SGA).set(OPTION_COM_PORT);
  return accepted;
}

std::uint8_t AnswerCode(std::uint8_t command) {
  return static_cast<std::uint8_t>(command + COMPORT_SERVER_OFFSET);
}

// Whether the first `taken` bytes of the escaped form of data end between
// the two bytes of a doubled 0xFF.
bool EndsInsideDoubledIac(std::span<const std::uint8_t> data, std::size_t taken) {
  std::size_t position = 0;
  for (const std::uint8_t byte : data) {
    const std::size_t width = byte == IAC ? 2 : 1;
    if (position + width > taken) return position < taken;
    position += width;
  }
  return false;
}

}  // namespace

Rfc2217ClientSession::Rfc2217ClientSession(const Rfc2217Timing& timing)
    : timing(timing), negotiator(AcceptedOptions(), AcceptedOptions()) {}

void Rfc2217ClientSession::Receive(std::span<const std::uint8_t> bytes, unsigned long now) {
  std::vector<Event> events;
  decoder.Feed(bytes, events);
  for (const Event& event : events) Handle(event, now);
}

void Rfc2217ClientSession::Handle(const Event& event, unsigned long now) {
  switch (event.kind) {
    case Event::Kind::Data:
      if (negotiating) {
        const std::size_t room = MAX_TEXT - std::min(MAX_TEXT, textBeforeAgreement.size());
        textBeforeAgreement.append(
            event.bytes.begin(),
            event.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, event.bytes.size())));
      } else if (!purging) {
        // The oldest stay, as in a UART's full queue: what comes on top is lost.
        const std::size_t room = inputQueueSize - std::min(inputQueueSize, received.size());
        const std::size_t kept = std::min(room, event.bytes.size());
        received.insert(received.end(), event.bytes.begin(),
                        event.bytes.begin() + static_cast<std::ptrdiff_t>(kept));
        inputOverrunBytes += event.bytes.size() - kept;
      }
      break;
    case Event::Kind::Negotiation: {
      Bytes answer;
      negotiator.Receive(event.command, event.option, answer);
      if (outgoing.size() < MAX_UNSENT_ANSWERS)
        outgoing.insert(outgoing.end(), answer.begin(), answer.end());
      break;
    }
    case Event::Kind::Subnegotiation:
      if (const std::optional<ComPortMessage> message = ParseComPort(event)) {
        HandleComPort(*message, now);
      }
      break;
    case Event::Kind::SubnegotiationOverflow:
    case Event::Kind::Command: break;  // other options, NOP, GA, ...: nothing for a serial port
  }
}

void Rfc2217ClientSession::HandleComPort(const ComPortMessage& message, unsigned long now) {
  if (message.code == NOTIFY_MODEMSTATE_CODE) {
    if (!message.value.empty()) ModemStateArrived(message.value.front(), now);
    return;
  }
  if (message.code < COMPORT_SERVER_OFFSET) {
    // A server may ask us to pause (FLOWCONTROL-SUSPEND/RESUME); any other
    // client command coming back means the other end mirrors what we send.
    if (message.code != COMPORT_FLOWCONTROL_SUSPEND && message.code != COMPORT_FLOWCONTROL_RESUME) {
      mirrorsCommands = true;
    }
    return;
  }
  const auto slot = slots.find(message.code);
  if (slot != slots.end() && slot->second.awaited > 0) {
    --slot->second.awaited;
    slot->second.arrived.push_back(message.value);
  }
}

void Rfc2217ClientSession::ModemStateArrived(std::uint8_t state, unsigned long now) {
  // Servers that sample their lines report a short dip only by the delta
  // bit, with the level unchanged; some report levels only, without deltas.
  const bool cts = (state & COMPORT_MODEM_CTS) != 0;
  const bool changed = (state & COMPORT_MODEM_DELTA_CTS) != 0 ||
                       (modemState && (*modemState & COMPORT_MODEM_CTS) == 0);
  if (cts && changed) ++ctsActivations;
  modemState = state;
  ++modemReports;
  modemStateAt = now;
}

void Rfc2217ClientSession::StartNegotiation() {
  negotiator.RequestLocal(OPTION_COM_PORT, outgoing);
  negotiator.RequestLocal(OPTION_BINARY, outgoing);
  negotiator.RequestRemote(OPTION_BINARY, outgoing);
  negotiator.RequestLocal(OPTION_SGA, outgoing);
  negotiator.RequestRemote(OPTION_SGA, outgoing);
  negotiating = true;
}

Rfc2217ClientSession::OfferWait Rfc2217ClientSession::WaitForAgreement(unsigned long now) const {
  return {now + static_cast<unsigned long>(timing.comPortOfferMs)};
}

Rfc2217ClientSession::Agreement Rfc2217ClientSession::ComPortAgreement(const OfferWait& wait,
                                                                       unsigned long now) const {
  switch (negotiator.Local(OPTION_COM_PORT)) {
    case OptionState::Yes: return Agreement::Agreed;
    case OptionState::No: return Agreement::Refused;
    case OptionState::WantYes: break;
  }
  return now >= wait.deadline ? Agreement::NoAnswer : Agreement::Waiting;
}

void Rfc2217ClientSession::EndNegotiation() {
  negotiating = false;
  if (negotiator.Local(OPTION_COM_PORT) != OptionState::Yes) return;
  AppendComPort(COMPORT_SET_LINESTATE_MASK, LINE_STATE_MASK, outgoing);
  AppendComPort(COMPORT_SET_MODEMSTATE_MASK, MODEM_STATE_MASK, outgoing);
}

bool Rfc2217ClientSession::BinaryRefused() const {
  return negotiator.Local(OPTION_BINARY) == OptionState::No ||
         negotiator.Remote(OPTION_BINARY) == OptionState::No;
}

void Rfc2217ClientSession::SendCommand(std::uint8_t code, std::span<const std::uint8_t> value,
                                       bool answerExpected) {
  AppendComPort(code, value, outgoing);
  if (answerExpected) ++slots[AnswerCode(code)].awaited;
}

void Rfc2217ClientSession::SendCommand(std::uint8_t code, std::uint8_t value, bool answerExpected) {
  const std::uint8_t single[] = {value};
  SendCommand(code, single, answerExpected);
}

Rfc2217ClientSession::ReplyWait Rfc2217ClientSession::WaitForReply(std::uint8_t code,
                                                                   unsigned long now) const {
  return {code, now + static_cast<unsigned long>(timing.replyMs)};
}

Rfc2217ClientSession::Reply Rfc2217ClientSession::ReplyState(const ReplyWait& wait,
                                                             unsigned long now) const {
  const auto slot = slots.find(AnswerCode(wait.code));
  if (slot != slots.end() && !slot->second.arrived.empty()) return Reply::Arrived;
  return now >= wait.deadline ? Reply::Missing : Reply::Waiting;
}

std::optional<Rfc2217ClientSession::Bytes> Rfc2217ClientSession::EndWait(const ReplyWait& wait) {
  ReplySlot& slot = slots[AnswerCode(wait.code)];
  if (slot.arrived.empty()) {
    if (slot.awaited > 0) --slot.awaited;
    return std::nullopt;
  }
  Bytes value = std::move(slot.arrived.front());
  slot.arrived.pop_front();
  return value;
}

void Rfc2217ClientSession::SendData(std::span<const std::uint8_t> data) {
  AppendEscaped(data, outgoing);
}

void Rfc2217ClientSession::DropUnsentData(std::span<const std::uint8_t> data) {
  const std::size_t escaped = data.size() + static_cast<std::size_t>(std::count(
                                                data.begin(), data.end(), std::uint8_t{IAC}));
  const std::size_t taken = escaped - std::min(escaped, outgoing.size());
  outgoing.assign(EndsInsideDoubledIac(data, taken) ? 1 : 0, IAC);
}

std::uint8_t Rfc2217ClientSession::TakeDataByte() {
  const std::uint8_t byte = received.front();
  received.pop_front();
  return byte;
}

void Rfc2217ClientSession::StartPurge(bool answerExpected) {
  SendCommand(COMPORT_PURGE_DATA, COMPORT_PURGE_BOTH, answerExpected);
  purging = true;
}

void Rfc2217ClientSession::EndPurge() {
  purging = false;
  received.clear();
}

std::optional<bool> Rfc2217ClientSession::Cts() const {
  if (!modemState) return std::nullopt;
  return (*modemState & COMPORT_MODEM_CTS) != 0;
}

bool Rfc2217ClientSession::ModemStateStale(unsigned long now) const {
  const unsigned long fresh = static_cast<unsigned long>(timing.modemFreshMs);
  return !modemState || (now - modemStateAt >= fresh && now - modemAskedAt >= fresh);
}

Rfc2217ClientSession::ModemWait Rfc2217ClientSession::AskForModemState(unsigned long now) {
  AppendComPort(COMPORT_NOTIFY_MODEMSTATE, Bytes{}, outgoing);
  AppendComPort(COMPORT_SET_MODEMSTATE_MASK, MODEM_STATE_MASK, outgoing);
  modemAskedAt = now;
  return {modemReports, now + static_cast<unsigned long>(timing.modemRefreshMs)};
}

bool Rfc2217ClientSession::ModemWaitOver(const ModemWait& wait, unsigned long now) const {
  return modemReports != wait.reportsBefore || now >= wait.deadline;
}

}  // namespace serial

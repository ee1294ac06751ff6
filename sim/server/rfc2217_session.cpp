#include "sim/server/rfc2217_session.h"

namespace sim {

namespace {

using namespace serial::telnet;

// The board's bytes are handed on while fewer than this many wait for the
// connection; with the handshake on, RTS drops above ROOM_LIMIT, as a UART
// whose receive buffer fills.
constexpr std::size_t OUTGOING_LIMIT = 4096;
constexpr std::size_t ROOM_LIMIT = 3072;
// The client's bytes held back from the board, at most, as a port's output
// queue holds them: what comes while it is full is dropped and counted, as
// a native port's write that times out sends nothing.
constexpr std::size_t HELD_LIMIT = 4096;
// The bytes for a client that does not read them, at most (the board's are
// held at OUTGOING_LIMIT, answers to its commands are not): beyond, the
// server leaves the client's further bytes in the connection (Congested).
// A client that only stops reading the board's bytes is not held back: the
// board's output is, by RTS, as a device server's full buffer holds it.
constexpr std::size_t ANSWERS_LIMIT = 64 * 1024;

std::bitset<256> Accepted() {
  std::bitset<256> options;
  options.set(OPTION_BINARY);
  options.set(OPTION_SGA);
  options.set(OPTION_COM_PORT);
  return options;
}

std::uint8_t Value(const ComPortMessage& message) {
  return message.value.empty() ? COMPORT_QUERY : message.value[0];
}

}  // namespace

Rfc2217Session::Rfc2217Session(Board& board, ServerQuirks quirks, Time now)
    : board(board), quirks(quirks), options(Accepted(), Accepted()) {
  options.RequestLocal(OPTION_BINARY, outgoing);
  options.RequestRemote(OPTION_BINARY, outgoing);
  options.RequestLocal(OPTION_SGA, outgoing);
  options.RequestRemote(OPTION_SGA, outgoing);
  options.RequestRemote(OPTION_COM_PORT, outgoing);
  board.SetHostFormat(format, now);
}

void Rfc2217Session::Receive(std::span<const std::uint8_t> bytes, Time now) {
  std::vector<Event> events;
  decoder.Feed(bytes, events);
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::Data: SendToBoard(event.bytes, now); break;
      case Event::Kind::Negotiation: HandleNegotiation(event.command, event.option, now); break;
      case Event::Kind::Subnegotiation:
        if (const auto message = ParseComPort(event)) HandleComPort(*message, now);
        break;
      case Event::Kind::SubnegotiationOverflow:
      case Event::Kind::Command: break;  // nothing a serial port could do with them
    }
  }
  MoveBoardOutput(now);
}

void Rfc2217Session::Poll(Time now) {
  ReleaseHeld(now);
  MoveBoardOutput(now);
  if (!quirks.modemSampling || !nextSample || now < *nextSample) return;
  while (*nextSample <= now) *nextSample += *quirks.modemSampling;
  const bool cts = board.Cts(now);
  if (cts != lastSampledCts) NotifyModemState(cts, COMPORT_MODEM_DELTA_CTS, false);
  lastSampledCts = cts;
}

bool Rfc2217Session::Congested() const { return outgoing.size() >= ANSWERS_LIMIT; }

std::optional<Time> Rfc2217Session::NextEvent() const {
  std::optional<Time> next = board.NextEvent();
  if (nextSample && (!next || *nextSample < *next)) next = nextSample;
  if (usbAdapter) {
    const std::optional<Time> release = usbAdapter->NextRelease();
    if (release && (!next || *release < *next)) next = release;
  }
  return next;
}

void Rfc2217Session::ConnectThroughUsbAdapter(Duration latencyTimer, Time now) {
  usbAdapter.emplace(latencyTimer, now);
}

void Rfc2217Session::HandleNegotiation(std::uint8_t command, std::uint8_t option, Time now) {
  options.Receive(command, option, outgoing);
  // The client's WILL or its DO both agree: pySerial, when our DO comes in
  // before it has sent its WILL, takes ours as the answer and sends only DO.
  if (comPortAgreed || (options.Remote(OPTION_COM_PORT) != OptionState::Yes &&
                        options.Local(OPTION_COM_PORT) != OptionState::Yes)) {
    return;
  }
  comPortAgreed = true;
  // Some clients refuse to report CTS until they have had one modem state.
  const bool cts = board.Cts(now);
  lastSampledCts = cts;
  if (quirks.modemSampling) nextSample = now + *quirks.modemSampling;
  NotifyModemState(cts, 0, true);
}

void Rfc2217Session::HandleComPort(const ComPortMessage& message, Time now) {
  const std::uint8_t value = Value(message);
  switch (message.code) {
    case COMPORT_SIGNATURE:
      if (message.value.empty()) {
        const std::string text = SERVER_SIGNATURE;
        Reply(COMPORT_SIGNATURE, std::vector<std::uint8_t>(text.begin(), text.end()));
      }
      break;
    case COMPORT_SET_BAUDRATE:
      if (const auto rate = ParseBaudRateValue(message.value); rate && *rate != 0) {
        format.rate = *rate;
        board.SetHostFormat(format, now);
      }
      Reply(COMPORT_SET_BAUDRATE, BaudRateValue(format.rate));
      break;
    case COMPORT_SET_DATASIZE:
      if (value >= 5 && value <= 8) {
        format.dataBits = value;
        board.SetHostFormat(format, now);
      }
      Reply(COMPORT_SET_DATASIZE, format.dataBits);
      break;
    case COMPORT_SET_PARITY:
      if (value >= COMPORT_PARITY_NONE && value <= COMPORT_PARITY_SPACE) {
        parityCode = value;
        format.parity = value != COMPORT_PARITY_NONE;
        board.SetHostFormat(format, now);
      }
      Reply(COMPORT_SET_PARITY, parityCode);
      break;
    case COMPORT_SET_STOPSIZE:
      if (value >= COMPORT_STOPSIZE_1 && value <= COMPORT_STOPSIZE_1_5) {
        stopCode = value;
        format.stopBits = value == COMPORT_STOPSIZE_1 ? 1 : 2;
        board.SetHostFormat(format, now);
      }
      Reply(COMPORT_SET_STOPSIZE, stopCode);
      break;
    case COMPORT_SET_CONTROL: HandleControl(value, now); break;
    case COMPORT_NOTIFY_LINESTATE:
      Reply(COMPORT_NOTIFY_LINESTATE, 0 & lineMask);  // no line errors on a simulated line
      break;
    case COMPORT_NOTIFY_MODEMSTATE: NotifyModemState(board.Cts(now), 0, true); break;
    case COMPORT_FLOWCONTROL_SUSPEND: suspended = true; break;
    case COMPORT_FLOWCONTROL_RESUME: suspended = false; break;
    case COMPORT_SET_LINESTATE_MASK:
      lineMask = value;
      if (!quirks.noMaskReply) Reply(COMPORT_SET_LINESTATE_MASK, value);
      break;
    case COMPORT_SET_MODEMSTATE_MASK:
      modemMask = value;
      if (quirks.noMaskReply) break;
      Reply(COMPORT_SET_MODEMSTATE_MASK, value);
      NotifyModemState(board.Cts(now), 0, true);
      break;
    case COMPORT_PURGE_DATA:
      if ((value & COMPORT_PURGE_RX) != 0) {
        board.DropArrived(now);
        if (usbAdapter) usbAdapter->Drop();
      }
      if ((value & COMPORT_PURGE_TX) != 0) heldForBoard.clear();
      if (!quirks.noPurgeReply) Reply(COMPORT_PURGE_DATA, value);
      break;
    default: break;  // server codes, or unknown ones: nothing to do
  }
}

void Rfc2217Session::HandleControl(std::uint8_t value, Time now) {
  std::uint8_t answer = value;
  switch (value) {
    case COMPORT_CONTROL_FLOW_NONE:
    case COMPORT_CONTROL_FLOW_HARDWARE:
      hardwareFlow = inboundHardware = value == COMPORT_CONTROL_FLOW_HARDWARE;
      board.SetHandshake(hardwareFlow, now);
      UpdateRts(now);
      ReleaseHeld(now);
      break;
    case COMPORT_CONTROL_BREAK_ON:
    case COMPORT_CONTROL_BREAK_OFF: breakOn = value == COMPORT_CONTROL_BREAK_ON; break;
    case COMPORT_CONTROL_DTR_ON:
    case COMPORT_CONTROL_DTR_OFF: dtrOn = value == COMPORT_CONTROL_DTR_ON; break;
    case COMPORT_CONTROL_RTS_ON:
    case COMPORT_CONTROL_RTS_OFF:
      rtsOn = value == COMPORT_CONTROL_RTS_ON;
      // The board hears of the command even when its RTS stays: a replay
      // hangs up at it where the recorded host's call failed.
      SetBoardRts(now);
      break;
    case COMPORT_CONTROL_INBOUND_NONE:
    case COMPORT_CONTROL_INBOUND_HARDWARE:
      inboundHardware = value == COMPORT_CONTROL_INBOUND_HARDWARE;
      UpdateRts(now);
      break;
    case COMPORT_CONTROL_BREAK_QUERY:
      answer = breakOn ? COMPORT_CONTROL_BREAK_ON : COMPORT_CONTROL_BREAK_OFF;
      break;
    case COMPORT_CONTROL_DTR_QUERY:
      answer = dtrOn ? COMPORT_CONTROL_DTR_ON : COMPORT_CONTROL_DTR_OFF;
      break;
    case COMPORT_CONTROL_RTS_QUERY:
      answer = rtsOn ? COMPORT_CONTROL_RTS_ON : COMPORT_CONTROL_RTS_OFF;
      break;
    case COMPORT_CONTROL_INBOUND_QUERY:
    case COMPORT_CONTROL_INBOUND_XONXOFF:  // not offered: answered with the setting kept
      answer = inboundHardware ? COMPORT_CONTROL_INBOUND_HARDWARE : COMPORT_CONTROL_INBOUND_NONE;
      break;
    default:  // the flow query, and flow controls not offered (XON/XOFF, DCD, DSR, ...)
      answer = hardwareFlow ? COMPORT_CONTROL_FLOW_HARDWARE : COMPORT_CONTROL_FLOW_NONE;
      break;
  }
  Reply(COMPORT_SET_CONTROL, answer);
}

void Rfc2217Session::Reply(std::uint8_t code, std::span<const std::uint8_t> value) {
  // A board that has dropped the line answers nothing: the connection ends.
  if (board.Disconnected()) return;
  AppendComPort(static_cast<std::uint8_t>(code + COMPORT_SERVER_OFFSET), value, outgoing);
}

void Rfc2217Session::Reply(std::uint8_t code, std::uint8_t value) {
  const std::uint8_t single[] = {value};
  Reply(code, single);
}

void Rfc2217Session::SendToBoard(std::span<const std::uint8_t> data, Time now) {
  for (const std::uint8_t byte : data) {
    if (!heldForBoard.empty() || (hardwareFlow && !board.Cts(now)) || !board.TakesHostByte(now)) {
      if (heldForBoard.size() < HELD_LIMIT)
        heldForBoard.push_back(byte);
      else
        ++droppedForBoard;
      continue;
    }
    board.SendToBoard(byte, now);
    // The board's answer goes out before whatever the client sent next.
    MoveBoardOutput(now);
  }
}

void Rfc2217Session::ReleaseHeld(Time now) {
  std::size_t sent = 0;
  while (sent < heldForBoard.size() && (!hardwareFlow || board.Cts(now)) &&
         board.TakesHostByte(now)) {
    board.SendToBoard(heldForBoard[sent++], now);
  }
  heldForBoard.erase(heldForBoard.begin(),
                     heldForBoard.begin() + static_cast<std::ptrdiff_t>(sent));
}

void Rfc2217Session::MoveBoardOutput(Time now) {
  if (!suspended) {
    std::vector<std::uint8_t> data;
    while (outgoing.size() + data.size() < OUTGOING_LIMIT) {
      const std::optional<std::uint8_t> byte = TakeBoardByte(now);
      if (!byte) break;
      data.push_back(*byte);
    }
    AppendEscaped(data, outgoing);
  }
  const std::vector<bool> changes = board.TakeCtsChanges();
  if (comPortAgreed && !quirks.modemSampling) {
    for (const bool cts : changes) NotifyModemState(cts, COMPORT_MODEM_DELTA_CTS, false);
  }
  UpdateRts(now);
}

std::optional<std::uint8_t> Rfc2217Session::TakeBoardByte(Time now) {
  if (!usbAdapter) return board.TakeArrived(now);
  // The adapter takes the board's bytes one by one until it hands the host
  // one: while the client is slow it holds at most a packet, and the rest
  // stay with the board, where RTS holds them once the client's room runs
  // out.
  for (;;) {
    if (const std::optional<std::uint8_t> byte = usbAdapter->TakeReleased(now)) return byte;
    const std::optional<std::uint8_t> fromBoard = board.TakeArrived(now);
    if (!fromBoard) return std::nullopt;
    usbAdapter->Receive(*fromBoard, now);
  }
}

bool Rfc2217Session::RtsLevel() const {
  // With hardware flow control the port's driver owns RTS, as a native
  // port's does: a client that left RTS off (pySerial with rtscts) must
  // still get the board's bytes. Its own setting applies again once flow
  // control is off.
  return inboundHardware ? outgoing.size() < ROOM_LIMIT : rtsOn;
}

void Rfc2217Session::UpdateRts(Time now) {
  if (RtsLevel() != boardRts) SetBoardRts(now);
}

void Rfc2217Session::SetBoardRts(Time now) {
  boardRts = RtsLevel();
  board.SetRts(boardRts, now);
}

void Rfc2217Session::NotifyModemState(bool cts, std::uint8_t deltas, bool reply) {
  const std::uint8_t value = ((cts ? COMPORT_MODEM_CTS : 0) | deltas) & modemMask;
  if (value == 0 && !reply) return;
  Reply(COMPORT_NOTIFY_MODEMSTATE, value);
}

}  // namespace sim

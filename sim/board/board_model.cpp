/*
 * Simulates a board on a clock that the caller drives: calls that are given the time first run
 * Advance up to it. A host byte travels from inbound (on the wire) to received (the board's FIFO)
 * and on to the loader, whose answers pass through waiting and onWire to arrived, where the host
 * takes them. A full waiting queue stops the loader from taking bytes, which in turn lets received
 * fill up and overflow. RTS holds the output back under handshake, and otherwise a pulse on it
 * restarts the board.
 */
#include "sim/board/board_model.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

// The board's UART, a 16550's: receive and transmit FIFOs of 16 bytes.
constexpr std::size_t RECEIVE_FIFO_BYTES = 16;
// The level at which the loader stops taking bytes, not a cap on waiting: the answers to one byte
// are queued together, so 15 waiting and 3 new ones make 18.
constexpr std::size_t TRANSMIT_FIFO_BYTES = 16;
// The host port's output queue, as the loaders ask for it; what the host's
// side holds of the board's bytes not yet taken: far more than its port's
// input queue, for a burst of answers that the model sends at once.
constexpr std::size_t HOST_OUTPUT_QUEUE_BYTES = 4096;
constexpr std::size_t HOST_INPUT_QUEUE_BYTES = 64 * 1024;

}  // namespace

BoardModel::BoardModel(BoardConfig config, FlashFileSystem& flash, Time now)
    : config(std::move(config)), flash(flash), origin(now), clock(now) {
  report.boardRate = this->config.rate;
  // The board starts awake without a pulse. cts is set directly, so neither the report nor
  // TakeCtsChanges shows an edge for it.
  if (this->config.ctsActiveAtStart) {
    wake = Wake::Ready;
    loader = std::make_unique<ResidentLoader>(this->config, flash, report, appliedFaults);
    cts = true;
  }
}

void BoardModel::SetHostFormat(const LineFormat& format, Time now) {
  Advance(now);
  if (format == hostFormat) return;
  // Advance has already delivered what was due under the old format. Answers still in waiting need
  // no mark, since MoveOutput compares the formats when they arrive.
  hostFormat = format;
  // The change takes effect at once, in the middle of whatever is on the wire.
  for (InboundByte& byte : inbound) byte.garbled = true;
  for (OutboundByte& byte : onWire) byte.garbled = true;
}

void BoardModel::SetHandshake(bool on, Time now) {
  Advance(now);
  if (on == handshake) return;
  const bool wasHeld = OutputHeld();
  handshake = on;
  if (on) manualRtsRaised = false;
  // StartOf takes this as a lower bound, so a byte held back cannot start at a time before its
  // release.
  if (wasHeld && !OutputHeld()) releasedAt = now;
}

void BoardModel::SetRts(bool active, Time now) {
  Advance(now);
  if (active == rts) return;
  const bool wasHeld = OutputHeld();
  rts = active;
  if (report.budget.Take(ReportBudget::PER_ITEM)) report.rtsEdges.push_back({Ms(now), active});
  // A wake pulse is a rise and a fall of RTS that both happen without handshake. Switching
  // handshake on in between clears the mark, so the later fall wakes nothing.
  if (handshake) {
    manualRtsRaised = false;
  } else if (active) {
    manualRtsRaised = true;
  } else if (manualRtsRaised) {
    manualRtsRaised = false;
    StartWake(now);
  }
  if (wasHeld && !OutputHeld()) releasedAt = now;
}

void BoardModel::SendToBoard(std::uint8_t byte, Time now) {
  Advance(now);
  if (disconnected) return;
  if (!cts) ++report.receivedWhileCtsInactive;
  Time arrivesAt = now;
  // Bytes queue behind each other on the host's wire: with a byte time of 1 ms, two sent at 0 ms
  // arrive at 1 and 2 ms. Without pacing a byte arrives at once, in the Advance below.
  if (config.pacing.enabled) {
    arrivesAt = std::max(now, hostLineFreeAt) + ByteTime(hostFormat.rate);
    hostLineFreeAt = arrivesAt;
  }
  inbound.push_back({byte, now, arrivesAt, hostFormat != BoardFormat(config.rate)});
  Advance(now);
}

bool BoardModel::TakesHostByte(Time now) {
  Advance(now);
  return inbound.size() < HOST_OUTPUT_QUEUE_BYTES;
}

std::optional<std::uint8_t> BoardModel::TakeArrived(Time now) {
  Advance(now);
  if (arrived.empty()) return std::nullopt;
  const std::uint8_t byte = arrived.front();
  arrived.pop_front();
  return byte;
}

std::size_t BoardModel::ArrivedCount(Time now) {
  Advance(now);
  return arrived.size();
}

void BoardModel::DropArrived(Time now) {
  Advance(now);
  arrived.clear();
}

bool BoardModel::Cts(Time now) {
  Advance(now);
  return cts;
}

std::vector<bool> BoardModel::TakeCtsChanges() { return std::exchange(ctsChanges, {}); }

std::optional<Time> BoardModel::NextEvent() const {
  std::optional<Time> next;
  const auto consider = [&](Time at) { next = next ? std::min(*next, at) : at; };
  if (!inbound.empty()) consider(inbound.front().arrivesAt);
  if (ctsDropAt) consider(*ctsDropAt);
  if (ctsRiseAt) consider(*ctsRiseAt);
  if (!waiting.empty() && !OutputHeld()) consider(StartOf(waiting.front()));
  // The loader waits for room in its transmit FIFO, not for a time.
  if (!onWire.empty()) consider(onWire.front().dueAt);
  return next;
}

const ConnectionReport& BoardModel::Finish(Time now) {
  // Time runs on to the arrival of the last host byte, so that bytes still on the wire are in the
  // report.
  Advance(inbound.empty() ? now : std::max(now, inbound.back().arrivesAt));
  report.finalHandshake = handshake;
  report.finalRts = rts;
  report.finalHostRate = hostFormat.rate;
  report.faultsNeverApplied = FaultsNeverApplied(config, appliedFaults);
  return report;
}

void BoardModel::Advance(Time now) {
  now = std::max(now, clock);
  // What reaches the board and its own timers, in time order; they add to
  // the board's output but never depend on it.
  for (;;) {
    std::optional<Time> next;
    const auto consider = [&](const std::optional<Time>& at) {
      if (at && *at <= now && (!next || *at < *next)) next = at;
    };
    consider(ctsDropAt);
    consider(ctsRiseAt);
    if (!inbound.empty()) consider(inbound.front().arrivesAt);
    if (!next) break;
    // The board's output so far makes room for the loader's next answers.
    MoveOutput(*next);
    TakeReceived(*next);
    clock = *next;
    // One event is handled per pass. Events due at the same time take further passes: a CTS drop
    // goes first, then a rise, then a byte.
    if (ctsDropAt == next) {
      ctsDropAt.reset();
      SetCts(false, clock);
    } else if (ctsRiseAt == next) {
      ctsRiseAt.reset();
      // The same timer ends a CTS hold in the middle of a session; the board is Ready then and
      // must keep its loader.
      if (wake == Wake::Waking) {
        wake = Wake::Ready;
        loader = std::make_unique<ResidentLoader>(config, flash, report, appliedFaults);
      }
      SetCts(true, clock);
    } else {
      const InboundByte byte = inbound.front();
      inbound.pop_front();
      Arrive(byte);
      TakeReceived(clock);
    }
  }
  clock = now;
  // Each answer sent makes room for the next byte's.
  for (;;) {
    MoveOutput(now);
    const std::size_t before = received.size();
    TakeReceived(now);
    if (received.size() == before) break;
  }
}

// Starts the waiting bytes that may go out, then delivers those whose time is up. With a byte time
// of 1 ms, three answers ready at 5 ms start at 5, 6 and 7 ms and arrive at 6, 7 and 8 ms. A hold
// stops only new starts; a byte already on the wire still arrives.
void BoardModel::MoveOutput(Time now) {
  const Duration byteTime = config.pacing.enabled ? ByteTime(config.rate) : Duration::zero();
  while (!waiting.empty() && !OutputHeld()) {
    OutboundByte byte = waiting.front();
    const Time start = StartOf(byte);
    if (start > now) break;
    waiting.pop_front();
    byte.dueAt = start + byteTime;
    boardLineFreeAt = byte.dueAt;
    onWire.push_back(byte);
  }
  const bool hostMatches = hostFormat == BoardFormat(config.rate);
  while (!onWire.empty() && onWire.front().dueAt <= now) {
    const OutboundByte& byte = onWire.front();
    if (arrived.size() < HOST_INPUT_QUEUE_BYTES)
      arrived.push_back(byte.garbled || !hostMatches ? GarbleByte(byte.value) : byte.value);
    else
      ++report.overrunAtHost;
    onWire.pop_front();
  }
}

void BoardModel::Arrive(const InboundByte& byte) {
  if (disconnected) return;
  // Reached when the output is stuck, for example held by RTS: waiting fills first, then this
  // FIFO, and the next byte is lost and counted.
  if (received.size() >= RECEIVE_FIFO_BYTES) {
    ++report.overrunFromHost;
    return;
  }
  received.push_back(byte);
}

void BoardModel::TakeReceived(Time now) {
  while (!received.empty() && waiting.size() < TRANSMIT_FIFO_BYTES && !disconnected) {
    const InboundByte byte = received.front();
    received.pop_front();
    Receive(byte, std::max(now, byte.arrivesAt));
  }
}

void BoardModel::Receive(const InboundByte& byte, Time takenAt) {
  const std::uint8_t value = byte.garbled ? GarbleByte(byte.value) : byte.value;
  ++report.bytesFromHost;
  if (config.recordBytes && report.budget.Take(ReportBudget::PER_BYTE))
    report.fromHost.push_back(value);
  if (byte.garbled) ++report.garbledFromHost;
  if (disconnected) return;
  if (wake != Wake::Ready) {
    ++report.ignoredFromHost;
    return;
  }
  Reaction reaction = loader->Receive(value);
  const Duration turnaround = config.pacing.enabled ? config.pacing.turnaround : Duration::zero();
  for (const Answer& answer : reaction.answers) {
    waiting.push_back({answer.value, takenAt + turnaround + answer.delay, {}, false});
    ++report.bytesToHost;
    if (config.recordBytes && report.budget.Take(ReportBudget::PER_BYTE))
      report.toHost.push_back(answer.value);
  }
  if (reaction.ctsHold) {
    SetCts(false, takenAt);
    ctsRiseAt = takenAt + *reaction.ctsHold;
  }
  // Bytes in arrived stay for the host to take; everything still under way is lost, and the timers
  // are cleared so that CTS does not move afterwards on their account.
  if (reaction.disconnect) {
    disconnected = true;
    inbound.clear();
    received.clear();
    waiting.clear();
    onWire.clear();
    ctsDropAt.reset();
    ctsRiseAt.reset();
  }
}

// Drops the loader with its session and the unsent answers; until CTS rises, host bytes count as
// ignored. With the default delays and CTS active, a pulse at 1000 ms gives a drop at 1000 and a
// rise at 1300. The closing Advance carries out a drop without delay at once.
void BoardModel::StartWake(Time now) {
  if (cts && !config.ctsDropDelay) return;  // a board that does not notice the pulse
  ++report.wakePulses;
  loader.reset();
  waiting.clear();
  wake = Wake::Waking;
  ctsDropAt.reset();
  ctsRiseAt.reset();
  if (cts) ctsDropAt = now + *config.ctsDropDelay;
  if (!config.ctsNeverReady) ctsRiseAt = now + config.ctsDelay;
  Advance(now);
}

void BoardModel::SetCts(bool active, Time at) {
  if (cts == active) return;
  cts = active;
  // The budget limits only the report; the host still gets every edge through ctsChanges.
  if (report.budget.Take(ReportBudget::PER_ITEM)) report.ctsEdges.push_back({Ms(at), active});
  ctsChanges.push_back(active);
}

Time BoardModel::StartOf(const OutboundByte& byte) const {
  return std::max({byte.readyAt, boardLineFreeAt, releasedAt});
}

double BoardModel::Ms(Time at) const {
  return std::chrono::duration<double, std::milli>(at - origin).count();
}

}  // namespace sim

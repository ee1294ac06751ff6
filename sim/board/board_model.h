#pragma once
// The simulated board at the far end of a serial line, as a pure state
// machine: the host's line settings, RTS and bytes go in; the board's bytes
// and CTS come out. The caller passes the current time into every call
// (times never go back) and may sleep until NextEvent() in between; the
// model reads no clock, sleeps never and does no I/O.
//
// The line. The board runs 8N1 at its configured rate. A byte sent with
// another format, or still on the wire when the host changes its format,
// arrives garbled (GarbleByte); so do the board's bytes at a host of another
// format. Without pacing every byte arrives the moment it is sent; with
// pacing it costs ByteTime() at its sender's rate, bytes on one direction of
// the wire follow each other, and an answer starts the turnaround after the
// byte that caused it.
//
// Wake-up. The board starts asleep with CTS inactive (or ready with CTS
// active, if so configured). An RTS pulse (raised and dropped again while
// the host's handshake is off) resets it: CTS drops if it was active (after
// the configured drop delay), and goes active after the configured delay,
// when the resident loader starts listening. Bytes before that are ignored.
//
// Flow control. While the host's handshake is on, the board holds its
// output while the host's RTS is inactive (a byte already started
// finishes). With the handshake off RTS holds nothing: the RAM loader
// switches it off and drops RTS before it reads the echo of its start
// block's confirmation, which must still come. The board drops CTS only
// where it is configured to (CtsHold); the host port is the one to hold its
// output then.
//
// The board's UART. Received bytes wait in a receive FIFO of 16 bytes until
// the resident loader takes them; it takes one only while its answers so
// far fit the transmit FIFO of 16 bytes, so that a board whose output is
// held (or slower than what it is sent) stops reading. A byte that arrives
// while the receive FIFO is full is lost and counted (overrunFromHost), as
// the board's UART loses it. The loaders send a byte or a block and then
// read its echoes, and their port holds nothing back while its input queue
// has room: they never fill it. With pacing the host port's output queue
// holds 4096 bytes on their way (TakesHostByte). The host's side holds
// 64 KiB of the board's bytes not yet taken: a byte that arrives while it
// is full (the host takes none, and no flow control holds the board) is
// lost and counted (overrunAtHost).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/board_config.h"
#include "sim/board/connection_report.h"
#include "sim/board/flash_file_system.h"
#include "sim/board/resident_loader.h"
#include "sim/board/serial_line.h"

namespace sim {

class BoardModel final : public Board {
 public:
  // flash must outlive the model. now is the start of the connection.
  BoardModel(BoardConfig config, FlashFileSystem& flash, Time now);

  // The host port's format (rate and framing).
  void SetHostFormat(const LineFormat& format, Time now) override;
  // The host's hardware flow control (RTS/CTS handshake) on or off.
  void SetHandshake(bool on, Time now) override;
  // The level of the host's RTS line.
  void SetRts(bool active, Time now) override;
  // The host puts one byte on the wire.
  void SendToBoard(std::uint8_t byte, Time now) override;
  bool TakesHostByte(Time now) override;

  // The next byte of the board that has completely arrived at the host.
  std::optional<std::uint8_t> TakeArrived(Time now) override;
  // Board bytes that have arrived at the host and not been taken yet.
  std::size_t ArrivedCount(Time now);
  // Forgets every board byte that has arrived and not been taken.
  void DropArrived(Time now) override;

  bool Cts(Time now) override;
  // CTS levels in the order they were taken since the last call (every edge,
  // however short the pulse).
  std::vector<bool> TakeCtsChanges() override;
  // The board has dropped the line (disconnect fault).
  bool Disconnected() const override { return disconnected; }

  // When something happens next on its own (a byte arrives or starts, CTS
  // changes); nothing when only the host can move the board on.
  std::optional<Time> NextEvent() const override;

  // Ends the connection: the host's bytes still on the wire arrive, and the
  // final line state is recorded. Returns the report.
  const ConnectionReport& Finish(Time now) override;
  const ConnectionReport& Report() const { return report; }

 private:
  enum class Wake { Asleep, Waking, Ready };

  struct InboundByte {
    std::uint8_t value;
    Time sentAt;
    Time arrivesAt;
    bool garbled;
  };
  struct OutboundByte {
    std::uint8_t value;
    Time readyAt;  // earliest start
    Time dueAt;    // arrival at the host, once started
    bool garbled;
  };

  void Advance(Time now);
  // The board's output up to that time: started, and arrived at the host.
  void MoveOutput(Time now);
  // A byte reaches the board's receive FIFO, or is lost when it is full.
  void Arrive(const InboundByte& byte);
  // The loader takes what waits in the receive FIFO while it can answer.
  void TakeReceived(Time now);
  void Receive(const InboundByte& byte, Time takenAt);
  void StartWake(Time now);
  void SetCts(bool active, Time at);
  bool OutputHeld() const { return handshake && !rts; }
  Time StartOf(const OutboundByte& byte) const;
  double Ms(Time at) const;

  BoardConfig config;
  FlashFileSystem& flash;
  Time origin;
  Time clock;  // the latest time the model has reached
  ConnectionReport report;
  std::unique_ptr<ResidentLoader> loader;
  AppliedFaults appliedFaults;  // over the connection, whatever loader heard it
  Wake wake = Wake::Asleep;

  LineFormat hostFormat;
  bool handshake = false;
  bool rts = false;
  bool manualRtsRaised = false;  // RTS raised while the handshake was off
  Time releasedAt{};             // output last stopped being held
  bool cts = false;
  std::vector<bool> ctsChanges;
  std::optional<Time> ctsDropAt;
  std::optional<Time> ctsRiseAt;
  bool disconnected = false;

  std::deque<InboundByte> inbound;   // on the wire towards the board
  std::deque<InboundByte> received;  // in the board's receive FIFO
  Time hostLineFreeAt{};
  std::deque<OutboundByte> waiting;  // not yet started
  std::deque<OutboundByte> onWire;   // started, arriving at dueAt
  std::deque<std::uint8_t> arrived;  // at the host
  Time boardLineFreeAt{};
};

}  // namespace sim

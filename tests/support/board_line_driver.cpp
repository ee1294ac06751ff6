/*
 * Answers the port layer's line calls out of a shared BoardModel, with no thread of its own. Calls
 * that depend on time take the steady clock's reading and hand it to the model, which works out
 * what has arrived or changed by then. SetState fixes the format and flow control that later
 * reads, writes and RTS updates go by. The calls that count, take or drop input also bring RTS up
 * to date, since nothing here does so in the background.
 */
#include "tests/support/board_line_driver.h"

#include <algorithm>
#include <thread>

#include "serial/port.h"

namespace sim {

namespace {

Duration Milliseconds(std::uint32_t ms) { return std::chrono::milliseconds(ms); }

LineFormat FormatOf(const serial::LineSettings& settings) {
  // Parity shrinks to a flag, whatever its kind, and every stop bit setting other than One counts
  // as 2.
  return LineFormat{settings.baudRate, settings.byteSize, settings.parity != serial::Parity::None,
                    static_cast<std::uint8_t>(settings.stopBits == serial::StopBits::One ? 1 : 2)};
}

}  // namespace

BoardLineDriver::BoardLineDriver(std::shared_ptr<BoardModel> board) : board(std::move(board)) {}

bool BoardLineDriver::LineLost() {
  if (!board->Disconnected()) return false;
  lastError = DRIVER_LINE_LOST;
  return true;
}

bool BoardLineDriver::Open(const std::string&) { return !LineLost(); }

bool BoardLineDriver::SetQueueSizes(std::size_t input, std::size_t) {
  inputQueueSize = std::max<std::size_t>(input, 1);
  return !LineLost();
}

bool BoardLineDriver::Purge() {
  if (LineLost()) return false;
  const Time now = SteadyNow();
  board->DropArrived(now);
  UpdateHandshakeRts(now);
  return true;
}

bool BoardLineDriver::SetTimeouts(const serial::LineTimeouts& wanted) {
  timeouts = wanted;
  return !LineLost();
}

bool BoardLineDriver::GetState(serial::LineSettings& settings) {
  if (LineLost()) return false;
  settings = state;
  return true;
}

bool BoardLineDriver::SetState(const serial::LineSettings& settings) {
  if (LineLost()) return false;
  const Time now = SteadyNow();
  // Stored before the rest, because Handshake() and UpdateHandshakeRts decide from state.
  state = settings;
  board->SetHostFormat(FormatOf(state), now);
  board->SetHandshake(Handshake() && state.ctsOutputFlow, now);
  if (Handshake()) {
    UpdateHandshakeRts(now);
  } else {
    board->SetRts(state.rts == serial::RtsMode::Enabled, now);
  }
  return true;
}

bool BoardLineDriver::SetRts(bool active) {
  if (LineLost()) return false;
  // While the port owns RTS a manual change has no effect on the line.
  if (Handshake()) return true;
  board->SetRts(active, SteadyNow());
  return true;
}

bool BoardLineDriver::GetModemStatus(std::uint32_t& status) {
  if (LineLost()) return false;
  status = board->Cts(SteadyNow()) ? serial::MODEM_STATUS_CTS : 0;
  return true;
}

bool BoardLineDriver::InputCount(std::size_t& count) {
  if (LineLost()) return false;
  const Time now = SteadyNow();
  count = board->ArrivedCount(now);
  UpdateHandshakeRts(now);
  return true;
}

bool BoardLineDriver::ReadByte(int& byte) {
  // Fixed once, so that board events waking the loop do not stretch the wait. With a time-out of 0
  // a byte already there is still taken; otherwise the call ends without sleeping.
  const Time deadline = SteadyNow() + Milliseconds(timeouts.readConstantMs);
  for (;;) {
    if (LineLost()) return false;
    const Time now = SteadyNow();
    if (const std::optional<std::uint8_t> arrived = board->TakeArrived(now)) {
      byte = *arrived;
      UpdateHandshakeRts(now);
      return true;
    }
    if (now >= deadline) {
      // Running out of time is a success without a byte; false is kept for a lost line.
      byte = serial::NO_BYTE;
      return true;
    }
    WaitUntil(deadline);
  }
}

bool BoardLineDriver::WriteByte(std::uint8_t byte) {
  const Time deadline = SteadyNow() + Milliseconds(timeouts.writeConstantMs);
  for (;;) {
    if (LineLost()) return false;
    const Time now = SteadyNow();
    if (!state.ctsOutputFlow || board->Cts(now)) {
      board->SendToBoard(byte, now);
      return true;
    }
    if (now >= deadline) return true;  // the time-out ends the write unsent
    WaitUntil(deadline);
  }
}

void BoardLineDriver::UpdateHandshakeRts(Time now) {
  if (!Handshake()) return;
  // Like a UART's automatic RTS: off when the queue is three quarters full,
  // on again once it has drained to a quarter.
  const std::size_t count = board->ArrivedCount(now);
  // With the default size of 4096, RTS goes off from 3072 bytes and on again from 1024 down. At
  // 2000 it keeps its level, so it does not flip with each byte.
  if (count >= inputQueueSize * 3 / 4) {
    board->SetRts(false, now);
  } else if (count <= inputQueueSize / 4) {
    board->SetRts(true, now);
  }
}

void BoardLineDriver::WaitUntil(Time deadline) {
  const std::optional<Time> next = board->NextEvent();
  // Waking before the deadline is expected: the callers loop and look at the board again.
  const Time until = next ? std::min(*next, deadline) : deadline;
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(until));
}

}  // namespace sim

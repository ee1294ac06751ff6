#pragma once
// The events whose arguments are named fields (queues, timeouts, state,
// state?, cts?, timed-out), written and read by what they mean: the keys and the form
// of their values (doc/wire-transcript.md) are spelled here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transcript/transcript_event.h"

namespace transcript {

// queues: the sizes of the input and output queues asked for, in bytes.
struct QueueSizes {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool operator==(const QueueSizes&) const = default;
};

// timeouts: the read and write time-outs, in ms.
struct LineTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readMultiplier = 0;
  std::uint32_t readConstant = 0;
  std::uint32_t writeMultiplier = 0;
  std::uint32_t writeConstant = 0;
  bool operator==(const LineTimeouts&) const = default;
};

// state and state?: the line's settings. A setting the writer does not
// know is left out (the board's side writes only what it learns from the
// host). The words are those of the format: parity none, odd, even, mark,
// space; stop 1, 1.5, 2; dtr off, on, handshake; rts off, on, handshake,
// toggle; a value the writer has no word for is written as its number.
struct LineState {
  std::optional<std::uint32_t> rate;  // bits per second
  std::optional<std::uint32_t> bits;  // data bits
  std::optional<std::string> parity;
  std::optional<std::string> stop;
  std::optional<bool> ctsFlow;
  std::optional<bool> dsrFlow;
  std::optional<std::string> dtr;
  std::optional<bool> dsrSensitivity;
  std::optional<bool> outX;
  std::optional<bool> inX;
  std::optional<std::string> rts;
  bool operator==(const LineState&) const = default;
};

// cts?: a look at the modem status, CTS active or not and the whole word.
struct ModemLook {
  bool cts = false;
  std::uint32_t status = 0;
  bool operator==(const ModemLook&) const = default;
};

// timed-out: a --timeout of seconds ran out while the loader waited for
// waitedFor, in the words of its console line ("CTS From The Board").
struct WaitTimeOut {
  double seconds = 0;
  std::string waitedFor;
  bool operator==(const WaitTimeOut&) const = default;
};

Event QueuesEvent(std::int64_t micros, const QueueSizes& sizes);
Event TimeoutsEvent(std::int64_t micros, const LineTimeouts& timeouts);
// kind: State (the settings set) or StateQuery (as the port reported them).
Event StateEvent(std::int64_t micros, EventKind kind, const LineState& state);
Event ModemLookEvent(std::int64_t micros, const ModemLook& look);
Event TimeOutEvent(std::int64_t micros, const WaitTimeOut& timeOut);

// What an event of the kind holds; nothing when a field it needs is
// missing or is no number (ParseTranscript refuses such a line). A flag
// is on when it is 1.
std::optional<QueueSizes> ReadQueueSizes(const Event& event);
std::optional<LineTimeouts> ReadTimeouts(const Event& event);
std::optional<LineState> ReadLineState(const Event& event);
std::optional<ModemLook> ReadModemLook(const Event& event);
std::optional<WaitTimeOut> ReadTimeOut(const Event& event);

// How a field's value must read for its line to be an event: a decimal
// number of 32 bits (the numbers of the line's settings, as wide as the
// port keeps them), cts?'s status word (0x and hex digits, 32 bits),
// timed-out's seconds (digits, a point and more digits if it has a
// fraction), or any word.
enum class FieldForm { Word, Number32, StatusWord, Seconds };
// A value of the form Seconds as the number it spells; nothing for any
// other text.
std::optional<double> SecondsOf(std::string_view value);
FieldForm FormOfField(EventKind kind, std::string_view key);

}  // namespace transcript

#pragma once
// The events of a wire transcript (doc/wire-transcript.md): what crossed one
// serial line during one run, as the host or the board saw it. Shared by the
// loaders' recorder, the simulator (which writes and replays transcripts)
// and c6xcheck (which explains them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace transcript {

inline constexpr int FORMAT_VERSION = 1;

// The most bytes the writers put in one tx or rx event: the longest write a
// loader makes is one data block, under 64 KiB; longer runs of bytes (a
// capture's back-to-back frames, a simulator's burst) go on in the next
// event.
inline constexpr std::size_t MAX_EVENT_BYTES = std::size_t{1} << 16;

// Which end of the line wrote the transcript: on the host's side Tx is what
// the PC sent, on the board's side what the board sent. A capture is the
// line as a logic analyzer saw it, read from the host's point of view: Tx
// is the host's TX line, Rx the board's.
enum class Side { Host, Board, Capture };

// A capture's channels: the analyzer's names of the lines it recorded
// (empty for a line not captured, and for the other sides).
struct CaptureChannels {
  std::string hostTx;
  std::string boardTx;
  std::string rts;
  std::string cts;

  bool operator==(const CaptureChannels&) const = default;
};

struct Header {
  Side side = Side::Host;
  std::string program;
  std::string version;
  std::string device;
  std::string started;         // UTC, e.g. 2026-12-22T10:31:00.123456Z
  CaptureChannels channels{};  // a capture's only

  bool operator==(const Header&) const = default;
};

enum class EventKind {
  Open,             // text: the device
  Queues,           // fields: input, output
  Timeouts,         // fields: read-interval ... write-constant (ms)
  StateQuery,       // fields: the line settings as reported
  State,            // fields: the line settings set
  Rts,              // number: 1 raised, 0 dropped
  Purge,            //
  ModemQuery,       // number: CTS 1 or 0; fields: status
  Refresh,          //
  CtsReportsQuery,  // number: the reports so far
  CountQuery,       // number: bytes waiting
  Tx,               // bytes: sent in one write
  Rx,               // bytes: one byte received
  RxTimeout,        //
  Overrun,          // number: received bytes dropped, the input queue full
  Cts,              // number: 1 or 0, as the board drives it
  Fail,             // text: the call; number: the error code
  Reason,           // text
  Warning,          // text
  Console,          // text
  Hangup,           //
  Exit,             // number: the exit code
  Close,            //
  FramingError,     // text: the line (host or board); bytes: the byte as read, if one was
  Break,            // text: the line (host or board) held low longer than a frame
  TimedOut,         // fields: seconds, waited-for (a --timeout ran out)
  Key,              // a key ended the run
  Interrupt,        // a signal ended the run (Ctrl-C, SIGTERM, ...)
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Event {
  std::int64_t micros = 0;  // since the line was opened
  EventKind kind = EventKind::Close;
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::int64_t number = 0;
  Fields fields;
  // A folded event (doc/wire-transcript.md) stands for this many identical
  // ones, the first at micros and the last at lastMicros; any other for one.
  std::int64_t times = 1;
  std::int64_t lastMicros = 0;  // when times > 1

  // When the last of the events it stands for happened.
  std::int64_t EndMicros() const { return times > 1 ? lastMicros : micros; }

  // The value of a field, if the event has it.
  std::optional<std::string_view> Field(std::string_view key) const;
  // The value of a field that is a whole number (decimal, nothing after it).
  std::optional<std::int64_t> NumberField(std::string_view key) const;

  bool operator==(const Event&) const = default;
};

// True for the looks that a long wait repeats (cts?, count?,
// cts-reports?): their repeats fold into one event.
bool IsLook(EventKind kind);

// The words that name the line of a framing-error or break event.
inline constexpr char LINE_NAME_HOST[] = "host";
inline constexpr char LINE_NAME_BOARD[] = "board";

// The word that names the side in a header: "host", "board" or "capture".
std::string_view SideName(Side side);

// When the last of the events ended (0 for none): a folded look ends at its
// last, which may come after the events written behind it.
std::int64_t EndMicrosOf(const std::vector<Event>& events);

// The word that names the kind in a transcript ("tx", "cts?", ...).
std::string_view KindName(EventKind kind);
std::optional<EventKind> KindNamed(std::string_view name);

// The wall-clock time now, in UTC to the microsecond, as a header's started.
std::string UtcTimestampNow();
// A time as a header's started.
std::string UtcTimestampOf(std::chrono::system_clock::time_point time);

// Shorthands for the events the writers write most.
Event BytesEvent(std::int64_t micros, EventKind kind, std::vector<std::uint8_t> bytes);
Event NumberEvent(std::int64_t micros, EventKind kind, std::int64_t number);
Event TextEvent(std::int64_t micros, EventKind kind, std::string text);
Event FieldsEvent(std::int64_t micros, EventKind kind, Fields fields);
Event PlainEvent(std::int64_t micros, EventKind kind);
// A framing error (with the byte as read, if one was) or a break on the line
// named (LINE_NAME_HOST or LINE_NAME_BOARD).
Event LineConditionEvent(std::int64_t micros, EventKind kind, std::string line,
                         std::vector<std::uint8_t> bytes);
// A failure of the call whose event kind is call (Tx for a write, ...).
Event FailEvent(std::int64_t micros, EventKind call, int errorCode);

}  // namespace transcript

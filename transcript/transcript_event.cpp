/*
 * Builds events, looks up their fields and translates kinds and sides to the words of the
 * transcript. KIND_WORDS is the one table for both directions: KindName indexes it by the enum's
 * value, KindNamed searches it by word. The event makers build on PlainEvent and fill in only the
 * members their kind uses, leaving the rest at their defaults, so a new event stands for a single
 * one.
 */
#include "transcript/transcript_event.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/number_text.h"

namespace transcript {

namespace {

struct KindWord {
  EventKind kind;
  std::string_view word;
};

// A new kind needs its row at the same place here as in EventKind; the static_assert below stops
// the build when a row is out of step.
constexpr std::array KIND_WORDS{
    KindWord{EventKind::Open, "open"},
    KindWord{EventKind::Queues, "queues"},
    KindWord{EventKind::Timeouts, "timeouts"},
    KindWord{EventKind::StateQuery, "state?"},
    KindWord{EventKind::State, "state"},
    KindWord{EventKind::Rts, "rts"},
    KindWord{EventKind::Purge, "purge"},
    KindWord{EventKind::ModemQuery, "cts?"},
    KindWord{EventKind::Refresh, "refresh"},
    KindWord{EventKind::CtsReportsQuery, "cts-reports?"},
    KindWord{EventKind::CountQuery, "count?"},
    KindWord{EventKind::Tx, "tx"},
    KindWord{EventKind::Rx, "rx"},
    KindWord{EventKind::RxTimeout, "rx-timeout"},
    KindWord{EventKind::Overrun, "overrun"},
    KindWord{EventKind::Cts, "cts"},
    KindWord{EventKind::Fail, "fail"},
    KindWord{EventKind::Reason, "reason"},
    KindWord{EventKind::Warning, "warning"},
    KindWord{EventKind::Console, "console"},
    KindWord{EventKind::Hangup, "hangup"},
    KindWord{EventKind::Exit, "exit"},
    KindWord{EventKind::Close, "close"},
    KindWord{EventKind::FramingError, "framing-error"},
    KindWord{EventKind::Break, "break"},
    KindWord{EventKind::TimedOut, "timed-out"},
    KindWord{EventKind::Key, "key"},
    KindWord{EventKind::Interrupt, "interrupt"},
};

// The table in the kinds' order, which KindName relies on.
constexpr bool InKindOrder() {
  for (std::size_t index = 0; index < KIND_WORDS.size(); ++index) {
    if (static_cast<std::size_t>(KIND_WORDS[index].kind) != index) return false;
  }
  return true;
}
static_assert(InKindOrder());

}  // namespace

std::optional<std::string_view> Event::Field(std::string_view key) const {
  // The first field of that name wins if a key occurs twice. The loop binds by reference because
  // the returned view points into the stored string: it holds only while the event lives and its
  // fields stay unchanged.
  for (const auto& [name, value] : fields) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> Event::NumberField(std::string_view key) const {
  const std::optional<std::string_view> text = Field(key);
  if (!text) return std::nullopt;
  return platform::DecimalNumber(*text);
}

bool IsLook(EventKind kind) {
  return kind == EventKind::ModemQuery || kind == EventKind::CountQuery ||
         kind == EventKind::CtsReportsQuery;
}

std::string_view SideName(Side side) {
  switch (side) {
    case Side::Host: return "host";
    case Side::Board: return "board";
    case Side::Capture: return "capture";
  }
  // Reached only by a value outside the enum.
  return "?";
}

std::string_view KindName(EventKind kind) {
  // The table lists the kinds in their order (InKindOrder): a writer names
  // one per event.
  const auto index = static_cast<std::size_t>(kind);
  // The bounds test covers a value without a row. No row has the word ?, so KindNamed gives
  // nothing for it.
  return index < KIND_WORDS.size() ? KIND_WORDS[index].word : "?";
}

std::int64_t EndMicrosOf(const std::vector<Event>& events) {
  std::int64_t end = 0;
  // The last event need not end last: a look folded from 100 to 900 with an rx at 500 behind it
  // ends at 900.
  for (const Event& event : events) end = std::max(end, event.EndMicros());
  return end;
}

std::optional<EventKind> KindNamed(std::string_view name) {
  for (const KindWord& entry : KIND_WORDS) {
    // Whole words are compared, which keeps state and state? apart.
    if (entry.word == name) return entry.kind;
  }
  return std::nullopt;
}

std::string UtcTimestampNow() { return UtcTimestampOf(std::chrono::system_clock::now()); }

std::string UtcTimestampOf(std::chrono::system_clock::time_point now) {
  // floor rounds towards the past even before 1970, where a plain cast would round towards zero,
  // so the rest of the day is never negative.
  const auto days = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::microseconds>(now - days)};
  char text[40];
  // The zero padding gives each part a fixed width: 42 microseconds read .000042, not .42. A year
  // of four digits makes 27 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                static_cast<long long>(time.subseconds().count()));
  return text;
}

Event PlainEvent(std::int64_t micros, EventKind kind) {
  Event event;
  event.micros = micros;
  event.kind = kind;
  return event;
}

Event BytesEvent(std::int64_t micros, EventKind kind, std::vector<std::uint8_t> bytes) {
  Event event = PlainEvent(micros, kind);
  event.bytes = std::move(bytes);
  return event;
}

Event NumberEvent(std::int64_t micros, EventKind kind, std::int64_t number) {
  Event event = PlainEvent(micros, kind);
  event.number = number;
  return event;
}

Event TextEvent(std::int64_t micros, EventKind kind, std::string text) {
  Event event = PlainEvent(micros, kind);
  event.text = std::move(text);
  return event;
}

Event FieldsEvent(std::int64_t micros, EventKind kind, Fields fields) {
  Event event = PlainEvent(micros, kind);
  event.fields = std::move(fields);
  return event;
}

Event LineConditionEvent(std::int64_t micros, EventKind kind, std::string line,
                         std::vector<std::uint8_t> bytes) {
  // The line's name goes into text; bytes stays empty for a break or when no byte was read.
  Event event = TextEvent(micros, kind, std::move(line));
  event.bytes = std::move(bytes);
  return event;
}

Event FailEvent(std::int64_t micros, EventKind call, int errorCode) {
  // The failed call is kept as its word, not as a number; FailedCall turns it back into a kind
  // with KindNamed. The event's own kind is Fail, whichever call it was.
  Event event = TextEvent(micros, EventKind::Fail, std::string(KindName(call)));
  event.number = errorCode;
  return event;
}

}  // namespace transcript

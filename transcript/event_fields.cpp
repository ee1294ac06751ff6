/*
 * Turns the structs for queues, time-outs, line settings, modem looks and run-out waits into
 * events with named text fields, and such events back into the structs. The writing functions
 * collect key and value pairs and hand them to FieldsEvent; the reading ones look up the same
 * keys, mostly through Unsigned, Word and Flag, which give nothing for a missing field.
 * FormOfField and SecondsOf let a caller judge a single value without building a struct. No state
 * is kept between calls.
 */
#include "transcript/event_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace transcript {

namespace {

// The same constants serve the writers, the readers and FormOfField, so a key changed here changes
// in all of them at once; a transcript written with the old word would then lack that field for
// its reader.
constexpr std::string_view RATE = "rate";
constexpr std::string_view BITS = "bits";
constexpr std::string_view PARITY = "parity";
constexpr std::string_view STOP = "stop";
constexpr std::string_view CTS_FLOW = "cts-flow";
constexpr std::string_view DSR_FLOW = "dsr-flow";
constexpr std::string_view DTR = "dtr";
constexpr std::string_view DSR_SENSITIVITY = "dsr-sensitivity";
constexpr std::string_view OUT_X = "out-x";
constexpr std::string_view IN_X = "in-x";
constexpr std::string_view RTS = "rts";
constexpr std::string_view STATUS = "status";
constexpr std::string_view INPUT = "input";
constexpr std::string_view OUTPUT = "output";
constexpr std::string_view READ_INTERVAL = "read-interval";
constexpr std::string_view READ_MULTIPLIER = "read-multiplier";
constexpr std::string_view READ_CONSTANT = "read-constant";
constexpr std::string_view WRITE_MULTIPLIER = "write-multiplier";
constexpr std::string_view WRITE_CONSTANT = "write-constant";
constexpr std::string_view SECONDS = "seconds";
constexpr std::string_view WAITED_FOR = "waited-for";

void Add(Fields& fields, std::string_view key, std::string value) {
  fields.emplace_back(std::string(key), std::move(value));
}

// An empty optional adds no field at all, which keeps an unknown setting apart from one that is
// off: false is written as 0. The if constexpr drops the branches for other types, as
// std::to_string would not compile for a string.
template <typename Value>
void AddIf(Fields& fields, std::string_view key, const std::optional<Value>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<Value, bool>)
    Add(fields, key, *value ? "1" : "0");
  else if constexpr (std::is_same_v<Value, std::string>)
    Add(fields, key, *value);
  else
    Add(fields, key, std::to_string(*value));
}

// A field that is a whole number from 0 that fits in Number.
template <typename Number>
std::optional<Number> Unsigned(const Event& event, std::string_view key) {
  const std::optional<std::int64_t> value = event.NumberField(key);
  // The sign is tested before the cast: -1 as an unsigned 64-bit number would be the largest there
  // is and would pass for a uint64_t. For a uint32_t, 4294967295 is kept and 4294967296 gives
  // nothing.
  if (!value || *value < 0 ||
      static_cast<std::uint64_t>(*value) > std::numeric_limits<Number>::max())
    return std::nullopt;
  return static_cast<Number>(*value);
}

std::optional<std::string> Word(const Event& event, std::string_view key) {
  const std::optional<std::string_view> value = event.Field(key);
  if (!value) return std::nullopt;
  // A copy, because Field hands out a view into the event's own strings and the result may outlive
  // the event.
  return std::string(*value);
}

std::optional<bool> Flag(const Event& event, std::string_view key) {
  const std::optional<std::string_view> value = event.Field(key);
  if (!value) return std::nullopt;
  // Any text but 1 reads as off; only a missing field gives nothing.
  return *value == "1";
}

}  // namespace

Event QueuesEvent(std::int64_t micros, const QueueSizes& sizes) {
  Fields fields;
  Add(fields, INPUT, std::to_string(sizes.input));
  Add(fields, OUTPUT, std::to_string(sizes.output));
  return FieldsEvent(micros, EventKind::Queues, std::move(fields));
}

Event TimeoutsEvent(std::int64_t micros, const LineTimeouts& timeouts) {
  Fields fields;
  Add(fields, READ_INTERVAL, std::to_string(timeouts.readInterval));
  Add(fields, READ_MULTIPLIER, std::to_string(timeouts.readMultiplier));
  Add(fields, READ_CONSTANT, std::to_string(timeouts.readConstant));
  Add(fields, WRITE_MULTIPLIER, std::to_string(timeouts.writeMultiplier));
  Add(fields, WRITE_CONSTANT, std::to_string(timeouts.writeConstant));
  return FieldsEvent(micros, EventKind::Timeouts, std::move(fields));
}

Event StateEvent(std::int64_t micros, EventKind kind, const LineState& state) {
  Fields fields;
  AddIf(fields, RATE, state.rate);
  AddIf(fields, BITS, state.bits);
  AddIf(fields, PARITY, state.parity);
  AddIf(fields, STOP, state.stop);
  AddIf(fields, CTS_FLOW, state.ctsFlow);
  AddIf(fields, DSR_FLOW, state.dsrFlow);
  AddIf(fields, DTR, state.dtr);
  AddIf(fields, DSR_SENSITIVITY, state.dsrSensitivity);
  AddIf(fields, OUT_X, state.outX);
  AddIf(fields, IN_X, state.inX);
  AddIf(fields, RTS, state.rts);
  return FieldsEvent(micros, kind, std::move(fields));
}

Event ModemLookEvent(std::int64_t micros, const ModemLook& look) {
  char word[16];
  // At least four digits, more when the status needs them: 0x30 becomes 0x0030, and the widest
  // word, 0xFFFFFFFF, takes 10 characters and a closing zero of the 16.
  std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(look.status));
  Fields fields;
  Add(fields, STATUS, word);
  Event event = FieldsEvent(micros, EventKind::ModemQuery, std::move(fields));
  // CTS has no field of its own: ReadModemLook takes it back from number, where any value but 0
  // means active.
  event.number = look.cts ? 1 : 0;
  return event;
}

Event TimeOutEvent(std::int64_t micros, const WaitTimeOut& timeOut) {
  // The shortest text that reads back as the same number.
  char digits[512];
  // Fixed notation keeps out the exponent, which SecondsOf refuses: 0.00001 is written like that
  // and not as 1e-05. The buffer is long because the largest double has 309 digits before its
  // point.
  const std::to_chars_result written =
      std::to_chars(digits, digits + sizeof digits, timeOut.seconds, std::chars_format::fixed);
  Fields fields;
  // to_chars writes no closing zero, so the text has to end at written.ptr.
  Add(fields, SECONDS, written.ec == std::errc{} ? std::string(digits, written.ptr) : "0");
  Add(fields, WAITED_FOR, timeOut.waitedFor);
  return FieldsEvent(micros, EventKind::TimedOut, std::move(fields));
}

std::optional<QueueSizes> ReadQueueSizes(const Event& event) {
  const auto input = Unsigned<std::uint64_t>(event, INPUT);
  const auto output = Unsigned<std::uint64_t>(event, OUTPUT);
  // This tests whether the values are there, not what they are: a size of 0 is a valid answer.
  if (!input || !output) return std::nullopt;
  return QueueSizes{*input, *output};
}

std::optional<LineTimeouts> ReadTimeouts(const Event& event) {
  const auto readInterval = Unsigned<std::uint32_t>(event, READ_INTERVAL);
  const auto readMultiplier = Unsigned<std::uint32_t>(event, READ_MULTIPLIER);
  const auto readConstant = Unsigned<std::uint32_t>(event, READ_CONSTANT);
  const auto writeMultiplier = Unsigned<std::uint32_t>(event, WRITE_MULTIPLIER);
  const auto writeConstant = Unsigned<std::uint32_t>(event, WRITE_CONSTANT);
  if (!readInterval || !readMultiplier || !readConstant || !writeMultiplier || !writeConstant)
    return std::nullopt;
  // The values go in by position and share one type, so a swap would compile unnoticed: keep them
  // in the order in which LineTimeouts declares its members.
  return LineTimeouts{*readInterval, *readMultiplier, *readConstant, *writeMultiplier,
                      *writeConstant};
}

std::optional<LineState> ReadLineState(const Event& event) {
  LineState state;
  state.rate = Unsigned<std::uint32_t>(event, RATE);
  state.bits = Unsigned<std::uint32_t>(event, BITS);
  // Unsigned gives nothing both for a missing field and for a bad number, so the field is looked
  // up again to tell them apart: no rate leaves the setting unknown, while a rate of -1 refuses
  // the whole event.
  if ((event.Field(RATE) && !state.rate) || (event.Field(BITS) && !state.bits)) return std::nullopt;
  state.parity = Word(event, PARITY);
  state.stop = Word(event, STOP);
  state.ctsFlow = Flag(event, CTS_FLOW);
  state.dsrFlow = Flag(event, DSR_FLOW);
  state.dtr = Word(event, DTR);
  state.dsrSensitivity = Flag(event, DSR_SENSITIVITY);
  state.outX = Flag(event, OUT_X);
  state.inX = Flag(event, IN_X);
  state.rts = Word(event, RTS);
  return state;
}

FieldForm FormOfField(EventKind kind, std::string_view key) {
  static constexpr std::array NUMBERS_32{INPUT,           OUTPUT,        READ_INTERVAL,
                                         READ_MULTIPLIER, READ_CONSTANT, WRITE_MULTIPLIER,
                                         WRITE_CONSTANT,  RATE,          BITS};
  // These keys are numbers in an event of any kind, so the kind is not looked at yet; status and
  // seconds have their special form only in their own kind and are plain words elsewhere.
  if (std::find(NUMBERS_32.begin(), NUMBERS_32.end(), key) != NUMBERS_32.end())
    return FieldForm::Number32;
  if (kind == EventKind::ModemQuery && key == STATUS) return FieldForm::StatusWord;
  if (kind == EventKind::TimedOut && key == SECONDS) return FieldForm::Seconds;
  return FieldForm::Word;
}

std::optional<double> SecondsOf(std::string_view value) {
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  // Without a point, whole is the entire text and a 0 stands in for the fraction, so one test
  // serves both shapes: 90 and 1.5 pass, while 5., .5 and 1.2.3 fail because a part is empty or
  // holds a point.
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : value.substr(point + 1);
  const auto digitsOnly = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digitsOnly(whole) || !digitsOnly(fraction)) return std::nullopt;
  double seconds = 0;
  // The digit test has already kept out a minus, inf and nan, which from_chars would accept. What
  // can still fail here is a number beyond the range of a double.
  const std::from_chars_result read =
      std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
  if (read.ptr != value.data() + value.size() || read.ec != std::errc{}) return std::nullopt;
  return seconds;
}

std::optional<ModemLook> ReadModemLook(const Event& event) {
  const std::optional<std::string_view> word = event.Field(STATUS);
  if (!word || !word->starts_with("0x")) return std::nullopt;
  std::uint32_t status = 0;
  const char* end = word->data() + word->size();
  // from_chars knows no 0x prefix, so it starts behind the two characters that starts_with has
  // found. It stops at the first character that is no hex digit, hence the comparison with end:
  // 0x30g is refused, and so is 0x123456789, which overflows 32 bits.
  const std::from_chars_result read = std::from_chars(word->data() + 2, end, status, 16);
  if (word->size() == 2 || read.ptr != end || read.ec != std::errc{}) return std::nullopt;
  return ModemLook{event.number != 0, status};
}

std::optional<WaitTimeOut> ReadTimeOut(const Event& event) {
  const std::optional<std::string_view> seconds = event.Field(SECONDS);
  const std::optional<std::string_view> waitedFor = event.Field(WAITED_FOR);
  if (!seconds || !waitedFor) return std::nullopt;
  const std::optional<double> number = SecondsOf(*seconds);
  if (!number) return std::nullopt;
  return WaitTimeOut{*number, std::string(*waitedFor)};
}

}  // namespace transcript

/*
 * Turns wire transcript headers and events into lines of text and reads such lines back. Writing
 * goes through AppendEvent, where ShapeOf picks the arguments of a kind; byte lines are written
 * through raw pointers into room that BytesLineLimit measured beforehand. Reading goes through
 * ReadEventInto, which first tries UsualLine on the characters themselves and falls back to
 * ReadEvent, which splits the line with Tokenize and words the errors. Both directions rest on the
 * same shapes, escapes and fold suffix, so a change on one side needs its counterpart on the
 * other. ParseTranscript loops over a TranscriptReader, which calls back into ReadHeader and
 * ReadEventInto.
 */
#include "transcript/transcript_text.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "platform/number_text.h"
#include "transcript/event_fields.h"
#include "transcript/transcript_reader.h"

namespace transcript {

namespace {

// The first word of a header: FormatHeader writes it and ReadHeader demands it. ReadHeader's error
// message spells it out a second time, so the two change together.
constexpr std::string_view MAGIC = "c6x-transcript";

// Space, quote and backslash are left out because Tokenize or the escapes give them a meaning.
// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
// '~').
bool IsPlainWordChar(char c) { return c > ' ' && c <= '~' && c != '"' && c != '\\'; }

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Each byte as a tx or rx line writes it: a space, then two hex digits.
constexpr std::size_t SPACED_BYTE_CHARS = 3;
// Built at compile time, so that writing a byte is one three-character copy: 0x4F is stored as a
// space, '4', 'F'.
constexpr auto SPACED_BYTES = [] {
  std::array<std::array<char, SPACED_BYTE_CHARS>, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte)
    table[byte] = {' ', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0x0F]};
  return table;
}();

// The most characters a std::int64_t takes in decimal, its sign included.
constexpr std::size_t DECIMAL_CHARS = 20;

// Needs DECIMAL_CHARS free characters at out and returns the end of what it wrote, with no
// terminator. The error code of to_chars goes unread because the longest value,
// -9223372036854775808, is exactly 20 characters.
char* WriteDecimal(char* out, std::int64_t number) {
  return std::to_chars(out, out + DECIMAL_CHARS, number).ptr;
}

// The caller provides the room; like the other Write functions here it returns where the next
// piece goes, so calls can be nested.
char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Each byte brings its own leading space, so an empty span writes nothing and leaves no stray
// separator.
char* WriteBytes(char* out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    std::memcpy(out, SPACED_BYTES[byte].data(), SPACED_BYTE_CHARS);
    out += SPACED_BYTE_CHARS;
  }
  return out;
}

// A folded event's count and last time, after its arguments.
constexpr std::string_view FOLD_TIMES = " times=";
constexpr std::string_view FOLD_LAST = " last=";
// An upper bound: 7 characters of " times=", 6 of " last=" and two numbers of up to 20 make 53.
constexpr std::size_t FOLD_CHARS = FOLD_TIMES.size() + FOLD_LAST.size() + 2 * DECIMAL_CHARS;

// Nothing for an event that stands for one.
char* WriteFold(char* out, const Event& event) {
  if (event.times <= 1) return out;
  out = WriteDecimal(WriteText(out, FOLD_TIMES), event.times);
  return WriteDecimal(WriteText(out, FOLD_LAST), event.lastMicros);
}

// What a writer given at most limit characters writes, appended to line.
template <typename Writer>
void AppendWritten(std::string& line, std::size_t limit, Writer write) {
  // The string is grown to the limit, written through a raw pointer, then cut back to the end the
  // writer returned. The limit must be a true upper bound, since nothing stops a writer that runs
  // past it. data() is taken after the growth because resize may move the storage.
  const std::size_t start = line.size();
  line.resize(start + limit);
  line.resize(static_cast<std::size_t>(write(line.data() + start) - line.data()));
}

void AppendDecimal(std::string& line, std::int64_t number) {
  AppendWritten(line, DECIMAL_CHARS, [&](char* out) { return WriteDecimal(out, number); });
}

void AppendBytes(std::string& line, std::span<const std::uint8_t> bytes) {
  // Here the room is exact, three characters a byte, so the second resize cuts nothing off.
  AppendWritten(line, SPACED_BYTE_CHARS * bytes.size(),
                [&](char* out) { return WriteBytes(out, bytes); });
}

// The text in double quotes with C escapes, appended a run of plain
// characters at a time.
void AppendQuoted(std::string& line, std::string_view text) {
  line += '"';
  // Start of the plain characters not yet appended. For a, line break, b: at index 1 the run "a"
  // is appended and plainFrom becomes 2, then the escape follows, and the append after the loop
  // adds "b".
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Unsigned, so that the range test and the shift below work on 0 to 255 where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x20 && byte <= 0x7E && c != '\\' && c != '"';
    if (plain) continue;
    line.append(text.data() + plainFrom, at - plainFrom);
    plainFrom = at + 1;
    line += '\\';
    switch (c) {
      case '\\': line += '\\'; break;
      case '"': line += '"'; break;
      case '\n': line += 'n'; break;
      case '\r': line += 'r'; break;
      case '\t': line += 't'; break;
      default:
        // Always two digits, as AppendEscaped reads exactly two: byte 0x07 followed by the
        // character 1 becomes \x071 and reads back as those two.
        line += 'x';
        line += HEX_DIGITS[byte >> 4];
        line += HEX_DIGITS[byte & 0x0F];
    }
  }
  line.append(text.data() + plainFrom, text.size() - plainFrom);
  line += '"';
}

// A value that reads back as one word is written bare, any other quoted.
void AppendValue(std::string& line, std::string_view value) {
  // An empty value is quoted too, giving key="", and so is one that holds an '='.
  bool plain = !value.empty();
  for (char c : value) plain = plain && IsPlainWordChar(c) && c != '=';
  if (plain)
    line += value;
  else
    AppendQuoted(line, value);
}

// Starts each field with a space, so callers add none before it. Keys are written as they are,
// unquoted: one holding a space, a quote or an '=' would not read back as the same key.
void AppendFields(std::string& line, const Fields& fields) {
  for (const auto& [key, value] : fields) {
    line += ' ';
    line += key;
    line += '=';
    AppendValue(line, value);
  }
}

// What each kind carries after its word.
enum class Shape { Text, Fields, Number, NumberAndFields, Bytes, Call, LineCondition, Nothing };

// The one place that ties a kind to its arguments; AppendEvent, UsualLine and ReadEvent all go by
// it. The switch has no default, which lets a compiler warn about a new kind without a shape.
Shape ShapeOf(EventKind kind) {
  switch (kind) {
    case EventKind::Open:
    case EventKind::Reason:
    case EventKind::Warning:
    case EventKind::Console: return Shape::Text;
    case EventKind::Queues:
    case EventKind::Timeouts:
    case EventKind::StateQuery:
    case EventKind::State:
    case EventKind::TimedOut: return Shape::Fields;
    case EventKind::Rts:
    case EventKind::Cts:
    case EventKind::CtsReportsQuery:
    case EventKind::CountQuery:
    case EventKind::Overrun:
    case EventKind::Exit: return Shape::Number;
    case EventKind::ModemQuery: return Shape::NumberAndFields;
    case EventKind::Tx:
    case EventKind::Rx: return Shape::Bytes;
    case EventKind::Fail: return Shape::Call;
    case EventKind::FramingError:
    case EventKind::Break: return Shape::LineCondition;
    case EventKind::Purge:
    case EventKind::Refresh:
    case EventKind::RxTimeout:
    case EventKind::Hangup:
    case EventKind::Key:
    case EventKind::Interrupt:
    case EventKind::Close: return Shape::Nothing;
  }
  // Reached just by a value that is none of the enumerators.
  return Shape::Nothing;
}

// One argument of a line: a word, key=value, or a quoted text.
struct Token {
  std::string key;  // empty unless key=value
  std::string value;
  // Keeps "5" in quotes apart from the bare word 5: a quoted token is no time, kind, number or
  // byte.
  bool quoted = false;
};

// The value of a hex digit, either case; -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The character of the escape that begins at at, just after its backslash
// (\\, \", \n, \r, \t or \xHH), appended to text, at moved past it; false
// for an escape the format does not have.
bool AppendEscaped(std::string_view line, std::size_t& at, std::string& text) {
  if (at >= line.size()) return false;
  switch (line[at++]) {
    case '\\': text += '\\'; return true;
    case '"': text += '"'; return true;
    case 'n': text += '\n'; return true;
    case 'r': text += '\r'; return true;
    case 't': text += '\t'; return true;
    case 'x': {
      // Both digits must be inside the line before either is read; \x4 at the very end is refused.
      if (at + 2 > line.size()) return false;
      const int high = HexDigit(line[at]);
      const int low = HexDigit(line[at + 1]);
      if (high < 0 || low < 0) return false;
      // The shift binds before the or: digits 4 and F give 0x40 | 0x0F, which is 0x4F.
      text += static_cast<char>(high << 4 | low);
      at += 2;
      return true;
    }
    default: return false;
  }
}

// Called with at on the opening quote; on success at stands just past the closing one. Empty when
// the line ends before a closing quote or an escape is malformed.
std::optional<std::string> ReadQuoted(std::string_view line, std::size_t& at) {
  std::string text;
  ++at;  // the opening quote
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') return text;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (!AppendEscaped(line, at, text)) return std::nullopt;
  }
  return std::nullopt;
}

std::variant<std::vector<Token>, std::string> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    Token token;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '"') ++at;
    std::string bare(line.substr(start, at - start));
    if (at < line.size() && line[at] == '"') {
      // A quote may open a token or follow key= directly; ab"c" is refused.
      if (!bare.empty() && bare.back() != '=') return "a quote inside a word";
      // A key ends at its first '=', quoted value or not.
      if (!bare.empty() && bare.find('=') + 1 != bare.size()) return "an '=' inside a key";
      std::optional<std::string> text = ReadQuoted(line, at);
      if (!text) return "an unterminated or malformed quoted text";
      // Without this test "a"b would pass as two tokens although no space parts them.
      if (at < line.size() && line[at] != ' ') return "text after a closing quote";
      token.quoted = true;
      token.value = std::move(*text);
      if (!bare.empty()) token.key = bare.substr(0, bare.size() - 1);
    } else if (const std::size_t equals = bare.find('='); equals != std::string::npos) {
      // The first '=' splits the token, so a=b=c is key a with value b=c.
      token.key = bare.substr(0, equals);
      token.value = bare.substr(equals + 1);
    } else {
      token.value = std::move(bare);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// The fields that hold numbers, those of the line's settings (32 bits wide
// where the port keeps them) and a time-out's seconds: a value that is none,
// or does not fit, makes the line no event.
std::optional<std::string> CheckNumberFields(const Event& event) {
  // The values stay stored as text; this only tests that they could be converted. An event without
  // fields passes at once.
  for (const auto& [key, value] : event.fields) {
    const FieldForm form = FormOfField(event.kind, key);
    if (form == FieldForm::Word) continue;
    if (form == FieldForm::Seconds) {
      if (!SecondsOf(value)) return key + "=" + value + " is no number of seconds";
      continue;
    }
    const bool hex = form == FieldForm::StatusWord;
    std::uint32_t number = 0;
    // from_chars takes no 0x prefix itself, so it is cut off for a status word: 0x1F is read from
    // "1F". The test below refuses a status word that lacks the prefix.
    const std::string_view digits = hex && value.starts_with("0x")
                                        ? std::string_view(value).substr(2)
                                        : std::string_view(value);
    const char* end = digits.data() + digits.size();
    const std::from_chars_result read = std::from_chars(digits.data(), end, number, hex ? 16 : 10);
    // The pointer test catches trailing characters, as in 12a. The error code is needed besides it
    // for overflow: 4294967296 is consumed to its end but does not fit 32 bits.
    if ((hex && !value.starts_with("0x")) || digits.empty() || read.ptr != end ||
        read.ec != std::errc{})
      return key + "=" + value + " is no " + (hex ? "status word" : "number") + " of 32 bits";
  }
  return std::nullopt;
}

// A fold's count and the time of its last event, taken off the end of the
// line's arguments (doc/wire-transcript.md).
std::optional<std::string> ReadFold(std::vector<Token>& tokens, Event& event) {
  // Works from the back and removes what it takes, so the caller then counts the real arguments
  // alone; times and last may come in either order. The event's micros must be set beforehand, as
  // the last time is compared with it. A line with neither key leaves the event as it was.
  std::optional<std::int64_t> times, last;
  // The size test keeps the time and the kind in place. A quoted text that happens to read times=3
  // has no key and is left alone.
  while (tokens.size() > 2 && !tokens.back().quoted &&
         (tokens.back().key == "times" || tokens.back().key == "last")) {
    std::optional<std::int64_t>& into = tokens.back().key == "times" ? times : last;
    if (into) return tokens.back().key + " twice";
    into = platform::DecimalNumber(tokens.back().value);
    if (!into) return "\"" + tokens.back().value + "\" is no " + tokens.back().key + " number";
    tokens.pop_back();
  }
  // Catches a count or time that stands before another argument, and one whose value is quoted, at
  // which the loop above stopped.
  for (const Token& token : tokens) {
    if (token.key == "times" || token.key == "last")
      return std::string("times and last end the line");
  }
  if (!times && !last) return std::nullopt;
  if (!times || !last) return std::string("a fold takes times=N and last=T");
  // WriteFold writes no suffix for a count of 1, so a count below 2 comes from no fold.
  if (*times < 2) return "a fold of " + std::to_string(*times) + " is none (times is 2 or more)";
  if (*last < event.micros)
    return "a fold whose last time " + std::to_string(*last) + " is before its first";
  event.times = *times;
  event.lastMicros = *last;
  return std::nullopt;
}

bool IsWord(const Token& token) { return token.key.empty() && !token.quoted; }

// The lines a framing error or a break is seen on.
bool IsLineName(std::string_view word) { return word == LINE_NAME_HOST || word == LINE_NAME_BOARD; }

std::optional<std::string> ReadFields(const std::vector<Token>& tokens, std::size_t from,
                                      Fields& fields) {
  // from counts from the start of the line, time and kind included: 2 right after the kind, 3
  // after a number. Repeated keys are all kept, in their order on the line.
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].key.empty()) return "\"" + tokens[i].value + "\" is no key=value";
    fields.emplace_back(tokens[i].key, tokens[i].value);
  }
  return std::nullopt;
}

// The lines of the usual shapes read in place, without tokens: a time, a
// kind, and bytes, one number, one quoted text or nothing, each after a
// single space, and nothing after them. Every line read so reads to the
// event ReadEvent makes of it; false leaves any other line (and every
// malformed one, with its message) to ReadEvent.
class UsualLine {
 public:
  explicit UsualLine(std::string_view line) : line(line) {}

  // May return false with the event half filled, so the caller must then overwrite or discard it;
  // ReadEventInto replaces it whole.
  bool ReadInto(Event& event) {
    std::int64_t micros = 0;
    std::string_view word;
    EventKind kind = EventKind::Close;
    if (!Digits(micros) || !Space() || !Word(word) || !KindOfWord(word, kind)) return false;
    // The event carries the line before it. These fields are reset one by one instead of assigning
    // a fresh Event, so that the strings and vectors can keep their storage from line to line.
    event.micros = micros;
    event.kind = kind;
    event.bytes.clear();
    event.text.clear();
    event.number = 0;
    event.fields.clear();
    event.times = 1;
    event.lastMicros = 0;
    switch (ShapeOf(kind)) {
      case Shape::Bytes:
        // Tests at the end, so at least one byte is needed. A fold suffix or a trailing space
        // fails in Hex and sends the line to ReadEvent.
        do {
          std::uint8_t byte = 0;
          if (!Space() || !Hex(byte)) return false;
          event.bytes.push_back(byte);
        } while (at < line.size());
        return true;
      // Digits takes no sign, so a negative number goes to ReadEvent.
      case Shape::Number: return Space() && Digits(event.number) && at == line.size();
      case Shape::Text: return Space() && Quoted(event.text) && at == line.size();
      case Shape::Nothing: return at == line.size();
      // The shapes with keys or line names need tokens.
      default: return false;
    }
  }

 private:
  static bool KindOfWord(std::string_view word, EventKind& kind) {
    // The two kinds that make up most of a download, before the table.
    if (word.size() == 2 && word[1] == 'x' && (word[0] == 't' || word[0] == 'r')) {
      kind = word[0] == 't' ? EventKind::Tx : EventKind::Rx;
      return true;
    }
    const std::optional<EventKind> named = KindNamed(word);
    if (named) kind = *named;
    return named.has_value();
  }
  bool Space() {
    // Takes exactly one space. With two, the piece read next meets a space and fails, which leaves
    // the line to ReadEvent.
    if (at >= line.size() || line[at] != ' ') return false;
    ++at;
    return true;
  }
  // A word ends at a space or the line's end; a quote makes it another form.
  bool Word(std::string_view& word) {
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') {
      if (line[at] == '"') return false;
      ++at;
    }
    word = line.substr(start, at - start);
    return !word.empty();
  }
  // Digits only, ending the word, and fitting the number.
  bool Digits(std::int64_t& number) {
    const std::size_t start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    // Up to 18 digits always fit; longer numbers are left to ReadEvent.
    constexpr std::size_t ALWAYS_FITTING_DIGITS = 18;
    // Refuses an empty run and one that a character other than a space follows, such as 12a.
    if (at == start || at - start > ALWAYS_FITTING_DIGITS || (at < line.size() && line[at] != ' '))
      return false;
    number = 0;
    for (std::size_t digit = start; digit < at; ++digit) number = number * 10 + (line[digit] - '0');
    return true;
  }
  // Two hex digits, ending the word.
  bool Hex(std::uint8_t& byte) {
    // The second half looks at the character after the two digits, if there is one, so that 4F1 is
    // not read as the byte 4F.
    if (at + 2 > line.size() || (at + 2 < line.size() && line[at + 2] != ' ')) return false;
    const int high = HexDigit(line[at]);
    const int low = HexDigit(line[at + 1]);
    if (high < 0 || low < 0) return false;
    byte = static_cast<std::uint8_t>(high << 4 | low);
    at += 2;
    return true;
  }
  // A quoted text with its escapes, as ReadQuoted reads it.
  bool Quoted(std::string& text) {
    if (at >= line.size() || line[at] != '"') return false;
    ++at;
    while (at < line.size()) {
      // Jumps to the next quote or backslash and copies what lies before it in one piece.
      const std::size_t plainEnd = line.find_first_of("\"\\", at);
      if (plainEnd == std::string_view::npos) return false;
      text.append(line.data() + at, plainEnd - at);
      // Past the quote or the backslash: after a backslash this is where AppendEscaped expects to
      // start.
      at = plainEnd + 1;
      if (line[plainEnd] == '"') return true;
      if (!AppendEscaped(line, at, text)) return false;
    }
    return false;
  }

  std::string_view line;
  std::size_t at = 0;
};

}  // namespace

// Reads a line of any shape by its tokens and gives the event or the message saying why it is
// none. The first check that fails decides the message.
std::variant<Event, std::string> ReadEvent(std::string_view line) {
  auto tokenized = Tokenize(line);
  if (auto* problem = std::get_if<std::string>(&tokenized)) return *problem;
  auto& tokens = std::get<std::vector<Token>>(tokenized);
  if (tokens.size() < 2 || !IsWord(tokens[0]) || !IsWord(tokens[1]))
    return std::string("no time and event");
  Event event;
  const std::optional<std::int64_t> micros = platform::DecimalNumber(tokens[0].value);
  if (!micros || *micros < 0) return "\"" + tokens[0].value + "\" is no time in microseconds";
  event.micros = *micros;
  const std::optional<EventKind> kind = KindNamed(tokens[1].value);
  if (!kind) return "unknown event \"" + tokens[1].value + "\"";
  event.kind = *kind;
  // Taken off before the arguments are counted, and after micros is set, which ReadFold compares
  // with.
  if (IsLook(*kind) || *kind == EventKind::Console) {
    if (auto problem = ReadFold(tokens, event))
      return std::string(KindName(*kind)) + ": " + *problem;
  }
  // Arguments after the time and the kind. It has to follow ReadFold, which shortens tokens; at(0)
  // below is the first argument, tokens[2].
  const std::size_t count = tokens.size() - 2;
  const std::string name(KindName(*kind));
  auto at = [&](std::size_t i) -> const Token& { return tokens[i + 2]; };
  switch (ShapeOf(*kind)) {
    case Shape::Text:
      if (count != 1 || !at(0).quoted || !at(0).key.empty()) return name + " takes one quoted text";
      event.text = at(0).value;
      break;
    case Shape::Fields:
      if (auto problem = ReadFields(tokens, 2, event.fields)) return name + ": " + *problem;
      break;
    case Shape::Number:
    case Shape::NumberAndFields: {
      const std::optional<std::int64_t> number =
          count >= 1 && IsWord(at(0)) ? platform::DecimalNumber(at(0).value) : std::nullopt;
      // A Number line must have exactly one argument, so for it the ReadFields below finds nothing
      // to add; a NumberAndFields line may go on with key=value.
      if (!number || (ShapeOf(*kind) == Shape::Number && count != 1))
        return name + " takes one number";
      event.number = *number;
      if (auto problem = ReadFields(tokens, 3, event.fields)) return name + ": " + *problem;
      break;
    }
    case Shape::Bytes:
      if (count == 0) return name + " takes at least one byte";
      for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::uint8_t> byte =
            IsWord(at(i)) ? platform::HexByte(at(i).value) : std::nullopt;
        if (!byte) return "\"" + at(i).value + "\" is no byte in two hex digits";
        event.bytes.push_back(*byte);
      }
      break;
    case Shape::Call: {
      const std::optional<std::int64_t> code =
          count == 2 && at(1).key == "error" ? platform::DecimalNumber(at(1).value) : std::nullopt;
      // The call is itself named by an event's word, so KindNamed checks it; text keeps that word
      // and number the code.
      if (count != 2 || !IsWord(at(0)) || !KindNamed(at(0).value) || !code)
        return "fail takes a call and error=N";
      event.text = at(0).value;
      event.number = *code;
      break;
    }
    case Shape::LineCondition: {
      // framing-error names its line and the byte as read, if one was;
      // break only its line.
      const std::size_t bytes = *kind == EventKind::FramingError ? 1 : 0;
      if (count < 1 || count > 1 + bytes || !IsWord(at(0)) || !IsLineName(at(0).value))
        return name +
               (bytes ? " takes host or board and at most one byte" : " takes host or board");
      event.text = at(0).value;
      if (count == 2) {
        const std::optional<std::uint8_t> byte =
            IsWord(at(1)) ? platform::HexByte(at(1).value) : std::nullopt;
        if (!byte) return "\"" + at(1).value + "\" is no byte in two hex digits";
        event.bytes.push_back(*byte);
      }
      break;
    }
    case Shape::Nothing:
      if (count != 0) return name + " takes no arguments";
      break;
  }
  // Runs once the fields are stored, whatever the shape, and before ReadTimeOut looks at the
  // event.
  if (auto problem = CheckNumberFields(event)) return name + ": " + *problem;
  if (*kind == EventKind::TimedOut && !ReadTimeOut(event))
    return name + " takes seconds=S and waited-for=\"TEXT\"";
  return event;
}

// On false, problem holds the message and the event may hold parts of the failed line. On true,
// problem is left untouched.
bool ReadEventInto(std::string_view line, Event& event, std::string& problem) {
  if (UsualLine(line).ReadInto(event)) return true;
  auto read = ReadEvent(line);
  if (auto* text = std::get_if<std::string>(&read)) {
    problem = std::move(*text);
    return false;
  }
  // Replaces the whole event, and with it anything the quick attempt left behind.
  event = std::get<Event>(std::move(read));
  return true;
}

// The header's keys of a capture's channels.
constexpr std::string_view CHANNEL_HOST_TX = "host-tx";
constexpr std::string_view CHANNEL_BOARD_TX = "board-tx";
constexpr std::string_view CHANNEL_RTS = "rts";
constexpr std::string_view CHANNEL_CTS = "cts";

// Points into the channels given, so the result lasts as long as they do; null for a key that
// names no channel.
std::string* ChannelNamed(CaptureChannels& channels, std::string_view key) {
  if (key == CHANNEL_HOST_TX) return &channels.hostTx;
  if (key == CHANNEL_BOARD_TX) return &channels.boardTx;
  if (key == CHANNEL_RTS) return &channels.rts;
  if (key == CHANNEL_CTS) return &channels.cts;
  return nullptr;
}

// After the magic word and the format number the keys may come in any order; a key given twice
// keeps its last value, and one left out keeps the default of Header.
std::variant<Header, std::string> ReadHeader(std::string_view line) {
  auto tokenized = Tokenize(line);
  if (auto* problem = std::get_if<std::string>(&tokenized)) return *problem;
  const auto& tokens = std::get<std::vector<Token>>(tokenized);
  if (tokens.size() < 2 || !IsWord(tokens[0]) || tokens[0].value != MAGIC)
    return std::string("no wire transcript (its first line does not start with c6x-transcript)");
  // A word that is no number gives an empty optional, which is unequal to FORMAT_VERSION, so one
  // comparison refuses both a wrong format and a malformed one.
  if (!IsWord(tokens[1]) || platform::DecimalNumber(tokens[1].value) != FORMAT_VERSION)
    return "a transcript of format " + tokens[1].value + ", this reader knows format " +
           std::to_string(FORMAT_VERSION);
  Header header;
  for (std::size_t i = 2; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // The three known sides are matched first; a side with another value falls through to the
    // error at the end of the chain.
    if (token.key == "side" && token.value == SideName(Side::Host))
      header.side = Side::Host;
    else if (token.key == "side" && token.value == SideName(Side::Board))
      header.side = Side::Board;
    else if (token.key == "side" && token.value == SideName(Side::Capture))
      header.side = Side::Capture;
    else if (std::string* channel = ChannelNamed(header.channels, token.key))
      *channel = token.value;
    else if (token.key == "program")
      header.program = token.value;
    else if (token.key == "version")
      header.version = token.value;
    else if (token.key == "device")
      header.device = token.value;
    else if (token.key == "started")
      header.started = token.value;
    else if (token.key == "side")
      return "side is host, board or capture, not " + token.value;
    // Other keys are left for later versions of the writers to add.
  }
  return header;
}

std::string Quote(std::string_view text) {
  std::string quoted;
  AppendQuoted(quoted, text);
  return quoted;
}

// Gives the line without a line break. The five fields below are written even when empty, an empty
// program as program="".
std::string FormatHeader(const Header& header) {
  std::string line = std::string(MAGIC) + " " + std::to_string(FORMAT_VERSION);
  AppendFields(line, {{"side", std::string(SideName(header.side))},
                      {"program", header.program},
                      {"version", header.version},
                      {"device", header.device},
                      {"started", header.started}});
  // Only a capture names channels: the other sides' headers stay as they were.
  const CaptureChannels& channels = header.channels;
  for (const auto& [key, name] :
       {std::pair{CHANNEL_HOST_TX, &channels.hostTx},
        std::pair{CHANNEL_BOARD_TX, &channels.boardTx}, std::pair{CHANNEL_RTS, &channels.rts},
        std::pair{CHANNEL_CTS, &channels.cts}}) {
    // ReadHeader then leaves that channel at its default.
    if (!name->empty()) AppendFields(line, {{std::string(key), *name}});
  }
  return line;
}

std::string FormatEvent(const Event& event) {
  std::string line;
  AppendEvent(line, event);
  return line;
}

// With a two-letter kind, three bytes and no fold this is 20 + 1 + 2 + 9 = 32. It must stay an
// upper bound of what WriteBytesLine writes, because its callers reserve room by it and check
// nothing afterwards. The line break is not counted.
std::size_t BytesLineLimit(const Event& event) {
  return DECIMAL_CHARS + 1 + KindName(event.kind).size() + SPACED_BYTE_CHARS * event.bytes.size() +
         (event.times > 1 ? FOLD_CHARS : 0);
}

// out needs room for BytesLineLimit(event) characters; neither a line break nor a terminator is
// written. times is handed in by the caller so that one object can serve successive lines, as
// TranscriptFile does.
char* WriteBytesLine(char* out, const Event& event, platform::RisingDecimal& times) {
  out = times.Write(out, event.micros);
  *out++ = ' ';
  // No space goes between the kind and the bytes, since each byte starts with one.
  out = WriteBytes(WriteText(out, KindName(event.kind)), event.bytes);
  return WriteFold(out, event);
}

// Appends to what line already holds and adds no line break.
void AppendEvent(std::string& line, const Event& event) {
  const Shape shape = ShapeOf(event.kind);
  if (shape == Shape::Bytes) {
    platform::RisingDecimal times;
    AppendWritten(line, BytesLineLimit(event),
                  [&](char* out) { return WriteBytesLine(out, event, times); });
    // WriteBytesLine has written the fold already; going on would write it twice.
    return;
  }
  AppendDecimal(line, event.micros);
  line += ' ';
  line += KindName(event.kind);
  switch (shape) {
    case Shape::Text:
      line += ' ';
      AppendQuoted(line, event.text);
      break;
    case Shape::Fields: AppendFields(line, event.fields); break;
    case Shape::Number:
      line += ' ';
      AppendDecimal(line, event.number);
      break;
    case Shape::NumberAndFields:
      line += ' ';
      AppendDecimal(line, event.number);
      AppendFields(line, event.fields);
      break;
    case Shape::Call:
      line += ' ';
      // Written bare, because ReadEvent wants an unquoted event word here.
      line += event.text;
      line += " error=";
      AppendDecimal(line, event.number);
      break;
    case Shape::LineCondition:
      line += ' ';
      line += event.text;
      AppendBytes(line, event.bytes);
      break;
    // Bytes left above; it is named here so that the switch covers each shape.
    case Shape::Bytes:
    case Shape::Nothing: break;
  }
  // Reserves the 53 characters of a fold and cuts them back to none for an event that stands for
  // one.
  AppendWritten(line, FOLD_CHARS, [&](char* out) { return WriteFold(out, event); });
}

// An error anywhere drops the events read before it and returns the error alone. A last line cut
// off before its line break that does not read as an event is no error: the events before it are
// returned.
std::variant<Transcript, TranscriptError> ParseTranscript(std::string_view text) {
  TranscriptReader reader(text);
  // Begin sets the error on each path that returns false, so there is one to dereference.
  if (!reader.Begin()) return *reader.Error();
  Transcript transcript;
  transcript.header = reader.TheHeader();
  while (reader.Next()) {
    // The event is moved out to spare a copy. The reader keeps the previous time and the line
    // number apart from it, and Next fills the event anew.
    transcript.events.push_back(std::move(reader.Current()));
    transcript.lineNumbers.push_back(reader.CurrentLine());
  }
  if (reader.Error()) return *reader.Error();
  return transcript;
}

}  // namespace transcript

#include "frontend/settings_text.h"

#include "frontend/text_scan.h"

namespace frontend {

namespace {

// Reads text the way scanf reads its input: one position that only moves
// forward, over what has been matched.
class FormatScanner {
 public:
  enum class Match { Matched, Mismatch, EndOfInput };

  explicit FormatScanner(std::string_view text) : text(text) {}

  // Literal text of a format: compared character by character, nothing
  // skipped before it; the characters that matched stay consumed.
  Match Literal(std::string_view literal) {
    for (char expected : literal) {
      if (AtEnd()) return Match::EndOfInput;
      if (text[position] != expected) return Match::Mismatch;
      ++position;
    }
    return Match::Matched;
  }

  // "%d": white space, an optional sign, decimal digits.
  Match Integer(int& value) {
    switch (ScanDecimal(text, position, value)) {
      case NumberScan::Read: return Match::Matched;
      case NumberScan::NoNumber: return Match::Mismatch;
      case NumberScan::EndOfText: return Match::EndOfInput;
    }
    return Match::Mismatch;
  }

  // "%c": the next character, white space included.
  Match Character(char& value) {
    if (AtEnd()) return Match::EndOfInput;
    value = text[position++];
    return Match::Matched;
  }

  // A line break in a format: any run of white space, also none.
  void SkipWhiteSpace() {
    while (!AtEnd() && IsWhiteSpace(text[position])) ++position;
  }

 private:
  bool AtEnd() const { return position >= text.size(); }

  std::string_view text;
  std::size_t position = 0;
};

using Match = FormatScanner::Match;

// One key "<literal><value>\n". Returns false when the file ended before the
// value was read: then this key and all later ones keep their values.
template <typename Value, typename ReadValue>
bool MatchKey(FormatScanner& scanner, std::string_view literal, ReadValue readValue, Value& field,
              bool& dirty) {
  Value value{};
  Match match = scanner.Literal(literal);
  if (match == Match::Matched) match = readValue(scanner, value);
  if (match == Match::EndOfInput) return false;
  if (match == Match::Mismatch) {
    dirty = true;
    return true;
  }
  scanner.SkipWhiteSpace();
  field = value;
  return true;
}

std::string CrLfAsLineFeed(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

}  // namespace

void ParseSettingsText(std::string_view fileText, bool withDownloadMode, LoaderSettings& settings) {
  const std::string text = CrLfAsLineFeed(fileText);
  FormatScanner scanner(text);
  const auto integer = [](FormatScanner& s, int& value) { return s.Integer(value); };
  const auto character = [](FormatScanner& s, char& value) { return s.Character(value); };
  if (MatchKey(scanner, "PORT=COM", integer, settings.portNumber, settings.dirty) &&
      MatchKey(scanner, "BAUD=", integer, settings.baudRate, settings.dirty) && withDownloadMode)
    MatchKey(scanner, "MODE=", character, settings.downloadMode, settings.dirty);

  if (settings.portNumber < 1 || settings.portNumber > 4) {
    settings.portNumber = 1;
    settings.dirty = true;
  }
  if (settings.baudRate != BAUD_RATE_LOW && settings.baudRate != BAUD_RATE_HIGH) {
    settings.baudRate = BAUD_RATE_HIGH;
    settings.dirty = true;
  }
  if (withDownloadMode) {
    settings.downloadMode = ToLowerAscii(settings.downloadMode);
    if (settings.downloadMode != 's' && settings.downloadMode != 'f') {
      settings.downloadMode = 's';
      settings.dirty = true;
    }
  }
}

std::string FormatSettingsText(const LoaderSettings& settings, bool withDownloadMode) {
  std::string text = "PORT=COM" + std::to_string(settings.portNumber) + "\r\n" +
                     "BAUD=" + std::to_string(settings.baudRate) + "\r\n";
  if (withDownloadMode) text += std::string("MODE=") + settings.downloadMode + "\r\n";
  return text;
}

}  // namespace frontend

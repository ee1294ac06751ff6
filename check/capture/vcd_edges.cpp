/*
 * Turns the text of a Value Change Dump into the level changes of the one-bit signals asked for.
 * Feed cuts the pieces into words and hands each whole word to Word, which sends it on by the
 * section being read: to Definition while the header lasts, to Change after it. The header has to
 * give the timescale and each named signal before a change is read, because times and ids are
 * resolved through it. The first problem stops the reading, and Finish returns it instead of the
 * edges.
 */
#include "check/capture/vcd_edges.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace check::capture {

namespace {

// The microseconds of one step of the timescale ("1 us", "10ns", "41.667 ns").
std::optional<double> StepMicros(const std::string& text) {
  // The number runs up to the first character that is neither digit nor point, so "10ns" and "10
  // ns" read alike: 10 times 1e-3 gives 0.01 microseconds a step.
  std::size_t digits = 0;
  while (digits < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
    ++digits;
  double number = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + digits, number);
  if (digits == 0 || read.ec != std::errc{}) return std::nullopt;
  std::string unit = text.substr(digits);
  while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
  static const std::map<std::string, double, std::less<>> UNITS{
      {"s", 1e6}, {"ms", 1e3}, {"us", 1}, {"ns", 1e-3}, {"ps", 1e-6}, {"fs", 1e-9}};
  const auto found = UNITS.find(unit);
  if (found == UNITS.end()) return std::nullopt;
  return number * found->second;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Microseconds a transcript's times can hold with room to spare: far beyond
// any capture, and never near the end of the number.
constexpr double MAX_MICROS = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 4);

}  // namespace

VcdEdgeReader::VcdEdgeReader(const std::vector<std::string>& names)
    : declared(names.size(), false) {
  for (const std::string& name : names) signals.push_back({name, {}});
}

void VcdEdgeReader::Feed(std::string_view piece) {
  std::size_t at = 0;
  while (at < piece.size() && !problem) {
    const std::size_t start = at;
    while (at < piece.size() && !IsSpace(piece[at])) ++at;
    const std::string_view word = piece.substr(start, at - start);
    if (at == piece.size()) {
      // Perhaps cut in two: the rest comes with the next piece.
      partialWord += word;
      return;
    }
    // The word began in an earlier piece. When this piece opens with white space, word is empty
    // and the held text was already whole.
    if (!partialWord.empty()) {
      partialWord += word;
      Word(partialWord);
      partialWord.clear();
    } else if (!word.empty()) {
      Word(word);
    }
    while (at < piece.size() && IsSpace(piece[at])) ++at;
  }
}

std::variant<std::vector<SignalEdges>, std::string> VcdEdgeReader::Finish() {
  // Feed holds back a word that reaches the end of its piece, so a dump without white space at its
  // end has its last word read here.
  if (!partialWord.empty() && !problem) {
    Word(partialWord);
    partialWord.clear();
  }
  if (problem) return *problem;
  if (part == Part::Definitions || part == Part::Timescale || part == Part::Var ||
      part == Part::SkippedSection)
    return std::string("no value changes (the definitions do not end)");
  for (SignalEdges& signal : signals) {
    if (signal.edges.empty()) signal.edges.push_back({0, false});
  }
  return std::move(signals);
}

void VcdEdgeReader::Word(std::string_view word) {
  switch (part) {
    case Part::Definitions: Definition(word); return;
    case Part::Timescale:
      if (word != "$end") {
        if (!sectionWords.empty()) sectionWords += ' ';
        sectionWords += word;
        return;
      }
      stepMicros = StepMicros(sectionWords);
      if (!stepMicros) problem = "a timescale this reader does not know";
      part = Part::Definitions;
      return;
    case Part::Var:
      if (word != "$end") {
        if (!sectionWords.empty()) sectionWords += ' ';
        sectionWords += word;
        return;
      } else {
        // "wire 1 ! rts": type, width, id, name.
        std::string type, width, id, reference;
        std::size_t at = 0;
        for (std::string* field : {&type, &width, &id, &reference}) {
          // The fields are cut at single spaces, as the words were joined: the example gives id
          // "!" and name "rts". Words after the fourth, such as a bit range, are not looked at.
          const std::size_t space = sectionWords.find(' ', at);
          *field = sectionWords.substr(at, space - at);
          at = space == std::string::npos ? sectionWords.size() : space + 1;
        }
        for (std::size_t i = 0; i < signals.size(); ++i) {
          if (reference == signals[i].name && width == "1") {
            // Several signals can share an id, and a name can be asked for twice, so an id leads
            // to a list of indexes.
            wanted[id].push_back(i);
            declared[i] = true;
          }
        }
        part = Part::Definitions;
      }
      return;
    case Part::SkippedSection:
      if (word == "$end") part = Part::Definitions;
      return;
    case Part::Changes: Change(word); return;
    // The id is swallowed unread, since an id may itself begin with 0, 1 or # and would pass for a
    // change or a time.
    case Part::VectorValue: part = Part::Changes; return;  // its id: no signal of ours
    case Part::ChangesComment:
      if (word == "$end") part = Part::Changes;
      return;
  }
}

void VcdEdgeReader::Definition(std::string_view word) {
  if (word == "$timescale" || word == "$var") {
    part = word == "$timescale" ? Part::Timescale : Part::Var;
    sectionWords.clear();
  } else if (word == "$enddefinitions") {
    part = Part::SkippedSection;  // to its $end, then:
    if (!stepMicros) {
      problem = "no timescale";
      return;
    }
    for (std::size_t i = 0; i < signals.size(); ++i) {
      if (!declared[i]) {
        problem = "no channel named " + signals[i].name;
        return;
      }
    }
    // The $end closing $enddefinitions arrives as a word among the changes, where Change passes
    // over it.
    part = Part::Changes;
  } else if (word.starts_with("$") && word != "$end") {
    part = Part::SkippedSection;
  }
}

namespace {

// before + word + after, appended piece by piece: GCC 12 warns falsely
// (-Wrestrict) of the same text joined with operator+ in optimised builds.
std::string Quoted(std::string_view before, std::string_view word, std::string_view after) {
  std::string text(before);
  text += word;
  text += after;
  return text;
}

}  // namespace

void VcdEdgeReader::Change(std::string_view word) {
  if (word.front() == '#') {
    std::int64_t time = 0;
    const std::from_chars_result read =
        std::from_chars(word.data() + 1, word.data() + word.size(), time);
    if (read.ec != std::errc{} || read.ptr != word.data() + word.size() || time < 0) {
      problem = Quoted("\"", word, "\" is no time");
      return;
    }
    if (!first) first = time;
    if (time < last) {
      problem = Quoted("time ", word, " is before the time before it");
      return;
    }
    last = time;
    // With steps of 10 ns and a first time of #100, #400 lies 300 steps on: 300 times 0.01 makes 3
    // microseconds.
    const double micros = static_cast<double>(time - *first) * *stepMicros;
    // Checked before the rounding, as llround has no defined result for a value too large for its
    // type; the negated <= turns away a NaN too.
    if (!(micros <= MAX_MICROS)) {
      problem = Quoted("time ", word, " is past what a transcript's microseconds hold");
      return;
    }
    now = std::llround(micros);
    return;
  }
  if (word == "$comment") {
    part = Part::ChangesComment;
    return;
  }
  if (word.front() == 'b' || word.front() == 'r') {
    part = Part::VectorValue;  // a vector's or a real's value, then its id
    return;
  }
  if (word.front() != '0' && word.front() != '1') return;  // x, z, $dumpvars, $end, $comment
  const auto found = wanted.find(word.substr(1));
  if (found == wanted.end()) return;
  const bool level = word.front() == '1';
  for (const std::size_t index : found->second) {
    std::vector<Edge>& edges = signals[index].edges;
    // A signal whose first value comes later than 0 is taken as low until then: a 1 at 5 gives the
    // edges 0 low and 5 high, a 0 at 5 only the first.
    if (edges.empty() && now > 0) edges.push_back({0, false});
    // A dump may repeat a level; only a real change becomes an edge, so the levels of a signal
    // alternate.
    if (!edges.empty() && edges.back().level == level) continue;
    if (++held > MAX_HELD_EDGES) {
      problem = "more than " + std::to_string(MAX_HELD_EDGES) +
                " changes of the modem lines, more than a conversion holds";
      return;
    }
    edges.push_back({now, level});
  }
}

std::variant<std::vector<SignalEdges>, std::string> ReadVcdEdges(
    std::istream& dump, const std::vector<std::string>& names) {
  VcdEdgeReader reader(names);
  char chunk[65536];
  // The last read usually falls short and sets the stream's fail bit, yet gcount tells of bytes
  // that still have to be fed.
  while (dump.read(chunk, sizeof chunk) || dump.gcount() > 0)
    reader.Feed(std::string_view(chunk, static_cast<std::size_t>(dump.gcount())));
  return reader.Finish();
}

}  // namespace check::capture

/*
 * Reads a Value Change Dump word by word in two phases. The definitions give the timescale and tie
 * the dump's short ids to the names asked for; after $enddefinitions, time marks move the current
 * time and one-bit values add edges to the signals behind their id. A dump that cannot be used
 * ends the reading early with a message in place of the signals.
 */
#include "check/capture/vcd_edges.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

namespace check::capture {

namespace {

// The microseconds of one step of the timescale ("1 us", "10ns", "41.667 ns").
std::optional<double> StepMicros(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
    ++digits;
  double number = 0;
  // "10ns" splits into 10 and "ns" and gives 0.01; a unit not in the table gives nothing.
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

// The words of a declaration up to its $end.
std::string ReadUpToEnd(std::istream& dump) {
  // Words are joined by one space, so a declaration spread over several lines reads the same as
  // one on a single line.
  std::string text, word;
  while (dump >> word && word != "$end") text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

std::variant<std::vector<SignalEdges>, std::string> ReadVcdEdges(
    std::istream& dump, const std::vector<std::string>& names) {
  std::optional<double> step;
  // One id can stand for several entries of names, so it maps to a list of indexes into signals.
  std::map<std::string, std::vector<std::size_t>, std::less<>> wanted;  // by the dump's id
  std::vector<SignalEdges> signals;
  for (const std::string& name : names) signals.push_back({name, {}});
  std::vector<bool> declared(names.size(), false);
  std::string word;
  bool definitions = true;
  std::optional<std::int64_t> first;
  std::int64_t now = 0;
  while (dump >> word) {
    if (definitions) {
      if (word == "$timescale") {
        step = StepMicros(ReadUpToEnd(dump));
        if (!step) return std::string("a timescale this reader does not know");
      } else if (word == "$var") {
        // $var wire 1 ! rts $end
        std::string type, width, id, reference;
        dump >> type >> width >> id >> reference;
        // Passes over whatever follows the name, such as a bit range, up to $end.
        ReadUpToEnd(dump);
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (reference == names[i] && width == "1") {
            wanted[id].push_back(i);
            declared[i] = true;
          }
        }
      } else if (word == "$enddefinitions") {
        ReadUpToEnd(dump);
        definitions = false;
        if (!step) return std::string("no timescale");
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (!declared[i]) return "no channel named " + names[i];
        }
      } else if (word.starts_with("$")) {
        // Skips the whole section, so that words inside a comment or scope are not taken for
        // declarations.
        ReadUpToEnd(dump);
      }
      continue;
    }
    if (word.front() == '#') {
      std::int64_t time = 0;
      const std::from_chars_result read =
          std::from_chars(word.data() + 1, word.data() + word.size(), time);
      if (read.ec != std::errc{} || read.ptr != word.data() + word.size())
        return "\"" + word + "\" is no time";
      if (!first) first = time;
      // Scaled from the first time rather than added up step by step, so rounding errors do not
      // accumulate. With a 10 ns step and a first mark of #100, #400 is 3 microseconds.
      now = std::llround(static_cast<double>(time - *first) * *step);
      continue;
    }
    if (word.front() == 'b' || word.front() == 'r') {
      // The id is a word of its own here; left in the stream, one beginning with '#', '0' or '1'
      // would be read as a time or a value.
      dump >> word;  // a vector's or a real's value, then its id: no signal of ours
      continue;
    }
    if (word.front() != '0' && word.front() != '1') continue;  // x, z, $dumpvars, $end
    // A one-bit value and its id are one word: "1!" sets the signal with id "!" high.
    const auto found = wanted.find(std::string_view(word).substr(1));
    if (found == wanted.end()) continue;
    const bool level = word.front() == '1';
    for (const std::size_t index : found->second) {
      std::vector<Edge>& edges = signals[index].edges;
      // A signal first given a value later on counts as low until then: a first 1 at 40 gives {0,
      // low} and {40, high}, a first 0 at 40 only {0, low}. Repeated levels are dropped below, so
      // neighbouring edges always differ.
      if (edges.empty() && now > 0) edges.push_back({0, false});
      if (edges.empty() || edges.back().level != level) edges.push_back({now, level});
    }
  }
  if (definitions) return std::string("no value changes (the definitions do not end)");
  for (SignalEdges& signal : signals) {
    if (signal.edges.empty()) signal.edges.push_back({0, false});
  }
  return signals;
}

}  // namespace check::capture

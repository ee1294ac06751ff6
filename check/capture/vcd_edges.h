#pragma once
// The edges of named one-bit signals in a Value Change Dump, in microseconds
// from its first time: how the modem lines of a capture are read (sigrok-cli
// writes any capture as a VCD with -O vcd). Pure: text in, as it comes, and
// edges out; only the edges are held.

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace check::capture {

struct Edge {
  std::int64_t micros = 0;
  bool level = false;
  bool operator==(const Edge&) const = default;
};

// Each signal's level at the dump's first time, then every change of it.
struct SignalEdges {
  std::string name;
  std::vector<Edge> edges;  // the first at 0: the level the dump begins with
};

// The most edges held of all the signals named: 16 MiB of them, which keeps
// a conversion at the decoder's cap under 64 MiB. A loader's run changes its
// modem lines a few times.
inline constexpr std::size_t MAX_HELD_EDGES = std::size_t{1} << 20;

// Reads a dump handed in pieces, split anywhere.
class VcdEdgeReader {
 public:
  // The signals named, in the order named.
  explicit VcdEdgeReader(const std::vector<std::string>& names);

  void Feed(std::string_view piece);
  // After the last piece: the signals (a signal that never gets a value
  // starts low), or why the dump is none (no timescale, a name it has no
  // one-bit signal of, a time that is no number, goes back or does not fit
  // in the microseconds of a transcript, more than MAX_HELD_EDGES edges).
  std::variant<std::vector<SignalEdges>, std::string> Finish();

  // While it reads: the edges so far and the latest time read
  // (microseconds from the first).
  const std::vector<SignalEdges>& EdgesSoFar() const { return signals; }
  std::int64_t NowMicros() const { return now; }
  bool Failed() const { return problem.has_value(); }

 private:
  void Word(std::string_view word);
  void Definition(std::string_view word);
  void Change(std::string_view word);

  // What the words read now belong to.
  enum class Part {
    Definitions,
    Timescale,
    Var,
    SkippedSection,  // of the definitions, to its $end
    Changes,
    VectorValue,     // a vector's or a real's id comes next
    ChangesComment,  // a $comment among the changes, to its $end
  };
  Part part = Part::Definitions;
  std::string sectionWords;  // of the $timescale or $var being read
  std::string partialWord;   // a word the last piece ended in
  std::optional<std::string> problem;
  std::optional<double> stepMicros;
  std::map<std::string, std::vector<std::size_t>, std::less<>> wanted;  // by the dump's id
  std::vector<SignalEdges> signals;
  std::vector<bool> declared;
  std::optional<std::int64_t> first;  // the dump's first time
  std::int64_t last = 0;              // and its latest
  std::int64_t now = 0;
  std::size_t held = 0;  // edges of all signals
};

// The same of a whole stream.
std::variant<std::vector<SignalEdges>, std::string> ReadVcdEdges(
    std::istream& dump, const std::vector<std::string>& names);

}  // namespace check::capture

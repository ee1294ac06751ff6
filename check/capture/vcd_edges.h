#pragma once
// The edges of named one-bit signals in a Value Change Dump, in microseconds
// from its first time: how the modem lines of a capture are read (sigrok-cli
// writes any capture as a VCD with -O vcd). Pure: a stream in, edges out.

#include <cstdint>
#include <istream>
#include <string>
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

// The signals named, in the order named; a message when the dump is none
// (no timescale, a name it has no one-bit signal of). A signal that never
// gets a value starts low.
std::variant<std::vector<SignalEdges>, std::string> ReadVcdEdges(
    std::istream& dump, const std::vector<std::string>& names);

}  // namespace check::capture

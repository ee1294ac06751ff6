// Fuzzes the reader of sigrok-cli's VCD output (c6xcheck capture's modem
// lines: timescales, channel names, edges): any text, handed in pieces of a
// size the first byte picks, reads as in one piece, either as a problem or
// as each signal's edges, the first at 0, in time order, each a change.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check/capture/vcd_edges.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

using check::capture::SignalEdges;
using Read = std::variant<std::vector<SignalEdges>, std::string>;

Read ReadInPieces(std::string_view text, std::size_t piece) {
  check::capture::VcdEdgeReader reader({"rts", "cts"});
  for (std::size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
  return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Read whole = ReadInPieces(text, text.size() + 1);
  const Read pieces = ReadInPieces(text, 1 + data[0]);
  Require(whole.index() == pieces.index());
  if (const auto* problem = std::get_if<std::string>(&whole)) {
    Require(std::get<std::string>(pieces) == *problem);
    return 0;
  }
  const auto& signals = std::get<std::vector<SignalEdges>>(whole);
  const auto& again = std::get<std::vector<SignalEdges>>(pieces);
  Require(signals.size() == 2 && again.size() == 2);
  for (std::size_t s = 0; s < signals.size(); ++s) {
    const auto& edges = signals[s].edges;
    Require(edges == again[s].edges);
    Require(!edges.empty() && edges.front().micros == 0);
    for (std::size_t i = 1; i < edges.size(); ++i) {
      Require(edges[i - 1].micros <= edges[i].micros);
      Require(edges[i - 1].level != edges[i].level);
    }
  }
  return 0;
}

// Fuzzes the reader of sigrok-cli's UART decoder lines (c6xcheck capture):
// any text, handed in pieces of a size the first byte picks, reads as the
// same frames as in one piece, in the order they began, none before the
// capture's start, or as the same problem.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "check/capture/uart_frames.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

using check::capture::DecoderInstance;
using check::capture::Line;

constexpr DecoderInstance INSTANCES[] = {
    {Line::Host, 115200}, {Line::Board, 115200}, {Line::Host, 38400}, {Line::Board, 38400}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check::capture::DecoderOutputReader whole(INSTANCES, 1e6);
  whole.Feed(text);
  const std::vector<check::capture::Frame> frames = whole.Finish();
  check::capture::DecoderOutputReader pieces(INSTANCES, 1e6);
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.Feed(text.substr(at, piece));
  Require(pieces.Finish() == frames);
  Require(pieces.Problem() == whole.Problem());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Require(frames[i].startMicros >= 0);
    if (i > 0) Require(frames[i - 1].startMicros <= frames[i].startMicros);
  }
  return 0;
}

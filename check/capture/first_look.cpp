#include "check/capture/first_look.h"

#include <utility>

namespace check::capture {

namespace {

// The longest line the copy takes: a time and the changes of a few
// channels. A dump of longer lines is copied no further, and the look is
// given up.
constexpr std::size_t MAX_COPIED_LINE = std::size_t{1} << 20;

}  // namespace

VcdFirstStretch::VcdFirstStretch(const std::string& hostChannel,
                                 std::function<void(std::string_view)> write, std::size_t maxBytes)
    : host({hostChannel}), clock({}), write(std::move(write)), maxBytes(maxBytes) {}

void VcdFirstStretch::Feed(std::string_view piece) {
  while (!piece.empty() && !ended && !unusable) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partialLine += piece;
      if (partialLine.size() > MAX_COPIED_LINE) unusable = true;
      return;
    }
    if (partialLine.empty()) {
      Line(piece.substr(0, end + 1));
    } else {
      partialLine += piece.substr(0, end + 1);
      Line(partialLine);
      partialLine.clear();
    }
    piece.remove_prefix(end + 1);
  }
}

void VcdFirstStretch::Line(std::string_view line) {
  clock.Feed(line);
  if (!firstChange) {
    host.Feed(line);
    // The host line's edges: its level at the first time, then its first change.
    if (const std::vector<Edge>& edges = host.EdgesSoFar().front().edges; edges.size() >= 2)
      firstChange = edges[1].micros;
  }
  // What sigrok-cli prints before the dump ("META samplerate: ...") is not copied.
  if (copying || line.starts_with('$')) {
    copying = true;
    copied += line.size();
    if (copied > maxBytes) {
      unusable = true;
      return;
    }
    write(line);
  }
  if (clock.Failed() || host.Failed()) {
    unusable = true;
    return;
  }
  if (firstChange && clock.NowMicros() > *firstChange + FIRST_LOOK_MICROS) {
    ended = true;
    reach = clock.NowMicros();
  }
}

std::optional<VcdFirstStretch::Reach> VcdFirstStretch::Finish() {
  if (unusable) return std::nullopt;
  if (ended) return Reach{false, reach};
  if (!partialLine.empty()) Line(partialLine);
  partialLine.clear();
  if (unusable || std::holds_alternative<std::string>(clock.Finish()) ||
      (!firstChange && std::holds_alternative<std::string>(host.Finish())))
    return std::nullopt;
  return Reach{true, clock.NowMicros()};
}

}  // namespace check::capture

#pragma once
// The first look at a capture, to find its rate before the whole of it is
// decoded: the dump's first stretch (FIRST_LOOK_MICROS from the host line's
// first change) copied as a VCD of its own, whose frames read at every rate
// hold the first sync pair the board answered (FirstAnsweredPair). Pure:
// text in and out as it comes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "check/capture/vcd_edges.h"

namespace check::capture {

// Long enough for the loader to try both rates a few times (two pairs each,
// 50 ms apart) from its first sync pair.
inline constexpr std::int64_t FIRST_LOOK_MICROS = 2'000'000;
// The most the copy holds: 2 seconds of both lines busy take a few MiB; a
// dump whose host line stays still (modem lines only) is copied no further.
inline constexpr std::size_t MAX_FIRST_STRETCH_BYTES = std::size_t{32} << 20;

// Copies a dump handed in pieces, line by line from its first definition, to
// its first time past the look: the host line's first change and
// FIRST_LOOK_MICROS after it.
class VcdFirstStretch {
 public:
  // write takes the copy's text as it is made; a copy that would pass
  // maxBytes is of no use.
  VcdFirstStretch(const std::string& hostChannel, std::function<void(std::string_view)> write,
                  std::size_t maxBytes = MAX_FIRST_STRETCH_BYTES);

  void Feed(std::string_view piece);
  // After the last piece: how far the copy reaches, in microseconds from the
  // dump's first time, and whether it is all of the dump; or nullopt when
  // it is of no use (a line too long, a copy too large, a dump that cannot
  // be read).
  struct Reach {
    bool whole = false;
    std::int64_t micros = 0;
  };
  std::optional<Reach> Finish();

 private:
  void Line(std::string_view line);

  VcdEdgeReader host;   // read to the host line's first change
  VcdEdgeReader clock;  // of no signal: the time read
  std::optional<std::int64_t> firstChange;
  std::function<void(std::string_view)> write;
  std::size_t maxBytes;
  std::size_t copied = 0;
  std::string partialLine;
  bool copying = false;  // from the dump's first line on
  bool ended = false;
  bool unusable = false;
  std::int64_t reach = 0;
};

}  // namespace check::capture

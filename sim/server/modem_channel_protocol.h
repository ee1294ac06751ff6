#pragma once
// The side channel that carries the modem lines of a pseudo-terminal that
// boardsim serves (--pty LINK). A pseudo-terminal has data, a rate and a
// framing, but no RTS, DTR or CTS: boardsim listens on a Unix stream socket
// beside the link, LINK.modem, and whatever stands in for the host port's
// modem lines (the test library that a loader runs with) asks it there.
//
// Each request is two bytes, a kind and a set of lines; each is answered
// with one byte, the levels of all lines after it: RTS and DTR as the host
// last set them, CTS as the board drives it. Requests are answered in order,
// each once the board has seen it.

#include <cstdint>

namespace sim {

// What the socket's path adds to the link's.
inline constexpr char MODEM_CHANNEL_SUFFIX[] = ".modem";

// Request kinds: the lines' levels only; set the host's lines to exactly
// these; raise these; drop these.
inline constexpr std::uint8_t MODEM_REQUEST_GET = 'G';
inline constexpr std::uint8_t MODEM_REQUEST_SET = 'S';
inline constexpr std::uint8_t MODEM_REQUEST_RAISE = '+';
inline constexpr std::uint8_t MODEM_REQUEST_DROP = '-';

// The lines, one bit each: the host's two outputs and the board's CTS.
inline constexpr std::uint8_t MODEM_LINE_RTS = 0x01;
inline constexpr std::uint8_t MODEM_LINE_DTR = 0x02;
inline constexpr std::uint8_t MODEM_LINE_CTS = 0x04;

}  // namespace sim

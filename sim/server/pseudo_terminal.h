#pragma once
// The pseudo-terminal boardsim serves a board on (POSIX): the near end
// (the master) is boardsim's, the far end (/dev/pts/N) is the device a
// loader opens, named by a symbolic link. A loader's termios settings are
// the far end's, which the near end reads: the rate and the stop bits as
// the loader set them, and whether it asked for the RTS/CTS handshake.
// Linux keeps every pseudo-terminal at 8 data bits without parity, whatever
// a loader asks, so the framing's other parts cannot be seen.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/server/pty_session.h"

namespace sim {

class PseudoTerminal {
 public:
  // Makes a pseudo-terminal (raw at both ends, the near end non-blocking)
  // and points link at its far end, replacing in one step a link that was
  // there (never a file or folder of that name). Throws std::runtime_error
  // naming what failed.
  explicit PseudoTerminal(const std::filesystem::path& link);
  // Closes the near end: a loader that still has the far end open finds the
  // line hung up, as a USB adapter pulled out.
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The near end, for poll().
  int NearEnd() const { return nearEnd; }
  // The far end's device name.
  const std::string& FarEnd() const { return farEnd; }

  // The host's settings as the far end holds them now. Throws
  // std::runtime_error when they cannot be read.
  PtyHostSettings HostSettings() const;

  enum class ReadResult { Data, Nothing, HungUp };
  // Appends up to most of the host's bytes that are there, without waiting;
  // HungUp once every loader has closed the far end.
  ReadResult Read(std::size_t most, std::vector<std::uint8_t>& bytes) const;
  // Hands the far end what it takes now; erases that from bytes. False when
  // the far end is gone.
  bool Write(std::vector<std::uint8_t>& bytes) const;

 private:
  int nearEnd = -1;
  std::string farEnd;
};

}  // namespace sim

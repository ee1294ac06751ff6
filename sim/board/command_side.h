#pragma once
// What the board's loader answers to one received byte, and the interface of
// the two loaders (flash and RAM) that decode commands after the sync.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/board/serial_line.h"

namespace sim {

struct Answer {
  enum class Kind {
    Echo,      // the received byte sent back
    Checksum,  // sum of the command's bytes
    Result,    // flash result or completion code
    Busy,      // FINISH_BUSY before a completion code
    Noise,     // bytes the host must tolerate or drain (extra 0x7F, garbage)
  };
  Kind kind = Kind::Echo;
  std::uint8_t value = 0;
  Duration delay{};  // after the byte that caused it was received
};

// The board's one checksum rule: the sum modulo 256 of a command's bytes.
constexpr std::uint8_t AddToChecksum(std::uint8_t sum, std::uint8_t byte) {
  return static_cast<std::uint8_t>(sum + byte);
}

class CommandSide {
 public:
  virtual ~CommandSide() = default;

  // Takes one byte of a command (Idle(): its command byte) and appends the
  // board's answers to it.
  virtual void Receive(std::uint8_t byte, std::vector<Answer>& answers) = 0;
  // Between two commands: the next byte is a command byte.
  virtual bool Idle() const = 0;
  // The loader has started a program and reads nothing more.
  virtual bool Finished() const = 0;
  // A name for a command byte, for the report.
  virtual std::string_view KindOf(std::uint8_t code) const = 0;

  // The result or completion code the current command sends in place of
  // the one the board would choose; the board then acts on the sent one.
  void OverrideResult(std::optional<std::uint8_t> value) { resultOverride = value; }

 protected:
  std::uint8_t ChooseResult(std::uint8_t natural) const { return resultOverride.value_or(natural); }

 private:
  std::optional<std::uint8_t> resultOverride;
};

}  // namespace sim

#pragma once
// Everything the board received and did during one connection, for tests and
// for the simulator's JSON report. Times are in milliseconds since the
// connection began.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash_file_system.h"
#include "sim/ram_image.h"

namespace sim {

struct LineEdge {
  double atMs = 0;
  bool active = false;
};

// One command as the board decoded it.
struct DecodedCommand {
  std::uint8_t code = 0;
  std::string kind;                      // "header", "data", "start address", ...
  std::vector<std::uint8_t> bytes;       // as received, command byte first
  std::optional<std::uint8_t> checksum;  // as sent
  std::optional<std::uint8_t> result;    // result or completion code, as sent
  int busyBytes = 0;                     // FINISH_BUSY bytes sent before the code
  bool complete = false;                 // every byte of the command arrived
};

struct FlashSession {
  std::optional<std::string> programName;  // from the last header
  std::vector<std::uint8_t> date;          // its six date bytes
  std::optional<std::uint8_t> finalByte;
  std::vector<DataBlock> blocks;  // accepted into the open entry
  std::optional<std::uint32_t> startAddress;
  std::optional<std::uint8_t> completionCode;
  bool stored = false;  // the entry went into the file system
  std::optional<std::uint8_t> startResult;
  bool closingByteSeen = false;
  std::optional<std::uint8_t> byteAfterStart;  // what came after a start result 1
};

struct RamSession {
  std::vector<DataBlock> blocks;              // as received: word address, .X3 byte first
  RamImage image;                             // by byte address, as the binary it came from
  std::optional<std::uint32_t> startAddress;  // from the start block
  std::optional<std::uint8_t> confirmation;   // the byte after its checksum
  bool started = false;
};

struct ConnectionReport {
  std::uint32_t boardRate = 0;
  std::optional<std::uint8_t> syncByte;  // the one the board answered
  int syncPairsAnswered = 0;
  std::vector<DecodedCommand> commands;
  FlashSession flash;
  RamSession ram;

  std::vector<LineEdge> rtsEdges;
  std::vector<LineEdge> ctsEdges;
  int wakePulses = 0;

  // Line state at the end.
  bool finalHandshake = false;
  bool finalRts = false;
  std::uint32_t finalHostRate = 0;

  std::vector<std::uint8_t> fromHost;  // as the board received them (garbled where garbled)
  std::vector<std::uint8_t> toHost;    // as the board sent them
  int garbledFromHost = 0;             // bytes that crossed a format mismatch
  int ignoredFromHost = 0;             // received while asleep or waking, or after the end
  int receivedWhileCtsInactive = 0;    // the host sent although CTS was inactive
  bool disconnected = false;           // the board dropped the line (fault)
};

}  // namespace sim

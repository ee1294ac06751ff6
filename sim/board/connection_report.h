#pragma once
// Everything the board received and did during one connection, for tests and
// for the simulator's JSON report. Times are in milliseconds since the
// connection began.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/flash_file_system.h"
#include "sim/board/ram_image.h"

namespace sim {

// What a connection's report keeps, measured as its JSON text: about 8 MiB,
// so that a client that sends without end costs the server no more memory
// and the report file no more room (writing a report costs a few times its
// text: built, dumped, wrapped; boardsim stays below 64 MB resident). Each kept byte costs the
// three characters it is written as; a command, an edge or a block its fields. Once spent, nothing
// more is kept and the report says it is truncated; its counts go on.
class ReportBudget {
 public:
  static constexpr std::size_t TEXT_BYTES = 8 * 1024 * 1024;
  static constexpr std::size_t PER_BYTE = 3;
  static constexpr std::size_t PER_ITEM = 128;  // a command, an edge, a block's fields

  // Room for that much more text; false (from then on) when it is spent.
  bool Take(std::size_t textBytes) {
    if (truncated || textBytes > TEXT_BYTES - used) {
      truncated = true;
      return false;
    }
    used += textBytes;
    return true;
  }
  bool Truncated() const { return truncated; }

 private:
  std::size_t used = 0;
  bool truncated = false;
};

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
  std::uint64_t bytesFromHost = 0;     // all that reached the board, kept or not
  std::uint64_t bytesToHost = 0;       // all the board sent, kept or not
  // Bytes of the host that reached the board while its receive FIFO was
  // full (board_model.h): lost, as on the board.
  std::uint64_t overrunFromHost = 0;
  // Bytes of the board that arrived while the host port's input queue was
  // full: lost.
  std::uint64_t overrunAtHost = 0;
  int garbledFromHost = 0;           // bytes that crossed a format mismatch
  int ignoredFromHost = 0;           // received while asleep or waking, or after the end
  int receivedWhileCtsInactive = 0;  // the host sent although CTS was inactive
  bool disconnected = false;         // the board dropped the line (fault)
  // The command-phase faults set that met nothing they apply to, as their
  // options name them ("corrupt-echo 4:7", "result 4:0"): the loader's
  // commands never reached them in this connection.
  std::vector<std::string> faultsNeverApplied;

  ReportBudget budget;  // what the lists and bytes above keep; truncated once spent
};

}  // namespace sim

#pragma once
// What `c6xcheck wire` reads off a wire transcript, in the protocol's terms:
// the connection (wake-up, CTS wait, sync pairs), each command with its
// echo, checksum and result, the first point where the exchange went wrong,
// and a summary of rate, bytes and times. Times are microseconds since the
// line was opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/fault_kind.h"
#include "transcript/transcript_event.h"

namespace check {

enum class WireLoader { Unknown, Flash, Ram };
enum class RamMode { Unknown, Save, Fast };

// One pair of sync bytes and what the host read after it.
struct SyncPair {
  std::int64_t micros = 0;
  unsigned rate = 0;                  // the line's rate when it went out
  std::optional<std::uint8_t> reply;  // the first byte the board sent back, if any
  bool answered = false;              // the reply is the sync byte
};

// The sync pairs listed; a loader that tries for hours makes many more.
inline constexpr std::size_t MAX_LISTED_SYNC_PAIRS = 100;

struct WireConnection {
  std::optional<std::int64_t> wakeUp;     // the RTS pulse
  bool wakeUpCaptured = true;             // false: a capture without RTS and CTS
  std::optional<std::int64_t> ctsReady;   // the end of the CTS wait
  std::size_t ctsLooks = 0;               // host: modem status looks during the wait
  std::vector<SyncPair> pairs;            // the first MAX_LISTED_SYNC_PAIRS
  std::size_t pairsNotListed = 0;         // the pairs after those
  std::optional<unsigned> answeredRate;   // the rate of the pair the board answered
  std::optional<std::int64_t> connected;  // the board's answer to a pair
  std::size_t staleBytes = 0;             // read away between the sync and the first command
};

enum class CommandKind {
  ProgramHeader,  // flash CMD_START_DOWNLOAD
  FlashData,      // CMD_LOAD_DATA
  StartAddress,   // CMD_LOAD_START_ADDRESS
  Finish,         // CMD_FINISH_DOWNLOAD
  StartProgram,   // CMD_START_PROGRAM
  RamData,        // CMD_RAM_LOAD_DATA
  RamStart,       // CMD_RAM_START
  Unknown,        // a byte that begins no command of the loader
};

// Where an exchange went wrong, in the words the loaders' result file uses
// too (run/fault_kind.h).
using FaultKind = run::FaultKind;

struct WireFault {
  FaultKind kind = FaultKind::CutShort;
  std::int64_t micros = 0;
  std::size_t event = 0;               // index of the event where it shows
  std::size_t line = 0;                // that event's line in the file, from 1
  std::string what;                    // one line, in the protocol's terms
  std::optional<std::size_t> command;  // index into WireReport::commands
  std::vector<std::string> console;    // the program's last console lines
};

inline WireFault FaultAt(FaultKind kind, std::int64_t micros, std::string what) {
  WireFault fault;
  fault.kind = kind;
  fault.micros = micros;
  fault.what = std::move(what);
  return fault;
}

struct ProtocolCommand {
  CommandKind kind = CommandKind::Unknown;
  std::int64_t micros = 0;     // its first byte
  std::int64_t endMicros = 0;  // its last byte either way
  bool failurePath = false;    // a start command sent after an earlier fault
  std::uint8_t commandByte = 0;
  std::size_t bytesSent = 0;         // by the host, the command byte included
  std::size_t bytesAnswered = 0;     // by the board: echoes, checksum, result, busy bytes
  std::uint64_t byteTimes = 0;       // wire time of both, in byte times
  bool wholeBlock = false;           // sent in one go, echoes read afterwards (RAM fast mode)
  std::size_t syncBytesSkipped = 0;  // 0x7F before the header's first echo

  // Program header.
  std::string name;
  std::vector<std::uint8_t> date;  // day, month, year, hour, minute, second
  std::optional<std::uint8_t> finalByte;
  // Blocks.
  std::optional<std::uint32_t> address;
  std::optional<std::uint32_t> blockLength;  // the size field: the whole block's bytes
  // Answers after the body.
  std::optional<std::uint8_t> checksum;  // as the board sent it
  std::uint8_t expectedChecksum = 0;
  std::optional<std::uint8_t> result;  // result, completion code or the RAM confirmation
  std::size_t busyBytes = 0;
  bool closingByte = false;  // the flash start command was followed by the closing byte

  bool echoesMatched = true;
  bool complete = false;  // the whole exchange went as it should
  std::string problem;    // what went wrong in it first, if anything did
};

struct WirePhase {
  std::string name;
  std::int64_t micros = 0;  // how long it took
};

struct WireSummary {
  unsigned rate = 0;  // of the answered pair, else the line's last rate
  std::size_t attempts = 0;
  std::size_t hostBytes = 0;   // sent by the host during the download
  std::size_t boardBytes = 0;  // sent by the board during the download
  std::uint64_t byteTimes = 0;
  double wireSeconds = 0;            // byteTimes at the rate, 10 bits per byte
  double downloadSeconds = 0;        // measured: the first command byte to the last byte
  std::optional<double> efficiency;  // wireSeconds / downloadSeconds
  std::vector<WirePhase> phases;
};

struct WireReport {
  transcript::Header header;
  WireLoader loader = WireLoader::Unknown;
  RamMode ramMode = RamMode::Unknown;
  WireConnection connection;
  // Every command, when the decoding was asked to keep them (DecodeWire of a
  // parsed transcript); a decoding that streams them keeps none.
  std::vector<ProtocolCommand> commands;
  std::size_t commandCount = 0;
  std::optional<ProtocolCommand> faultCommand;  // the command the first fault lies in
  std::optional<WireFault> fault;               // the first one
  std::optional<std::int64_t> exitCode;
  bool cutShort = false;       // no close at the end
  std::int64_t endMicros = 0;  // the last event
  WireSummary summary;
};

// Takes each command of a report in order, with its index from 0 and the
// report's first fault when it lies in this command (nullptr else).
using CommandObserver =
    std::function<void(const ProtocolCommand&, std::size_t index, const WireFault* fault)>;

// 0 when the exchange went well, 1 when a fault was found.
int ExitCode(const WireReport& report);

}  // namespace check

#pragma once
// The board's resident loader from its wake-up on: it waits for sync pairs,
// echoes them, picks the flash or the RAM loader by the sync byte (0x7F or
// 0x0F), then hands every byte to that loader and applies the configured
// faults to what it answers. Pure: bytes in, answers out.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/board/command_side.h"
#include "sim/board/connection_report.h"
#include "sim/board/flash_file_system.h"

namespace sim {

struct Reaction {
  std::vector<Answer> answers;      // in the order the board sends them
  bool disconnect = false;          // the board drops the line
  std::optional<Duration> ctsHold;  // CTS goes inactive for this long
};

// Which of the command-phase faults met what they apply to.
struct AppliedFaults {
  bool corruptEcho = false;
  bool wrongChecksum = false;
  std::set<int> results;  // the commands whose result or completion code was overridden
  bool silent = false;
  bool disconnect = false;
  bool ctsHold = false;
};

// The faults of config that were never applied, as their options name them.
std::vector<std::string> FaultsNeverApplied(const BoardConfig& config,
                                            const AppliedFaults& applied);

class ResidentLoader {
 public:
  // config, flash, report and applied must outlive the loader, which notes
  // each fault it applies in applied.
  ResidentLoader(const BoardConfig& config, FlashFileSystem& flash, ConnectionReport& report,
                 AppliedFaults& applied);

  // One byte as the board received it (already garbled where it crossed a
  // format mismatch). Bytes that are neither a sync byte nor part of the
  // protocol after the sync are ignored and counted in the report.
  Reaction Receive(std::uint8_t byte);

 private:
  void ReceiveSync(std::uint8_t byte, Reaction& reaction);
  void ReceiveCommandByte(std::uint8_t byte, Reaction& reaction);
  void ApplyFaults(std::vector<Answer>& answers, int byteInCommand);
  void Record(const std::vector<Answer>& answers, DecodedCommand& command);

  const BoardConfig& config;
  FlashFileSystem& flash;
  ConnectionReport& report;
  AppliedFaults& applied;
  std::unique_ptr<CommandSide> side;  // once synced
  int syncBytesSeen = 0;              // at the board's own format
  int syncBytesAnswered = 0;
  int commandsSeen = 0;
  bool keptCommand = false;      // the command in progress is the report's last
  DecodedCommand unkeptCommand;  // else this one
  int byteInCommand = 0;
  int commandPhaseBytes = 0;
  bool firstEchoSent = false;
  bool silent = false;
};

}  // namespace sim

#pragma once
// The board's flash loader: program header, data and start-address blocks,
// completion and program start, against the flash file system.
//
// Its choices where the host cannot tell: a header opens an entry unless the
// name is stored already; data and start address are taken only into an
// open entry (else refused with 0), data only while the flash has room; a
// malformed data block (size below 8, another record kind) is answered 1 but
// spoils the entry. Completion answers, in this order of checks, 0 without
// an open entry, 2 for a spoiled entry, 1 without a start address, 3 when
// the file system holds its 63 programs, else 4 and stores the entry. The
// start command answers 1 when a program of the last header's name is
// stored (loaded now or before), else 0; after a 1 it reads one more byte,
// the closing byte, and nothing after it.

#include <optional>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/board/command_side.h"
#include "sim/board/connection_report.h"
#include "sim/board/data_block_decoder.h"
#include "sim/board/flash_file_system.h"

namespace sim {

class FlashSide : public CommandSide {
 public:
  // The session's blocks are kept while the budget has room for them.
  FlashSide(const BoardConfig& config, FlashFileSystem& flash, FlashSession& session,
            ReportBudget& budget);

  void Receive(std::uint8_t byte, std::vector<Answer>& answers) override;
  bool Idle() const override { return state == State::Idle; }
  bool Finished() const override { return state == State::Done; }
  std::string_view KindOf(std::uint8_t code) const override;

 private:
  enum class State { Idle, Name, Date, FinalByte, DataBlock, StartAddress, ClosingByte, Done };

  void StartCommand(std::uint8_t code, std::vector<Answer>& answers);
  void EndHeader(std::vector<Answer>& answers);
  void EndDataBlock(std::vector<Answer>& answers);
  void EndStartAddress(std::vector<Answer>& answers);
  void Finish(std::vector<Answer>& answers);
  void StartProgram(std::vector<Answer>& answers);
  void SendChecksumAndResult(std::uint8_t natural, std::vector<Answer>& answers);

  struct OpenEntry {
    StoredProgram program;
    bool spoiled = false;
    bool hasStartAddress = false;
  };

  const BoardConfig& config;
  FlashFileSystem& flash;
  FlashSession& session;
  ReportBudget& budget;
  State state = State::Idle;
  std::uint8_t sum = 0;
  std::uint8_t sentResult = 0;
  std::string name;
  std::vector<std::uint8_t> date;
  DataBlockDecoder block;
  AddressDecoder address;
  std::optional<OpenEntry> entry;
};

}  // namespace sim

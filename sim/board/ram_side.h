#pragma once
// The board's RAM loader: data blocks written into the memory image, and
// the start block, which with its confirmation 0x05 starts the program.
// A block's address counts 32-bit words, as the lane files do: its words land
// at byte address 4 * address on, each with its .X0 byte lowest (RamImage).
// The session keeps every block as it came, too; both only when told to
// record the bytes (the image is seen nowhere but in the report).
// There are no result bytes. A malformed data block (size below 8, another
// record kind) is echoed and summed but writes nothing; a start block whose
// confirmation is not 0x05 is echoed and starts nothing.

#include <vector>

#include "sim/board/command_side.h"
#include "sim/board/connection_report.h"
#include "sim/board/data_block_decoder.h"

namespace sim {

class RamSide : public CommandSide {
 public:
  // Blocks are kept while the budget has room for them.
  RamSide(RamSession& session, bool recordBytes, ReportBudget& budget)
      : session(session), recordBytes(recordBytes), budget(budget) {}

  void Receive(std::uint8_t byte, std::vector<Answer>& answers) override;
  bool Idle() const override { return state == State::Idle; }
  bool Finished() const override { return state == State::Done; }
  std::string_view KindOf(std::uint8_t code) const override;

 private:
  enum class State { Idle, DataBlock, StartAddress, Confirmation, Done };

  RamSession& session;
  bool recordBytes;
  ReportBudget& budget;
  State state = State::Idle;
  std::uint8_t sum = 0;
  DataBlockDecoder block;
  AddressDecoder address;
};

}  // namespace sim

/*
 * Runs the RAM loader as a state machine fed one byte at a time. Each byte taken before the
 * program starts is echoed, and the byte that completes a data block or a start address is also
 * answered with the running checksum. The command byte picks the decoder, the decoder tells when
 * its data is complete, and the results go into the session.
 */
#include "sim/board/ram_side.h"

#include "board_protocol/board_constants.h"

using namespace board_protocol;

namespace sim {

std::string_view RamSide::KindOf(std::uint8_t code) const {
  switch (code) {
    case CMD_RAM_LOAD_DATA: return "ram data";
    case CMD_RAM_START: return "ram start";
    default: return "unknown";
  }
}

void RamSide::Receive(std::uint8_t byte, std::vector<Answer>& answers) {
  if (state == State::Done) return;
  answers.push_back({Answer::Kind::Echo, byte});
  switch (state) {
    case State::Idle:
      // The command byte seeds the checksum. An unknown code leaves the state at Idle, so the next
      // byte is read as a command again.
      sum = byte;
      if (byte == CMD_RAM_LOAD_DATA) {
        block = DataBlockDecoder{};
        state = State::DataBlock;
      } else if (byte == CMD_RAM_START) {
        address = AddressDecoder{};
        state = State::StartAddress;
      }
      break;
    case State::DataBlock:
      sum = AddToChecksum(sum, byte);
      if (!block.Take(byte)) break;
      answers.push_back({Answer::Kind::Checksum, sum});
      // The image and the block each cost the report their bytes.
      if (const std::optional<DataBlock> decoded = block.Block();
          decoded && recordBytes &&
          budget.Take(
              2 * (ReportBudget::PER_ITEM + ReportBudget::PER_BYTE * decoded->payload.size()))) {
        session.image.WriteLaneWords(decoded->address, decoded->payload);
        session.blocks.push_back(*decoded);
      }
      state = State::Idle;
      break;
    case State::StartAddress:
      sum = AddToChecksum(sum, byte);
      if (!address.Take(byte)) break;
      answers.push_back({Answer::Kind::Checksum, sum});
      session.startAddress = address.Address();
      state = State::Confirmation;
      break;
    case State::Confirmation:
      session.confirmation = byte;
      if (byte == RAM_START_CONFIRMATION) {
        session.started = true;
        state = State::Done;
      } else {
        // The address stays in the session, but the loader accepts commands again.
        state = State::Idle;
      }
      break;
    case State::Done: break;
  }
}

}  // namespace sim

/*
 * Decodes flash commands byte by byte and turns each byte into the answers the board sends back.
 * Receive echoes the byte, adds it to the running sum and passes it to the current state; the last
 * byte of a command calls its End method, or Finish or StartProgram for one-byte commands, which
 * answers and returns to Idle unless a program starts. A header opens the entry that data and
 * start address fill, and Finish moves it into the file system. Decisions follow the result
 * actually sent, which an override may have changed.
 */
#include "sim/board/flash_side.h"

#include <algorithm>

#include "board_protocol/board_constants.h"

using namespace board_protocol;

namespace sim {

FlashSide::FlashSide(const BoardConfig& config, FlashFileSystem& flash, FlashSession& session,
                     ReportBudget& budget)
    : config(config), flash(flash), session(session), budget(budget) {}

std::string_view FlashSide::KindOf(std::uint8_t code) const {
  switch (code) {
    case CMD_START_DOWNLOAD: return "header";
    case CMD_LOAD_START_ADDRESS: return "start address";
    case CMD_LOAD_DATA: return "data";
    case CMD_FINISH_DOWNLOAD: return "finish";
    case CMD_START_PROGRAM: return "start program";
    default: return "unknown";
  }
}

void FlashSide::Receive(std::uint8_t byte, std::vector<Answer>& answers) {
  // The closing byte is the one byte of the protocol the board does not echo.
  if (state == State::ClosingByte) {
    session.closingByteSeen = byte == CLOSING_BYTE;
    session.byteAfterStart = byte;
    state = State::Done;
    return;
  }
  if (state == State::Done) return;
  // The echo is queued before the command's handler runs, so it precedes any checksum and result
  // the same byte causes.
  answers.push_back({Answer::Kind::Echo, byte});
  sum = AddToChecksum(sum, byte);
  switch (state) {
    case State::Idle: StartCommand(byte, answers); break;
    case State::Name:
      if (byte == 0) {
        state = State::Date;
      } else {
        name.push_back(static_cast<char>(byte));
      }
      break;
    case State::Date:
      date.push_back(byte);
      if (date.size() == 6) state = State::FinalByte;
      break;
    case State::FinalByte:
      session.finalByte = byte;
      EndHeader(answers);
      break;
    case State::DataBlock:
      if (block.Take(byte)) EndDataBlock(answers);
      break;
    case State::StartAddress:
      if (address.Take(byte)) EndStartAddress(answers);
      break;
    case State::ClosingByte:
    case State::Done: break;
  }
}

void FlashSide::StartCommand(std::uint8_t code, std::vector<Answer>& answers) {
  // Assigned, not added: Receive has just added this byte to the sum left by the previous command.
  sum = code;
  switch (code) {
    case CMD_START_DOWNLOAD:
      name.clear();
      date.clear();
      state = State::Name;
      break;
    case CMD_LOAD_DATA:
      block = DataBlockDecoder{};
      state = State::DataBlock;
      break;
    case CMD_LOAD_START_ADDRESS:
      address = AddressDecoder{};
      state = State::StartAddress;
      break;
    case CMD_FINISH_DOWNLOAD: Finish(answers); break;
    case CMD_START_PROGRAM: StartProgram(answers); break;
    default: break;  // echoed, nothing else: the board waits for a command it knows
  }
}

void FlashSide::SendChecksumAndResult(std::uint8_t natural, std::vector<Answer>& answers) {
  answers.push_back({Answer::Kind::Checksum, sum});
  // Kept for the callers, which change their state by the code that was sent, not by the natural
  // one.
  sentResult = ChooseResult(natural);
  answers.push_back({Answer::Kind::Result, sentResult});
  state = State::Idle;
}

void FlashSide::EndHeader(std::vector<Answer>& answers) {
  // Recorded before the result is chosen, so even a header refused for an existing name lets
  // StartProgram find that stored program.
  session.programName = name;
  session.date = date;
  session.blocks.clear();
  session.startAddress.reset();
  session.completionCode.reset();
  session.stored = false;
  entry.reset();
  SendChecksumAndResult(flash.Contains(name) ? RESULT_NAME_EXISTS : RESULT_OK, answers);
  if (sentResult != RESULT_OK) return;
  OpenEntry opened;
  opened.program.name = name;
  std::copy(date.begin(), date.end(), opened.program.date.begin());
  opened.program.finalByte = *session.finalByte;
  entry = std::move(opened);
}

void FlashSide::EndDataBlock(std::vector<Answer>& answers) {
  const std::optional<DataBlock> decoded = block.Block();
  std::uint8_t natural = RESULT_OK;
  if (!entry) {
    natural = RESULT_FLASH_FULL;
  } else if (decoded && decoded->payload.size() + entry->program.DataBytes() > flash.FreeBytes()) {
    natural = RESULT_FLASH_FULL;
  }
  SendChecksumAndResult(natural, answers);
  if (sentResult != RESULT_OK || !entry) return;
  if (!decoded) {
    // The host still gets the good result here; Finish is where the malformed block shows.
    entry->spoiled = true;
    return;
  }
  // Only the report's copy depends on the budget; the entry takes the block either way, so a
  // truncated report does not change what is stored.
  if (config.recordBytes &&
      budget.Take(ReportBudget::PER_ITEM + ReportBudget::PER_BYTE * decoded->payload.size()))
    session.blocks.push_back(*decoded);
  entry->program.blocks.push_back(*decoded);
}

void FlashSide::EndStartAddress(std::vector<Answer>& answers) {
  SendChecksumAndResult(entry ? RESULT_OK : RESULT_START_ADDRESS_FAILED, answers);
  if (sentResult != RESULT_OK || !entry) return;
  entry->program.startAddress = address.Address();
  entry->hasStartAddress = true;
  session.startAddress = address.Address();
}

void FlashSide::Finish(std::vector<Answer>& answers) {
  answers.push_back({Answer::Kind::Checksum, sum});
  // Delays count from the command byte: 3 busy bytes at an interval of 100 ms are due at 100, 200
  // and 300 ms, and the completion code at 300 ms, behind the last of them in the list.
  for (int i = 1; i <= config.busyBytes; ++i) {
    answers.push_back({Answer::Kind::Busy, FINISH_BUSY, config.busyInterval * i});
  }
  std::uint8_t natural = FINISH_DONE;
  if (!entry) {
    natural = FINISH_BAD_START_DOWNLOAD;
  } else if (entry->spoiled) {
    natural = FINISH_BAD_LOAD_DATA;
  } else if (!entry->hasStartAddress) {
    natural = FINISH_BAD_START_ADDRESS;
  } else if (flash.Full() && !flash.Contains(entry->program.name)) {
    natural = FINISH_TOO_MANY_PROGRAMS;
  }
  sentResult = ChooseResult(natural);
  answers.push_back({Answer::Kind::Result, sentResult, config.busyInterval * config.busyBytes});
  session.completionCode = sentResult;
  // An override to another code keeps a good entry out of the file system; an override to done
  // without an entry stores nothing.
  if (sentResult == FINISH_DONE && entry) {
    flash.Store(std::move(entry->program));
    session.stored = true;
  }
  // Dropped whatever the code was, so another download needs a new header.
  entry.reset();
  state = State::Idle;
}

void FlashSide::StartProgram(std::vector<Answer>& answers) {
  const bool stored = session.programName && flash.Contains(*session.programName);
  SendChecksumAndResult(stored ? RESULT_OK : RESULT_NOT_STARTED, answers);
  session.startResult = sentResult;
  if (sentResult == RESULT_OK) state = State::ClosingByte;
}

}  // namespace sim

/*
 * Decodes a loader's conversation with the board into one ProtocolCommand after the other, from
 * the bytes the host sent and the bytes the board answered. DecodeCommands looks at the next host
 * byte, picks the command it begins and lets the function for that command walk its exchange
 * through a CommandReader. The reader holds the two positions in the streams, the time and event
 * of the last byte taken, and the first fault found. The steps return false or nothing once the
 * exchange cannot go on, so a command function stops there with what it has gathered. Each
 * finished or broken command goes to the caller's callback, which can end the decoding.
 */
#include "check/wire/wire_commands.h"

#include "board_protocol/board_constants.h"
#include "check/wire/wire_messages.h"
#include "platform/text_format.h"

namespace check {

namespace {

// What a damaged frame read as, for its fault's text.
std::string ReadAs(std::optional<std::uint8_t> value) {
  // Empty where the frame gave no value, so the fault's text then says nothing about one. The
  // braces widen the byte to the unsigned that the format takes.
  return value ? platform::FormatText(text::FRAMING_ERROR_READ_AS, unsigned{*value}) : "";
}

// Reads one command after the other off the two byte streams, as the host
// reads the board's answers: strictly in turn.
class CommandReader {
 public:
  // Both positions are indexes into the whole of each end's bytes and only move forward, so a byte
  // taken here is not read again.
  CommandReader(HostView view, std::size_t host, std::size_t board)
      : view(view), host(host), board(board) {}

  // Asking may read the transcript further. It must be false before PeekHost or Begin is called,
  // as both dereference the byte.
  bool HostDone() { return view.host.At(host) == nullptr; }
  const WireByte& PeekHost() { return *view.host.At(host); }
  // True once either end's bytes ran out inside a command. That is no fault: the transcript just
  // stops there.
  bool EndsInCommand() const { return ranOut; }
  // For the end of the decoding only: a moved-from optional still counts as filled, so Faulted
  // would stay true with an emptied text.
  std::optional<WireFault> TakeFault() { return std::move(fault); }
  bool Faulted() const { return fault.has_value(); }
  const std::optional<WireFault>& Fault() const { return fault; }
  // Names the command the first fault lies in, once it is known.
  void PlaceFault(std::size_t commandIndex) {
    // Called after every command, but only the first call that finds a fault sets the index; later
    // commands leave it alone.
    if (fault && !fault->command) fault->command = commandIndex;
  }

  // Looks at the command's first byte without taking it: the command's function takes it next,
  // which counts it in bytesSent. The byte's value is there to dereference because WireBytes
  // queues no host byte without one.
  ProtocolCommand Begin(CommandKind kind) {
    ProtocolCommand command;
    command.kind = kind;
    command.commandByte = *PeekHost().value;
    command.micros = PeekHost().micros;
    // A fault at the first byte (no command begins with it) lies there.
    command.endMicros = command.micros;
    // Set before any byte is taken, so that a Fail right after Begin points at this byte and not
    // at the last one of the command before.
    lastEvent = PeekHost().event;
    lastLine = PeekHost().line;
    return command;
  }

  // The host's next byte of the command and its echo; the byte sent, or
  // nothing where the exchange ends (a fault, or no more bytes).
  std::optional<std::uint8_t> SendEchoed(ProtocolCommand& command) {
    const std::optional<std::uint8_t> sent = TakeSent(command);
    if (!sent) return std::nullopt;
    // The sum wraps at 8 bits: 0xF0 and then 0x20 give 0x10. The byte is added before its echo is
    // read, as the sum is over what was sent, not over what came back.
    command.expectedChecksum = static_cast<std::uint8_t>(command.expectedChecksum + *sent);
    if (!ReadEcho(command, *sent)) return std::nullopt;
    return sent;
  }

  // The board's echo of a byte just sent.
  bool ReadEcho(ProtocolCommand& command, std::uint8_t sent) {
    // Together with the sent byte this makes two byte times per echoed byte: a start address
    // command of 1 + 4 echoed bytes costs 10, and its checksum and result make it 12.
    const std::optional<std::uint8_t> echo = ReadAnswer(command, text::WHAT_ECHO);
    if (!echo) return false;
    ++command.byteTimes;  // the byte itself; the echo counted as an answer
    if (*echo != sent) {
      Fail(command, FaultKind::EchoMismatch,
           platform::FormatText(text::ECHO_MISMATCH, command.bytesSent, unsigned{sent},
                                unsigned{*echo}));
      return false;
    }
    return true;
  }

  // The next byte the host sent, without an echo to wait for.
  std::optional<std::uint8_t> TakeSent(ProtocolCommand& command) {
    // Running out of bytes is kept apart from a fault: it sets ranOut, which ends the loop in
    // DecodeCommands after this command.
    if (HostDone()) {
      ranOut = true;
      return std::nullopt;
    }
    const WireByte& byte = *view.host.At(host++);
    ++command.bytesSent;
    command.endMicros = byte.micros;
    // The start of the wait that a silence is measured from, should the board not answer this
    // byte.
    lastMicros = byte.micros;
    lastEvent = byte.event;
    lastLine = byte.line;
    // The only damage to look for here: WireBytes queues neither breaks nor silences for the host.
    if (byte.condition == LineCondition::FramingError) {
      Fail(command, FaultKind::FramingError,
           platform::FormatText(text::FRAMING_ERROR_HOST, command.bytesSent,
                                ReadAs(byte.value).c_str()));
      return std::nullopt;
    }
    return byte.value;
  }

  // The board's next byte (echo, checksum, result, ...): what, for the
  // fault if none came.
  std::optional<std::uint8_t> ReadAnswer(ProtocolCommand& command, const char* what) {
    // The one place that moves the board's position. A byte that arrived whole adds one to
    // byteTimes, so callers that count differently correct it afterwards.
    const WireByte* next = view.board.At(board);
    if (next == nullptr) {
      ranOut = true;
      return std::nullopt;
    }
    ++board;
    const WireByte& byte = *next;
    command.endMicros = byte.micros;
    lastEvent = byte.event;
    lastLine = byte.line;
    // The frame's condition is tested before the missing value, since a break, and a framing error
    // without a byte, have no value either and would otherwise be told as a silence.
    if (byte.condition == LineCondition::FramingError) {
      Fail(command, FaultKind::FramingError,
           platform::FormatText(text::FRAMING_ERROR_BOARD, what, ReadAs(byte.value).c_str()));
      return std::nullopt;
    }
    if (byte.condition == LineCondition::Break) {
      Fail(command, FaultKind::Break, platform::FormatText(text::BREAK_BOARD, what));
      return std::nullopt;
    }
    if (!byte.value) {
      // From the last good byte of either end to the event that ended the wait, in milliseconds: a
      // byte at 2000000 us and a time-out at 2500000 us give 500.
      Fail(command, FaultKind::Silence,
           platform::FormatText(text::SILENCE, what,
                                static_cast<long long>((byte.micros - lastMicros) / 1000)));
      return std::nullopt;
    }
    lastMicros = byte.micros;
    ++command.bytesAnswered;
    ++command.byteTimes;
    return byte.value;
  }

  // Whether the host's next byte went out before the board's next byte came:
  // a block sent whole, its echoes read afterwards.
  bool NextSentBeforeAnswer() {
    // Only looks, and moves neither position. The order is that of the events: with the block in
    // event 10 and the echoes in event 11 the answer is true; with a byte in event 10, its echo in
    // 11 and the next byte in 12 it is false. No answer at all counts as sent before, no further
    // host byte as not.
    const WireByte* sent = view.host.At(host);
    if (sent == nullptr) return false;
    const WireByte* answer = view.board.At(board);
    return answer == nullptr || sent->event < answer->event;
  }

  // Marks the command and records the fault at the last byte taken. The command keeps its own
  // first problem even when an earlier command already holds the reader's fault. The text is
  // copied into the problem before it is moved on.
  void Fail(ProtocolCommand& command, FaultKind kind, std::string what) {
    command.echoesMatched = command.echoesMatched && kind != FaultKind::EchoMismatch;
    if (command.problem.empty()) command.problem = what;
    FailAt(command.endMicros, lastEvent, lastLine, kind, std::move(what));
  }
  void FailAt(std::int64_t micros, std::size_t event, std::size_t line, FaultKind kind,
              std::string what) {
    // Only the first fault of the whole decoding is kept; what follows it is often just its
    // consequence.
    if (fault) return;
    fault = FaultAt(kind, micros, std::move(what));
    fault->event = event;
    fault->line = line;
  }

  // The checksum after the body, compared with the sum of the bytes sent.
  bool ReadChecksum(ProtocolCommand& command) {
    // Kept in the command even when it is wrong, so that both sums can be shown. The checksum
    // itself is not added to the expected one.
    command.checksum = ReadAnswer(command, text::WHAT_CHECKSUM);
    if (!command.checksum) return false;
    if (*command.checksum != command.expectedChecksum) {
      Fail(command, FaultKind::WrongChecksum,
           platform::FormatText(text::WRONG_CHECKSUM, unsigned{*command.checksum},
                                unsigned{command.expectedChecksum}));
      return false;
    }
    return true;
  }

  // A flash result byte: RESULT_OK, or the command's refusal (its value and
  // what it means), or a value the loader does not know.
  bool ReadResult(ProtocolCommand& command, std::uint8_t refusal, const char* meaning) {
    // The value stays in the command whether it is a success or a refusal; empty means that no
    // result byte came.
    command.result = ReadAnswer(command, text::WHAT_RESULT);
    if (!command.result) return false;
    if (*command.result == board_protocol::RESULT_OK) return true;
    Fail(command, FaultKind::Refused,
         *command.result == refusal
             ? platform::FormatText(text::REFUSED, unsigned{*command.result}, meaning)
             : platform::FormatText(text::UNKNOWN_RESULT, unsigned{*command.result}));
    return false;
  }

 private:
  HostView view;
  std::size_t host;
  std::size_t board;
  std::int64_t lastMicros = 0;
  std::size_t lastEvent = 0;  // of the last byte taken
  std::size_t lastLine = 0;
  bool ranOut = false;
  std::optional<WireFault> fault;
};

// Four bytes, most significant first, each echoed.
bool SendAddress(CommandReader& reader, ProtocolCommand& command) {
  // Shifted in byte by byte: 0x00, 0x40, 0x10, 0x00 give 0x00401000. The command gets its address
  // only when all the bytes were echoed, never a part of one.
  std::uint32_t address = 0;
  for (int i = 0; i < board_protocol::ADDRESS_BYTES; ++i) {
    const auto byte = reader.SendEchoed(command);
    if (!byte) return false;
    address = address << 8 | *byte;
  }
  command.address = address;
  return true;
}

// Size (2), kind and address of a data block, each echoed; the data after.
bool SendBlockHead(CommandReader& reader, ProtocolCommand& command) {
  const auto high = reader.SendEchoed(command);
  if (!high) return false;
  const auto low = reader.SendEchoed(command);
  if (!low) return false;
  // High byte first: 0x01 and 0x2C make 300.
  command.blockLength = std::uint32_t{*high} << 8 | *low;
  if (!reader.SendEchoed(command)) return false;  // the record kind
  return SendAddress(reader, command);
}

// The block's length counts from the command byte on, as bytesSent does. After the head, 1 + 2 + 1
// + 4 = 8 bytes are out, so a length of 300 leaves 292 data bytes, and a length of 8 or less
// leaves none.
bool SendRestOfBlock(CommandReader& reader, ProtocolCommand& command) {
  while (command.bytesSent < *command.blockLength) {
    if (!reader.SendEchoed(command)) return false;
  }
  return true;
}

// Reads the first echo by hand, because ReadEcho would take a sync byte for a mismatch. After it
// come the name up to its end byte, the date and one final byte, each echoed, then checksum and
// result.
ProtocolCommand ProgramHeader(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::ProgramHeader);
  reader.TakeSent(command);
  // The board may send sync bytes before the first echo; the host drops them.
  std::optional<std::uint8_t> echo;
  // Stops at the first byte that is no sync byte, or with an empty echo when the answer failed or
  // ran out. Each byte skipped has still cost a byte time in ReadAnswer.
  while ((echo = reader.ReadAnswer(command, text::WHAT_ECHO)) &&
         *echo == board_protocol::SYNC_BYTE_FLASH) {
    ++command.syncBytesSkipped;
  }
  if (!echo) return command;
  // The command byte itself, which ReadEcho would have counted.
  ++command.byteTimes;
  if (*echo != board_protocol::CMD_START_DOWNLOAD) {
    reader.Fail(
        command, FaultKind::EchoMismatch,
        platform::FormatText(text::ECHO_MISMATCH, std::size_t{1},
                             unsigned{board_protocol::CMD_START_DOWNLOAD}, unsigned{*echo}));
    return command;
  }
  for (;;) {
    const auto byte = reader.SendEchoed(command);
    if (!byte) return command;
    // The end byte is sent, echoed and summed like the rest, but is not part of the name.
    if (*byte == board_protocol::NAME_END) break;
    command.name += static_cast<char>(*byte);
  }
  for (int i = 0; i < board_protocol::DATE_BYTES; ++i) {
    const auto byte = reader.SendEchoed(command);
    if (!byte) return command;
    command.date.push_back(*byte);
  }
  command.finalByte = reader.SendEchoed(command);
  if (!command.finalByte) return command;
  command.complete =
      reader.ReadChecksum(command) &&
      reader.ReadResult(command, board_protocol::RESULT_NAME_EXISTS, text::REFUSAL_NAME_EXISTS);
  return command;
}

ProtocolCommand FlashData(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::FlashData);
  // The order of the terms is the order on the wire, and the first that fails keeps the later ones
  // from taking bytes that are not theirs.
  command.complete =
      reader.SendEchoed(command) && SendBlockHead(reader, command) &&
      SendRestOfBlock(reader, command) && reader.ReadChecksum(command) &&
      reader.ReadResult(command, board_protocol::RESULT_FLASH_FULL, text::REFUSAL_FLASH_FULL);
  return command;
}

ProtocolCommand StartAddress(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::StartAddress);
  command.complete = reader.SendEchoed(command) && SendAddress(reader, command) &&
                     reader.ReadChecksum(command) &&
                     reader.ReadResult(command, board_protocol::RESULT_START_ADDRESS_FAILED,
                                       text::REFUSAL_START_ADDRESS);
  return command;
}

// Gives a text for any code, so that a completion code the loader does not know can still be
// reported.
const char* CompletionCodeName(std::uint8_t code) {
  switch (code) {
    case board_protocol::FINISH_BAD_START_DOWNLOAD: return text::FINISH_BAD_START_DOWNLOAD;
    case board_protocol::FINISH_BAD_START_ADDRESS: return text::FINISH_BAD_START_ADDRESS;
    case board_protocol::FINISH_BAD_LOAD_DATA: return text::FINISH_BAD_LOAD_DATA;
    case board_protocol::FINISH_TOO_MANY_PROGRAMS: return text::FINISH_TOO_MANY_PROGRAMS;
    default: return text::FINISH_UNKNOWN;
  }
}

ProtocolCommand Finish(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::Finish);
  if (!reader.SendEchoed(command) || !reader.ReadChecksum(command)) return command;
  // The board may answer busy many times before its completion code. Each busy byte is counted and
  // costs a byte time; a silence among them ends the command without a result.
  while ((command.result = reader.ReadAnswer(command, text::WHAT_COMPLETION)) &&
         *command.result == board_protocol::FINISH_BUSY) {
    ++command.busyBytes;
  }
  if (!command.result) return command;
  if (*command.result != board_protocol::FINISH_DONE) {
    reader.Fail(command, FaultKind::Refused,
                platform::FormatText(text::COMPLETION_CODE, unsigned{*command.result},
                                     CompletionCodeName(*command.result)));
    return command;
  }
  command.complete = true;
  return command;
}

ProtocolCommand StartProgram(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::StartProgram);
  if (!reader.SendEchoed(command) || !reader.ReadChecksum(command) ||
      !reader.ReadResult(command, board_protocol::RESULT_NOT_STARTED, text::REFUSAL_NOT_STARTED)) {
    return command;
  }
  // Sent without a wait: it costs the download no time.
  const auto closing = reader.TakeSent(command);
  // A missing or damaged byte is an empty optional, which equals no value, so the command is then
  // incomplete.
  command.closingByte = closing == board_protocol::CLOSING_BYTE;
  command.complete = command.closingByte;
  return command;
}

// Handles both ways a RAM block is sent: byte by byte, each waiting for its echo, or whole, with
// the echoes read afterwards. The transcript's order of events decides which it was.
ProtocolCommand RamData(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::RamData);
  reader.TakeSent(command);
  // Set by hand, as TakeSent does not sum; SendEchoed cannot be used before it is known whether
  // the host waited for the echo.
  command.expectedChecksum = command.commandByte;
  // Must be asked after the command byte is taken and before its echo is, so that it compares the
  // second host byte with the first echo.
  command.wholeBlock = reader.NextSentBeforeAnswer();
  if (!command.wholeBlock) {
    command.complete = reader.ReadEcho(command, command.commandByte) &&
                       SendBlockHead(reader, command) && SendRestOfBlock(reader, command) &&
                       reader.ReadChecksum(command);
    return command;
  }
  // Sent whole: the host reads all echoes afterwards and compares them in
  // order. The block costs its bytes once and its last echo.
  std::vector<std::uint8_t> sent{command.commandByte};
  // The length is known only from the third byte on, so at least three are taken. With 0x01 and
  // 0x2C as the second and third, the loop goes on until sent holds 300 bytes, the command byte
  // among them.
  while (sent.size() < 3 || sent.size() < command.blockLength.value_or(0)) {
    const auto byte = reader.TakeSent(command);
    if (!byte) break;
    sent.push_back(*byte);
    command.expectedChecksum = static_cast<std::uint8_t>(command.expectedChecksum + *byte);
    if (sent.size() == 3) command.blockLength = std::uint32_t{sent[1]} << 8 | sent[2];
  }
  // A block cut short has no full address to read. Before the address at 4 to 7 lie the command
  // byte, the two of the length and the record kind.
  if (sent.size() >= board_protocol::DATA_BLOCK_HEAD) {
    command.address = std::uint32_t{sent[4]} << 24 | std::uint32_t{sent[5]} << 16 |
                      std::uint32_t{sent[6]} << 8 | sent[7];
  }
  command.byteTimes = sent.size();
  std::optional<std::size_t> mismatch;
  std::uint8_t mismatchEcho = 0;
  for (std::size_t index = 0; index < sent.size(); ++index) {
    const auto echo = reader.ReadAnswer(command, text::WHAT_ECHO);
    if (!echo) return command;
    // Only the first mismatch is kept, but the remaining echoes are still read, which brings the
    // board's position to the checksum.
    if (*echo != sent[index] && !mismatch) {
      mismatch = index;
      mismatchEcho = *echo;
    }
  }
  // The echoes come back while the block goes out: only the last one adds
  // to the block's wire time.
  command.byteTimes = sent.size() + 1;
  if (mismatch) {
    // The place is told from 1, as ReadEcho tells it by bytesSent: index 4 is byte 5.
    reader.Fail(command, FaultKind::EchoMismatch,
                platform::FormatText(text::ECHO_MISMATCH, *mismatch + 1, unsigned{sent[*mismatch]},
                                     unsigned{mismatchEcho}));
    return command;
  }
  // Adds its own byte time: a block of 300 bytes comes to 301 with its last echo and 302 with the
  // checksum.
  command.complete = reader.ReadChecksum(command);
  return command;
}

ProtocolCommand RamStart(CommandReader& reader) {
  ProtocolCommand command = reader.Begin(CommandKind::RamStart);
  if (!reader.SendEchoed(command) || !SendAddress(reader, command)) return command;
  // The checksum is compared only after the confirmation's echo.
  command.checksum = reader.ReadAnswer(command, text::WHAT_CHECKSUM);
  if (!command.checksum) return command;
  const auto confirmation = reader.TakeSent(command);
  if (!confirmation) return command;
  if (!reader.ReadEcho(command, *confirmation)) return command;
  // The result here is a byte of the host's, its confirmation, and not an answer of the board. It
  // was taken without SendEchoed, so it is not in the expected checksum compared next.
  command.result = confirmation;
  if (*command.checksum != command.expectedChecksum) {
    reader.Fail(command, FaultKind::WrongChecksum,
                platform::FormatText(text::WRONG_CHECKSUM, unsigned{*command.checksum},
                                     unsigned{command.expectedChecksum}));
    return command;
  }
  // Another confirmation byte leaves the command incomplete but records no fault.
  command.complete = *confirmation == board_protocol::RAM_START_CONFIRMATION;
  return command;
}

// The flash and the RAM loader have separate tables, so a byte is judged only by the commands of
// the loader at work.
std::optional<CommandKind> FlashCommandOf(std::uint8_t byte) {
  switch (byte) {
    case board_protocol::CMD_START_DOWNLOAD: return CommandKind::ProgramHeader;
    case board_protocol::CMD_LOAD_START_ADDRESS: return CommandKind::StartAddress;
    case board_protocol::CMD_LOAD_DATA: return CommandKind::FlashData;
    case board_protocol::CMD_FINISH_DOWNLOAD: return CommandKind::Finish;
    case board_protocol::CMD_START_PROGRAM: return CommandKind::StartProgram;
    default: return std::nullopt;
  }
}

std::optional<CommandKind> RamCommandOf(std::uint8_t byte) {
  switch (byte) {
    case board_protocol::CMD_RAM_LOAD_DATA: return CommandKind::RamData;
    case board_protocol::CMD_RAM_START: return CommandKind::RamStart;
    default: return std::nullopt;
  }
}

ProtocolCommand ReadCommand(CommandReader& reader, CommandKind kind) {
  switch (kind) {
    case CommandKind::ProgramHeader: return ProgramHeader(reader);
    case CommandKind::FlashData: return FlashData(reader);
    case CommandKind::StartAddress: return StartAddress(reader);
    case CommandKind::Finish: return Finish(reader);
    case CommandKind::StartProgram: return StartProgram(reader);
    case CommandKind::RamData: return RamData(reader);
    case CommandKind::RamStart: return RamStart(reader);
    case CommandKind::Unknown: break;
  }
  return reader.Begin(CommandKind::Unknown);
}

}  // namespace

// Goes on after a fault with the host's next byte, and ends when the host's bytes are used up, a
// command runs out of bytes, an unknown command comes or the callback returns false.
DecodedCommands DecodeCommands(WireLoader loader, HostView view, std::size_t firstHostByte,
                               std::size_t firstBoardByte, const CommandTaker& take) {
  DecodedCommands decoded;
  CommandReader reader(view, firstHostByte, firstBoardByte);
  bool finished = false;
  // Outlives the callback's calls but not this function: the pointer handed to take must not be
  // kept after the decoding.
  std::optional<WireFault> placed;
  const auto taken = [&](const ProtocolCommand& command) {
    // True for one command at most, the first after which the reader holds a fault. It is worked
    // out before faultCommand is set, which would make it false.
    const bool faultHere = reader.Faulted() && !decoded.faultCommand;
    if (faultHere) decoded.faultCommand = command;
    reader.PlaceFault(decoded.count);
    // Copied only after PlaceFault, so that the callback sees the command's index, and before
    // count moves on from that index.
    if (faultHere) placed = reader.Fault();
    ++decoded.count;
    decoded.last = command;
    return take(command, faultHere ? &*placed : nullptr);
  };
  while (!reader.HostDone() && !reader.EndsInCommand()) {
    // A damaged first byte is looked up by the value it was read as; if it names a command, that
    // command's TakeSent then records the framing error.
    const std::uint8_t first = reader.PeekHost().value.value_or(0);
    const std::optional<CommandKind> kind = loader == WireLoader::Flash ? FlashCommandOf(first)
                                            : loader == WireLoader::Ram ? RamCommandOf(first)
                                                                        : std::nullopt;
    if (!kind) {
      // The unknown byte is never taken, so the loop has to end here: another round would meet the
      // same byte again.
      ProtocolCommand unknown = reader.Begin(CommandKind::Unknown);
      reader.Fail(unknown, FaultKind::UnknownCommand,
                  platform::FormatText(text::UNKNOWN_COMMAND, unsigned{first}));
      taken(unknown);
      break;
    }
    const bool faultedBefore = reader.Faulted();
    // Noted before the command is read, since the reader's own event and line move on with every
    // byte. The failure path is reported where the command began, not where it ended.
    const std::size_t firstEvent = reader.PeekHost().event;
    const std::size_t firstLine = reader.PeekHost().line;
    ProtocolCommand command = ReadCommand(reader, *kind);
    // The flash loader's start command before a finished download is its
    // failure path, whether the wire showed the reason or not.
    if (command.kind == CommandKind::StartProgram && (faultedBefore || !finished)) {
      command.failurePath = true;
      if (!faultedBefore)
        reader.FailAt(command.micros, firstEvent, firstLine, FaultKind::FailurePath,
                      text::FAILURE_PATH);
    }
    // Updated after the failure path check and only by a completed finish command. It stays true
    // for the rest of the decoding.
    finished = finished || (command.kind == CommandKind::Finish && command.complete);
    if (!taken(command)) break;
  }
  decoded.fault = reader.TakeFault();
  decoded.endsInCommand = reader.EndsInCommand();
  return decoded;
}

}  // namespace check

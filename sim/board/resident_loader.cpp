/*
 * Turns each byte the board hears into the answers, line drop or CTS hold it causes. Receive sends
 * a byte down one of three paths: sync handling, the command phase, or a count of ignored bytes.
 * The first answered sync byte creates the side that decodes commands; its answers then pass
 * through ApplyFaults and Record before they are returned. The counters and the chosen side carry
 * over between calls, so bytes must come in their order of arrival.
 */
#include "sim/board/resident_loader.h"

#include "board_protocol/board_constants.h"
#include "sim/board/flash_side.h"
#include "sim/board/ram_side.h"

using namespace board_protocol;

namespace sim {

namespace {

bool IsSyncByte(std::uint8_t byte) { return byte == SYNC_BYTE_FLASH || byte == SYNC_BYTE_RAM; }

// Bytes that stand for line noise after the sync echo.
constexpr std::uint8_t GARBAGE_PATTERN[] = {0x55, 0xAA};

}  // namespace

std::vector<std::string> FaultsNeverApplied(const BoardConfig& config,
                                            const AppliedFaults& applied) {
  std::vector<std::string> never;
  if (config.corruptEcho && !applied.corruptEcho)
    never.push_back("corrupt-echo " + std::to_string(config.corruptEcho->command) + ":" +
                    std::to_string(config.corruptEcho->byte));
  if (config.wrongChecksumCommand && !applied.wrongChecksum)
    never.push_back("wrong-checksum " + std::to_string(*config.wrongChecksumCommand));
  for (const auto& [command, value] : config.resultOverrides) {
    // Overrides are tracked by command number: with overrides for commands 2 and 4, of which only
    // 2 sent a result, only 4 is listed.
    if (!applied.results.contains(command))
      never.push_back("result " + std::to_string(command) + ":" + std::to_string(value));
  }
  if (config.silentFromByte && !applied.silent)
    never.push_back("silent-from " + std::to_string(*config.silentFromByte));
  if (config.disconnectAtByte && !applied.disconnect)
    never.push_back("disconnect-at " + std::to_string(*config.disconnectAtByte));
  if (config.ctsHold && !applied.ctsHold)
    never.push_back("cts-hold " + std::to_string(config.ctsHold->afterByte) + ":" +
                    std::to_string(config.ctsHold->duration.count()));
  return never;
}

ResidentLoader::ResidentLoader(const BoardConfig& config, FlashFileSystem& flash,
                               ConnectionReport& report, AppliedFaults& applied)
    : config(config), flash(flash), report(report), applied(applied) {}

Reaction ResidentLoader::Receive(std::uint8_t byte) {
  Reaction reaction;
  // Until a side exists either sync byte counts; afterwards only the one already answered does,
  // and only until the first command begins. From then on the same value is an ordinary command or
  // data byte.
  const bool syncAtIdle = IsSyncByte(byte) && (!side || (side->Idle() && byte == report.syncByte));
  if (syncAtIdle && commandsSeen == 0) {
    ReceiveSync(byte, reaction);
  } else if (!side || side->Finished()) {
    ++report.ignoredFromHost;
  } else {
    ReceiveCommandByte(byte, reaction);
  }
  return reaction;
}

void ResidentLoader::ReceiveSync(std::uint8_t byte, Reaction& reaction) {
  ++syncBytesSeen;
  // Bytes 1 and 2 form pair 1, bytes 3 and 4 pair 2. With answerFromPair 2 the first two bytes get
  // no echo and byte 3 is the first one answered.
  const int pair = (syncBytesSeen + 1) / 2;
  if (pair < config.answerFromPair) {
    if (config.earlierPairAnswer && syncBytesSeen % 2 == 0) {
      reaction.answers.push_back({Answer::Kind::Noise, *config.earlierPairAnswer});
    }
    return;
  }
  // The choice is made once: unanswered pairs leave it open, and later pairs only get echoes.
  if (!side) {
    report.syncByte = byte;
    if (byte == SYNC_BYTE_FLASH) {
      side = std::make_unique<FlashSide>(config, flash, report.flash, report.budget);
    } else {
      side = std::make_unique<RamSide>(report.ram, config.recordBytes, report.budget);
    }
  }
  reaction.answers.push_back({Answer::Kind::Echo, byte});
  ++syncBytesAnswered;
  report.syncPairsAnswered = (syncBytesAnswered + 1) / 2;
  // Testing for exactly 2 keeps the noise to one burst, right behind the second echo.
  if (syncBytesAnswered == 2) {
    for (int i = 0; i < config.garbageAfterSync; ++i) {
      reaction.answers.push_back({Answer::Kind::Noise, GARBAGE_PATTERN[i % 2]});
    }
  }
}

void ResidentLoader::ReceiveCommandByte(std::uint8_t byte, Reaction& reaction) {
  const int position = ++commandPhaseBytes;
  // The side still decodes every byte from this position on, but its answers are dropped.
  if (config.silentFromByte && position >= *config.silentFromByte) silent = applied.silent = true;
  if (config.disconnectAtByte && position == *config.disconnectAtByte) {
    silent = applied.disconnect = true;
    reaction.disconnect = true;
    report.disconnected = true;
  }

  if (side->Idle()) {
    ++commandsSeen;
    byteInCommand = 0;
    // Set before the side sees the command byte, since the side picks its result while decoding;
    // nullopt clears the previous command's override.
    const auto override = config.resultOverrides.find(commandsSeen);
    side->OverrideResult(override == config.resultOverrides.end()
                             ? std::nullopt
                             : std::optional<std::uint8_t>(override->second));
    DecodedCommand started;
    started.code = byte;
    started.kind = side->KindOf(byte);
    // Past the report's budget a command is decoded all the same, unkept.
    keptCommand = report.budget.Take(ReportBudget::PER_ITEM);
    if (keptCommand)
      report.commands.push_back(std::move(started));
    else
      unkeptCommand = std::move(started);
  }
  DecodedCommand& command = keptCommand ? report.commands.back() : unkeptCommand;
  if (config.recordBytes && keptCommand && report.budget.Take(ReportBudget::PER_BYTE))
    command.bytes.push_back(byte);
  ++byteInCommand;

  std::vector<Answer> answers;
  side->Receive(byte, answers);
  command.complete = side->Idle() || side->Finished();
  // Nothing goes out, so no checksum or result is recorded and the faults below do not count as
  // applied.
  if (silent) return;
  ApplyFaults(answers, byteInCommand);
  // Comes after ApplyFaults so that the report holds the values as sent, altered ones included.
  Record(answers, command);
  reaction.answers = std::move(answers);
  if (config.ctsHold && position == config.ctsHold->afterByte) {
    applied.ctsHold = true;
    reaction.ctsHold = config.ctsHold->duration;
  }
}

void ResidentLoader::ApplyFaults(std::vector<Answer>& answers, int byteInCommand) {
  for (Answer& answer : answers) {
    if (answer.kind == Answer::Kind::Echo && config.corruptEcho &&
        config.corruptEcho->command == commandsSeen && config.corruptEcho->byte == byteInCommand) {
      answer.value ^= CORRUPT_ECHO_MASK;
      applied.corruptEcho = true;
    }
    if (answer.kind == Answer::Kind::Checksum && config.wrongChecksumCommand == commandsSeen) {
      answer.value = static_cast<std::uint8_t>(answer.value + 1);
      applied.wrongChecksum = true;
    }
    // The side already has the value through OverrideResult; this only notes that a result went
    // out.
    if (answer.kind == Answer::Kind::Result && config.resultOverrides.contains(commandsSeen))
      applied.results.insert(commandsSeen);
  }
  // Sync echoes do not pass through here, so the extra bytes go ahead of the first answers in the
  // command phase, once per loader.
  if (!firstEchoSent && !answers.empty()) {
    firstEchoSent = true;
    answers.insert(answers.begin(), config.extraSyncBytesBeforeFirstEcho,
                   Answer{Answer::Kind::Noise, SYNC_BYTE_FLASH});
  }
}

void ResidentLoader::Record(const std::vector<Answer>& answers, DecodedCommand& command) {
  for (const Answer& answer : answers) {
    if (answer.kind == Answer::Kind::Checksum) command.checksum = answer.value;
    if (answer.kind == Answer::Kind::Result) command.result = answer.value;
    if (answer.kind == Answer::Kind::Busy) ++command.busyBytes;
  }
}

}  // namespace sim

/*
 * Turns a transcript's events and facts into a report: connection, commands, first fault and time
 * summary. DecodeWire first decodes the connection, which gives the loader and where the commands
 * begin, then has DecodeCommands pass it each command. The commands are summed and handed to the
 * observer one behind, so none need be kept. Faults come from three places: the wire, the line,
 * and the way the transcript ends. FirstFault settles which one counts, and needs the report's
 * connection and exit code filled in first.
 */
#include "check/wire/wire_decode.h"

#include <algorithm>
#include <utility>

#include "check/wire/wire_byte_stream.h"
#include "check/wire/wire_connection.h"
#include "check/wire/wire_facts.h"
#include "check/wire/wire_messages.h"
#include "check/wire_time.h"
#include "platform/console.h"

namespace check {

namespace {

// A failure of the line, with what the driver added to it.
std::optional<WireFault> LineFault(const TranscriptFacts& facts) {
  if (!facts.lineDrop) return std::nullopt;
  const transcript::LineDrop& drop = facts.lineDrop->drop;
  WireFault fault = FaultAt(FaultKind::Hangup, facts.lineDrop->micros, text::HANGUP);
  // Without a hang-up, the failed call (if known), the error code and the driver's reason go into
  // the text.
  if (!drop.hungUp) {
    std::string what = std::string(drop.failedCall ? transcript::KindName(*drop.failedCall) : "") +
                       " error=" + std::to_string(drop.errorCode);
    if (drop.reason) what += " (" + *drop.reason + ")";
    fault = FaultAt(FaultKind::LineFailure, facts.lineDrop->micros,
                    platform::FormatText(text::LINE_FAILURE, what.c_str()));
  }
  fault.event = drop.event;
  fault.line = facts.lineDrop->line;
  return fault;
}

// Why the connection never stood.
std::string NoConnectionText(const WireConnection& connection, std::int64_t endMicros) {
  // The steps are tested in the order they happen, so the first one that did not happen gives the
  // reason. That also guards the reading of wakeUp below: a wake-up at 500,000 and an end at
  // 3,000,000 microseconds give 2.5 seconds.
  if (!connection.wakeUpCaptured) return text::WAKE_UP_NOT_CAPTURED;
  if (!connection.wakeUp) return text::NO_WAKE_UP;
  if (!connection.ctsReady) {
    return platform::FormatText(text::CTS_NEVER_ACTIVE,
                                static_cast<double>(endMicros - *connection.wakeUp) / 1e6);
  }
  return platform::FormatText(text::NO_PAIR_ANSWERED,
                              connection.pairs.size() + connection.pairsNotListed);
}

// What the end of the transcript says when the wire showed no fault.
std::optional<WireFault> EndFault(const WireReport& report, bool endsInCommand) {
  // The order sets which cause is named. A command broken off comes first, and a connection that
  // never stood goes before the exit code, which would say less.
  if (endsInCommand) {
    return FaultAt(FaultKind::CutShort, report.endMicros,
                   report.cutShort ? text::CUT_SHORT : text::STOPPED_IN_COMMAND);
  }
  // A capture records no exit code: one that ends unconnected is a fault.
  const bool failed = report.cutShort || report.exitCode.value_or(0) != 0 ||
                      report.header.side == transcript::Side::Capture;
  if (!report.connection.connected && failed) {
    return FaultAt(FaultKind::NoConnection, report.endMicros,
                   NoConnectionText(report.connection, report.endMicros));
  }
  if (report.exitCode.value_or(0) != 0) {
    return FaultAt(FaultKind::ExitCode, report.endMicros,
                   platform::FormatText(text::EXIT_CODE, static_cast<long long>(*report.exitCode)));
  }
  // Reached when a connected transcript stops between two commands.
  if (report.cutShort) return FaultAt(FaultKind::CutShort, report.endMicros, text::CUT_SHORT);
  return std::nullopt;
}

// Whether the first fault on the wire is the first fault: it came before
// the line's failure, if any. Bytes the line failed to send never count
// before the line's failure.
bool WireFaultCameFirst(const TranscriptFacts& facts, const WireFault& wire) {
  // With a failed send, a wire fault in the event right before the line's failure doesn't count
  // either: if the line failed at event 40, a fault at 39 is passed over and one at 38 stands.
  const std::optional<WireFault> line = LineFault(facts);
  return !line || (wire.micros <= line->micros && wire.event < line->event &&
                   !(facts.lineDrop->failedSend && wire.event + 1 == line->event));
}

// The first fault: on the wire or of the line, whichever came first; else
// what the end of the transcript says.
std::optional<WireFault> FirstFault(const TranscriptFacts& facts, WireReport& report,
                                    const DecodedCommands& commands) {
  // Also sets report.faultCommand, when the fault lies in a command.
  std::optional<WireFault> line = LineFault(facts);
  if (commands.fault && WireFaultCameFirst(facts, *commands.fault)) {
    report.faultCommand = commands.faultCommand;
    return commands.fault;
  }
  std::optional<WireFault> fault = line;
  if (!fault) {
    fault = EndFault(report, commands.endsInCommand);
    // The end has no event of its own, so the fault is put at the last one. Without events there
    // is no index to give.
    if (fault && facts.events > 0) {
      fault->event = facts.events - 1;
      fault->line = facts.lastLine;
    }
  }
  // A fault that broke a command off lies in it.
  if (fault && commands.endsInCommand && commands.last && fault->micros >= commands.last->micros) {
    // The command cut off is the last one read, and indexes start at 0. A line failure from before
    // that command began is kept out by the time test above.
    fault->command = commands.count - 1;
    report.faultCommand = commands.last;
  }
  return fault;
}

void AddPhase(WireSummary& summary, const char* name, std::optional<std::int64_t> from,
              std::optional<std::int64_t> to) {
  // A phase with an unknown end, or one that would run backwards, is left out.
  if (from && to && *to >= *from) summary.phases.push_back({name, *to - *from});
}

// The download's sums, added command by command.
struct DownloadSums {
  std::size_t hostBytes = 0;
  std::size_t boardBytes = 0;
  std::uint64_t byteTimes = 0;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  RamMode ramMode = RamMode::Unknown;

  void Add(const ProtocolCommand& command) {
    hostBytes += command.bytesSent;
    boardBytes += command.bytesAnswered;
    byteTimes += command.byteTimes;
    if (!start) start = command.micros;
    // The later time wins, so the end never moves back.
    end = std::max(end.value_or(0), command.endMicros);
    // The first RAM data block decides the mode; later blocks don't change it.
    if (command.kind == CommandKind::RamData && ramMode == RamMode::Unknown)
      ramMode = command.wholeBlock ? RamMode::Fast : RamMode::Save;
  }
};

WireSummary Summarise(const TranscriptFacts& facts, const WireReport& report,
                      const DownloadSums& sums) {
  WireSummary summary;
  const WireConnection& connection = report.connection;
  summary.attempts = connection.pairs.size() + connection.pairsNotListed;
  // Without an answered pair, the last rate in the facts stands in.
  summary.rate = connection.answeredRate.value_or(facts.lastRate);
  summary.hostBytes = sums.hostBytes;
  summary.boardBytes = sums.boardBytes;
  summary.byteTimes = sums.byteTimes;
  if (summary.rate > 0) summary.wireSeconds = WireSeconds(summary.byteTimes, summary.rate);
  if (sums.start && sums.end) {
    summary.downloadSeconds = static_cast<double>(*sums.end - *sums.start) / 1e6;
    if (summary.downloadSeconds > 0) {
      // The share of the download in which the line was busy: 8 seconds of wire time in 10 seconds
      // give 0.8. A download without length is skipped, as it would divide by zero.
      summary.efficiency = summary.wireSeconds / summary.downloadSeconds;
    }
  }

  // Each phase starts where the one before ends, so an unknown moment drops the phases on both
  // sides of it.
  const std::optional<std::int64_t> opened = std::int64_t{0};
  AddPhase(summary, text::PHASE_LINE_SET_UP, opened, connection.wakeUp);
  AddPhase(summary, text::PHASE_WAKE_UP, connection.wakeUp, connection.ctsReady);
  AddPhase(summary, text::PHASE_SYNC, connection.ctsReady, connection.connected);
  AddPhase(summary, text::PHASE_BEFORE_COMMANDS, connection.connected, sums.start);
  AddPhase(summary, text::PHASE_DOWNLOAD, sums.start, sums.end);
  AddPhase(summary, text::PHASE_CLOSING, sums.end, report.endMicros);
  return summary;
}

}  // namespace

int ExitCode(const WireReport& report) { return report.fault ? 1 : 0; }

// With DecodeExtent::Head, it returns once the RAM mode is known or can't be: no fault, no
// summary, and the observer is not called.
WireReport DecodeWire(const transcript::Header& header, const TranscriptFacts& facts,
                      const EventReadings& readings, const CommandObserver& observe,
                      DecodeExtent extent) {
  WireReport report;
  report.header = header;
  report.cutShort = !facts.closed;
  report.exitCode = facts.exitCode;
  report.endMicros = facts.endMicros;

  // Each stream gets its own readings, since the host's and the board's positions move
  // independently.
  WireByteStream host(readings(), header.side, transcript::Party::Host);
  WireByteStream board(readings(), header.side, transcript::Party::Board);
  const HostView view{host, board};
  const DecodedConnection connection = DecodeConnection(facts.wakeUp, view);
  report.connection = connection.connection;
  report.loader = connection.loader;
  DownloadSums sums;
  if (extent == DecodeExtent::Head && connection.loader != WireLoader::Ram) return report;
  // Each command is handed on once the next is read: only then is it known
  // whether a fault at the end lies in it.
  std::optional<ProtocolCommand> held;
  std::optional<WireFault> heldFault;
  std::size_t index = 0;
  const DecodedCommands commands =
      DecodeCommands(connection.loader, view, connection.firstHostByte, connection.firstBoardByte,
                     [&](const ProtocolCommand& command, const WireFault* faultHere) {
                       sums.Add(command);
                       // Goes on only while no RAM data block has shown the mode.
                       if (extent == DecodeExtent::Head) return sums.ramMode == RamMode::Unknown;
                       // At this point index counts the commands before the present one, so the
                       // held one is at index - 1. The first call holds nothing, which keeps the
                       // subtraction from going below 0.
                       if (held && observe)
                         observe(*held, index - 1, heldFault ? &*heldFault : nullptr);
                       held = command;
                       heldFault.reset();
                       // A wire fault that came after the line's failure is not the report's
                       // fault, so it isn't handed on either.
                       if (faultHere && WireFaultCameFirst(facts, *faultHere))
                         heldFault = *faultHere;
                       ++index;
                       return true;
                     });
  // For a head only, this counts just the commands read up to the stop.
  report.commandCount = commands.count;
  report.ramMode = sums.ramMode;
  if (extent == DecodeExtent::Head) return report;

  report.fault = FirstFault(facts, report, commands);
  if (report.fault) report.fault->console = facts.consoleLines;
  report.summary = Summarise(facts, report, sums);
  // The last command waited for FirstFault, because a line failure or the transcript's end may lie
  // in it. Unlike the faults handed on earlier, this one already carries the console lines.
  if (held && observe) {
    const bool faultHere = report.fault && report.fault->command == index - 1;
    observe(*held, index - 1, faultHere ? &*report.fault : nullptr);
  }
  return report;
}

// Goes through the transcript once for the facts and again for the bytes. The commands are moved
// into the report only after the inner call returns, as the last one is handed over at its very
// end.
WireReport DecodeWire(const transcript::Transcript& transcript) {
  std::vector<ProtocolCommand> commands;
  const EventReadings readings = ReadingsOf(transcript);
  WireReport report =
      DecodeWire(transcript.header, ReadFacts(transcript.header.side, *readings()), readings,
                 [&](const ProtocolCommand& command, std::size_t, const WireFault*) {
                   commands.push_back(command);
                 });
  report.commands = std::move(commands);
  return report;
}

}  // namespace check

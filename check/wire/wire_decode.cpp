#include "check/wire/wire_decode.h"

#include <algorithm>
#include <utility>

#include "check/wire/wire_byte_stream.h"
#include "check/wire/wire_connection.h"
#include "check/wire/wire_facts.h"
#include "check/wire/wire_messages.h"
#include "check/wire_time.h"
#include "platform/text_format.h"

namespace check {

namespace {

// Whether the loader met what the event shows before the run's ending, if
// any. An interrupt is recorded after the call of the line it came in: the
// loader never looked at that call's answer.
bool BeforeEnding(const TranscriptFacts& facts, std::size_t event) {
  if (!facts.ending) return true;
  if (facts.ending->kind == transcript::EventKind::Interrupt)
    return event + 1 < facts.ending->event;
  return event < facts.ending->event;
}

// The calls that open the port and set up its line before the wake-up.
bool IsSetUpCall(std::optional<transcript::EventKind> call) {
  using transcript::EventKind;
  return call == EventKind::Open || call == EventKind::Queues || call == EventKind::Purge ||
         call == EventKind::Timeouts || call == EventKind::StateQuery || call == EventKind::State;
}

// The line dropped by the far end; else a port that could not be set up
// (the line's set-up before the wake-up, an RTS change, flow control
// switched); else a failure of the line.
FaultKind LineDropKind(const LineDropSeen& seen) {
  const transcript::LineDrop& drop = seen.drop;
  if (drop.hungUp || drop.farEndGone) return FaultKind::Hangup;
  if (drop.failedCall == transcript::EventKind::Rts || seen.flowControlChange ||
      (seen.beforeWakeUp && IsSetUpCall(drop.failedCall)))
    return FaultKind::Port;
  return FaultKind::LineFailure;
}

// A failure of the line, with what the driver added to it, unless the run
// had ended before it (the loader closing the line after a time-out, for
// instance). An open that an interrupt cut short is no failure of the port.
std::optional<WireFault> LineFault(const TranscriptFacts& facts) {
  if (!facts.lineDrop) return std::nullopt;
  const transcript::LineDrop& drop = facts.lineDrop->drop;
  const bool openInterrupted =
      facts.ending && facts.ending->kind == transcript::EventKind::Interrupt &&
      drop.failedCall == transcript::EventKind::Open && drop.event + 1 == facts.ending->event;
  if (facts.ending && (drop.event >= facts.ending->event || openInterrupted)) return std::nullopt;
  const FaultKind kind = LineDropKind(*facts.lineDrop);
  WireFault fault = FaultAt(kind, facts.lineDrop->micros, text::HANGUP);
  if (!drop.hungUp) {
    std::string what = std::string(drop.failedCall ? transcript::KindName(*drop.failedCall) : "") +
                       " error=" + std::to_string(drop.errorCode);
    if (drop.reason) what += " (" + *drop.reason + ")";
    fault = FaultAt(kind, facts.lineDrop->micros,
                    platform::FormatText(
                        drop.farEndGone ? text::HANGUP_IN_CALL : text::LINE_FAILURE, what.c_str()));
  }
  fault.event = drop.event;
  fault.line = facts.lineDrop->line;
  return fault;
}

// Why the connection never stood, up to the time given.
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

// What the host's side says ended the run, in the words of the loaders'
// result file: a key before the board answered a sync pair gave up the
// connection, a key after it stopped the run as an interrupt does. Before
// the answer the text says too why the connection had not stood yet.
WireFault EndingFault(const RunEnding& ending, const WireConnection& connection) {
  const bool connected = connection.connected && *connection.connected <= ending.micros;
  const auto beforeConnection = [&](const char* ended) {
    return connected
               ? std::string(ended)
               : platform::FormatText(text::BEFORE_CONNECTION,
                                      NoConnectionText(connection, ending.micros).c_str(), ended);
  };
  WireFault fault;
  switch (ending.kind) {
    case transcript::EventKind::TimedOut:
      fault = FaultAt(FaultKind::TimedOut, ending.micros,
                      platform::FormatText(text::TIMED_OUT, ending.timeOut.seconds,
                                           ending.timeOut.waitedFor.c_str()));
      break;
    case transcript::EventKind::Key:
      fault = connected ? FaultAt(FaultKind::Interrupted, ending.micros, text::KEY_STOP)
                        : FaultAt(FaultKind::NoConnection, ending.micros,
                                  beforeConnection(text::KEY_ENDED_WAIT));
      break;
    default:
      fault = FaultAt(FaultKind::Interrupted, ending.micros, beforeConnection(text::INTERRUPT));
      break;
  }
  fault.event = ending.event;
  fault.line = ending.line;
  return fault;
}

// What the end of the transcript says when neither the wire nor the host's
// side told of a fault. Only a transcript without its close is cut short.
std::optional<WireFault> EndFault(const WireReport& report, bool endsInCommand) {
  if (endsInCommand) {
    return report.cutShort
               ? FaultAt(FaultKind::CutShort, report.endMicros, text::CUT_SHORT)
               : FaultAt(FaultKind::FailurePath, report.endMicros, text::STOPPED_IN_COMMAND);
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
  if (report.cutShort) return FaultAt(FaultKind::CutShort, report.endMicros, text::CUT_SHORT);
  return std::nullopt;
}

// Whether the first fault on the wire is the first fault: it came before
// the line's failure, if any, and before the run's ending. Bytes the line
// failed to send never count before the line's failure.
bool WireFaultCameFirst(const TranscriptFacts& facts, const WireFault& wire) {
  if (!BeforeEnding(facts, wire.event)) return false;
  const std::optional<WireFault> line = LineFault(facts);
  return !line || (wire.micros <= line->micros && wire.event < line->event &&
                   !(facts.lineDrop->failedSend && wire.event + 1 == line->event));
}

// The first fault: on the wire or of the line, whichever came first; else
// what ended the run as the host's side says; else what the end of the
// transcript says.
std::optional<WireFault> FirstFault(const TranscriptFacts& facts, WireReport& report,
                                    const DecodedCommands& commands) {
  if (commands.fault && WireFaultCameFirst(facts, *commands.fault)) {
    report.faultCommand = commands.faultCommand;
    return commands.fault;
  }
  std::optional<WireFault> fault = LineFault(facts);
  // The wire's fault in a command that the run's ending came before.
  const bool wireFaultUnseen = !fault && facts.ending && commands.fault && commands.fault->command;
  if (!fault && facts.ending) fault = EndingFault(*facts.ending, report.connection);
  if (!fault) {
    fault = EndFault(report, commands.endsInCommand);
    if (fault && facts.events > 0) {
      fault->event = facts.events - 1;
      fault->line = facts.lastLine;
    }
  }
  // A fault that broke a command off lies in it, and so does the ending
  // that came before the wire's fault in a command.
  if (fault && commands.endsInCommand && commands.last && fault->micros >= commands.last->micros) {
    fault->command = commands.count - 1;
    report.faultCommand = commands.last;
  } else if (wireFaultUnseen) {
    fault->command = commands.fault->command;
    report.faultCommand = commands.faultCommand;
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

void DecodeWire(WireReport& report, const transcript::Header& header, const TranscriptFacts& facts,
                const EventReadings& readings, const CommandObserver& observe,
                DecodeExtent extent) {
  report = WireReport{};
  report.header = header;
  report.cutShort = !facts.closed;
  report.exitCode = facts.exitCode;
  report.endMicros = facts.endMicros;

  WireBytes bytes(readings(), header.side);
  WireByteStream host(bytes, transcript::Party::Host);
  WireByteStream board(bytes, transcript::Party::Board);
  const HostView view{host, board};
  const DecodedConnection connection = DecodeConnection(facts.wakeUp, view);
  report.connection = connection.connection;
  report.loader = connection.loader;
  DownloadSums sums;
  if (extent == DecodeExtent::Head && connection.loader != WireLoader::Ram) return;
  // Each command is handed on once the next is read: only then is it known
  // whether a fault at the end lies in it.
  std::optional<ProtocolCommand> held;
  std::optional<WireFault> heldFault;
  std::size_t index = 0;
  const DecodedCommands commands =
      DecodeCommands(connection.loader, view, connection.firstHostByte, connection.firstBoardByte,
                     [&](const ProtocolCommand& command, const WireFault* faultHere) {
                       sums.Add(command);
                       report.ramMode = sums.ramMode;
                       if (extent == DecodeExtent::Head) return sums.ramMode == RamMode::Unknown;
                       if (held && observe)
                         observe(*held, index - 1, heldFault ? &*heldFault : nullptr);
                       held = command;
                       heldFault.reset();
                       if (faultHere && WireFaultCameFirst(facts, *faultHere))
                         heldFault = *faultHere;
                       ++index;
                       return true;
                     });
  report.commandCount = commands.count;
  if (extent == DecodeExtent::Head) return;

  report.fault = FirstFault(facts, report, commands);
  if (report.fault) report.fault->console = facts.consoleLines;
  report.summary = Summarise(facts, report, sums);
  if (held && observe) {
    const bool faultHere = report.fault && report.fault->command == index - 1;
    observe(*held, index - 1, faultHere ? &*report.fault : nullptr);
  }
}

WireReport DecodeWire(const transcript::Transcript& transcript) {
  std::vector<ProtocolCommand> commands;
  const EventReadings readings = ReadingsOf(transcript);
  WireReport report;
  DecodeWire(report, transcript.header, ReadFacts(transcript.header.side, *readings()), readings,
             [&](const ProtocolCommand& command, std::size_t, const WireFault*) {
               commands.push_back(command);
             });
  report.commands = std::move(commands);
  return report;
}

}  // namespace check

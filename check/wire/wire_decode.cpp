#include "check/wire/wire_decode.h"

#include <algorithm>
#include <utility>

#include "check/wire/wire_commands.h"
#include "check/wire/wire_connection.h"
#include "check/wire/wire_host_view.h"
#include "check/wire/wire_messages.h"
#include "check/wire_time.h"
#include "platform/console.h"
#include "transcript/line_drop.h"

namespace check {

using transcript::EventKind;

namespace {

// The last console lines shown beside the first fault.
constexpr std::size_t FAULT_CONSOLE_LINES = 8;
// A folded console text is repeated up to this many bytes: enough for the
// last lines, never a day of progress marks spelled out.
constexpr std::size_t MAX_FOLDED_CONSOLE_BYTES = 64 * 1024;

// A failure of the line, with what the driver added to it.
std::optional<WireFault> LineFault(const transcript::Transcript& transcript) {
  const std::optional<transcript::LineDrop> drop = transcript::FirstLineDrop(transcript);
  if (!drop) return std::nullopt;
  const transcript::Event& event = transcript.events[drop->event];
  WireFault fault = FaultAt(FaultKind::Hangup, event.micros, text::HANGUP);
  if (!drop->hungUp) {
    std::string what = event.text + " error=" + std::to_string(drop->errorCode);
    if (drop->reason) what += " (" + *drop->reason + ")";
    fault = FaultAt(FaultKind::LineFailure, event.micros,
                    platform::FormatText(text::LINE_FAILURE, what.c_str()));
  }
  fault.event = drop->event;
  return fault;
}

// Why the connection never stood.
std::string NoConnectionText(const WireConnection& connection, std::int64_t endMicros) {
  if (!connection.wakeUpCaptured) return text::WAKE_UP_NOT_CAPTURED;
  if (!connection.wakeUp) return text::NO_WAKE_UP;
  if (!connection.ctsReady) {
    return platform::FormatText(text::CTS_NEVER_ACTIVE,
                                static_cast<double>(endMicros - *connection.wakeUp) / 1e6);
  }
  return platform::FormatText(text::NO_PAIR_ANSWERED, connection.pairs.size());
}

// What the end of the transcript says when the wire showed no fault.
std::optional<WireFault> EndFault(const WireReport& report, bool endsInCommand) {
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
  if (report.cutShort) return FaultAt(FaultKind::CutShort, report.endMicros, text::CUT_SHORT);
  return std::nullopt;
}

// Whether the event is bytes the line failed to send: what they would have
// begun never counts before the line's failure.
bool SendFailed(const transcript::Transcript& transcript, std::size_t index) {
  return index < transcript.events.size() && transcript.events[index].kind == EventKind::Tx &&
         transcript::CallFailed(transcript.events, index);
}

// The first fault: on the wire or of the line, whichever came first; else
// what the end of the transcript says.
std::optional<WireFault> FirstFault(const transcript::Transcript& transcript,
                                    const WireReport& report, const DecodedCommands& commands) {
  std::optional<WireFault> line = LineFault(transcript);
  if (commands.fault &&
      (!line || (commands.fault->micros <= line->micros && commands.fault->event < line->event &&
                 !SendFailed(transcript, commands.fault->event))))
    return commands.fault;
  std::optional<WireFault> fault = line;
  if (!fault) {
    fault = EndFault(report, commands.endsInCommand);
    if (fault && !transcript.events.empty()) fault->event = transcript.events.size() - 1;
  }
  // A fault that broke a command off lies in it.
  if (fault && commands.endsInCommand && !report.commands.empty() &&
      fault->micros >= report.commands.back().micros) {
    fault->command = report.commands.size() - 1;
  }
  return fault;
}

// The program's last console lines. All of them, not only those after the
// fault: a loader that gives up on a lane file says why before the wire
// shows it.
std::vector<std::string> FinalConsoleLines(const transcript::Transcript& transcript) {
  std::string printed;
  for (const transcript::Event& event : transcript.events) {
    if (event.kind != EventKind::Console) continue;
    printed += event.text;
    const auto repeats = std::min<std::int64_t>(
        event.times - 1, static_cast<std::int64_t>(MAX_FOLDED_CONSOLE_BYTES /
                                                   std::max<std::size_t>(event.text.size(), 1)));
    for (std::int64_t repeat = 0; repeat < repeats; ++repeat) printed += event.text;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= printed.size()) {
    const std::size_t end = std::min(printed.find_first_of("\r\n", start), printed.size());
    if (end > start) lines.push_back(printed.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() > FAULT_CONSOLE_LINES) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(FAULT_CONSOLE_LINES));
  }
  return lines;
}

void AddPhase(WireSummary& summary, const char* name, std::optional<std::int64_t> from,
              std::optional<std::int64_t> to) {
  if (from && to && *to >= *from) summary.phases.push_back({name, *to - *from});
}

WireSummary Summarise(const transcript::Transcript& transcript, const WireReport& report) {
  WireSummary summary;
  const WireConnection& connection = report.connection;
  summary.attempts = connection.pairs.size();
  const auto answered = std::find_if(connection.pairs.begin(), connection.pairs.end(),
                                     [](const SyncPair& pair) { return pair.answered; });
  summary.rate = answered != connection.pairs.end() ? answered->rate
                                                    : RateAt(transcript, transcript.events.size());

  std::optional<std::int64_t> downloadStart;
  std::optional<std::int64_t> downloadEnd;
  for (const ProtocolCommand& command : report.commands) {
    summary.hostBytes += command.bytesSent;
    summary.boardBytes += command.bytesAnswered;
    summary.byteTimes += command.byteTimes;
    if (!downloadStart) downloadStart = command.micros;
    downloadEnd = std::max(downloadEnd.value_or(0), command.endMicros);
  }
  if (summary.rate > 0) summary.wireSeconds = WireSeconds(summary.byteTimes, summary.rate);
  if (downloadStart && downloadEnd) {
    summary.downloadSeconds = static_cast<double>(*downloadEnd - *downloadStart) / 1e6;
    if (summary.downloadSeconds > 0) {
      summary.efficiency = summary.wireSeconds / summary.downloadSeconds;
    }
  }

  const std::optional<std::int64_t> opened = std::int64_t{0};
  AddPhase(summary, text::PHASE_LINE_SET_UP, opened, connection.wakeUp);
  AddPhase(summary, text::PHASE_WAKE_UP, connection.wakeUp, connection.ctsReady);
  AddPhase(summary, text::PHASE_SYNC, connection.ctsReady, connection.connected);
  AddPhase(summary, text::PHASE_BEFORE_COMMANDS, connection.connected, downloadStart);
  AddPhase(summary, text::PHASE_DOWNLOAD, downloadStart, downloadEnd);
  AddPhase(summary, text::PHASE_CLOSING, downloadEnd, report.endMicros);
  return summary;
}

}  // namespace

int ExitCode(const WireReport& report) { return report.fault ? 1 : 0; }

WireReport DecodeWire(const transcript::Transcript& transcript) {
  WireReport report;
  report.header = transcript.header;
  report.cutShort = transcript.events.empty() || transcript.events.back().kind != EventKind::Close;
  for (const transcript::Event& event : transcript.events)
    if (event.kind == EventKind::Exit) report.exitCode = event.number;
  report.endMicros = transcript::EndMicrosOf(transcript.events);

  const HostView view = ViewFromHost(transcript);
  const DecodedConnection connection = DecodeConnection(transcript, view);
  report.connection = connection.connection;
  report.loader = connection.loader;
  DecodedCommands commands =
      DecodeCommands(connection.loader, view, connection.firstHostByte, connection.firstBoardByte);
  report.commands = std::move(commands.commands);
  for (const ProtocolCommand& command : report.commands) {
    if (command.kind == CommandKind::RamData) {
      report.ramMode = command.wholeBlock ? RamMode::Fast : RamMode::Save;
      break;
    }
  }

  report.fault = FirstFault(transcript, report, commands);
  if (report.fault) {
    report.fault->console = FinalConsoleLines(transcript);
    if (report.fault->event < transcript.lineNumbers.size())
      report.fault->line = transcript.lineNumbers[report.fault->event];
  }
  report.summary = Summarise(transcript, report);
  return report;
}

}  // namespace check

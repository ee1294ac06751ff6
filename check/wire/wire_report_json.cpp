#include <nlohmann/json.hpp>

#include "check/wire/wire_report_output.h"

namespace check {

namespace {

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

const char* CommandKindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::ProgramHeader: return "program_header";
    case CommandKind::FlashData: return "data_block";
    case CommandKind::StartAddress: return "start_address";
    case CommandKind::Finish: return "completion";
    case CommandKind::StartProgram: return "start_command";
    case CommandKind::RamData: return "ram_data_block";
    case CommandKind::RamStart: return "ram_start_block";
    case CommandKind::Unknown: break;
  }
  return "unknown";
}

nlohmann::json Connection(const WireConnection& connection) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const SyncPair& pair : connection.pairs) {
    pairs.push_back({{"at_us", pair.micros},
                     {"rate", pair.rate},
                     {"reply", OrNull(pair.reply)},
                     {"answered", pair.answered}});
  }
  nlohmann::json json = {{"wake_up_us", OrNull(connection.wakeUp)},
                         {"cts_ready_us", OrNull(connection.ctsReady)},
                         {"cts_looks", connection.ctsLooks},
                         {"sync_pairs", pairs},
                         {"connected_us", OrNull(connection.connected)},
                         {"stale_bytes", connection.staleBytes}};
  if (connection.pairsNotListed > 0) json["sync_pairs_not_listed"] = connection.pairsNotListed;
  // Only a capture can lack the modem lines.
  if (!connection.wakeUpCaptured) json["wake_up_captured"] = false;
  return json;
}

nlohmann::json Command(const ProtocolCommand& command) {
  nlohmann::json json = {{"kind", CommandKindName(command.kind)},
                         {"title", CommandTitle(command)},
                         {"at_us", command.micros},
                         {"end_us", command.endMicros},
                         {"command_byte", command.commandByte},
                         {"failure_path", command.failurePath},
                         {"bytes_sent", command.bytesSent},
                         {"bytes_answered", command.bytesAnswered},
                         {"byte_times", command.byteTimes},
                         {"whole_block", command.wholeBlock},
                         {"address", OrNull(command.address)},
                         {"block_length", OrNull(command.blockLength)},
                         {"echoes_matched", command.echoesMatched},
                         {"checksum", OrNull(command.checksum)},
                         {"expected_checksum", command.expectedChecksum},
                         {"result", OrNull(command.result)},
                         {"complete", command.complete},
                         {"problem", command.problem}};
  if (command.kind == CommandKind::ProgramHeader) {
    json["name"] = command.name;
    json["date"] = command.date;
    json["final_byte"] = OrNull(command.finalByte);
    json["sync_bytes_skipped"] = command.syncBytesSkipped;
  }
  if (command.kind == CommandKind::Finish) json["busy_bytes"] = command.busyBytes;
  if (command.kind == CommandKind::StartProgram) json["closing_byte"] = command.closingByte;
  return json;
}

nlohmann::json Fault(const std::optional<WireFault>& fault) {
  if (!fault) return nullptr;
  return {{"kind", run::FaultKindName(fault->kind)},
          {"at_us", fault->micros},
          {"line", fault->line},
          {"what", fault->what},
          {"command", OrNull(fault->command)},
          {"console", fault->console}};
}

nlohmann::json Summary(const WireSummary& summary) {
  nlohmann::json phases = nlohmann::json::array();
  for (const WirePhase& phase : summary.phases)
    phases.push_back({{"name", phase.name}, {"us", phase.micros}});
  return {{"rate", summary.rate},
          {"attempts", summary.attempts},
          {"host_bytes", summary.hostBytes},
          {"board_bytes", summary.boardBytes},
          {"byte_times", summary.byteTimes},
          {"wire_seconds", summary.wireSeconds},
          {"download_seconds", summary.downloadSeconds},
          {"efficiency", OrNull(summary.efficiency)},
          {"phases", phases}};
}

std::string Dumped(const nlohmann::json& json) {
  // A name or console text off the wire may hold bytes that are no UTF-8.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The element laid out as dump(2) lays out an element of a top-level list.
std::string AsListElement(const nlohmann::json& json) {
  std::string laidOut;
  for (const char c : Dumped(json)) {
    laidOut += c;
    if (c == '\n') laidOut += "    ";
  }
  return laidOut;
}

// The rows go to the sink a batch at a time.
constexpr std::size_t BATCH_BYTES = 64 * 1024;

}  // namespace

void WriteWireReportJson(const WireReport& report, const CommandLister& commands,
                         const ReportSink& sink) {
  std::string out = "{\n  \"commands\": [";
  bool none = true;
  commands([&](const ProtocolCommand& command, std::size_t, const WireFault*) {
    out += none ? "\n    " : ",\n    ";
    none = false;
    out += AsListElement(Command(command));
    if (out.size() >= BATCH_BYTES) {
      sink(out);
      out.clear();
    }
  });
  out += none ? "]" : "\n  ]";
  sink(out);
  // The rest of the document as dump(2) lays it out after the list: all
  // but its opening brace.
  nlohmann::json document;
  document["side"] = transcript::SideName(report.header.side);
  document["program"] = report.header.program;
  document["version"] = report.header.version;
  document["device"] = report.header.device;
  document["started"] = report.header.started;
  document["loader"] = report.loader == WireLoader::Flash ? nlohmann::json("flash")
                       : report.loader == WireLoader::Ram ? nlohmann::json("ram")
                                                          : nlohmann::json(nullptr);
  document["mode"] = report.ramMode == RamMode::Save   ? nlohmann::json("save")
                     : report.ramMode == RamMode::Fast ? nlohmann::json("fast")
                                                       : nlohmann::json(nullptr);
  document["connection"] = Connection(report.connection);
  document["fault"] = Fault(report.fault);
  document["exit_code"] = OrNull(report.exitCode);
  document["cut_short"] = report.cutShort;
  document["summary"] = Summary(report.summary);
  const std::string rest = Dumped(document);
  sink(",");
  sink(std::string_view(rest).substr(1));
  sink("\n");
}

std::string WireReportJson(const WireReport& report) {
  std::string out;
  WriteWireReportJson(report, ListerOfKept(report), [&](std::string_view piece) { out += piece; });
  return out;
}

std::string WireErrorJson(const std::string& message) {
  return Dumped(nlohmann::json{{"error", message}}) + "\n";
}

}  // namespace check

/*
 * Turns a report into one JSON document and hands it to a sink in pieces. The command list is
 * written by hand, in batches, as text that has to match the layout of dump(2). The other members
 * are built as one json object, dumped after the list and joined to it by cutting off the opening
 * brace. The join works because the list opens the document and both halves use the same
 * indentation. Nothing is read from the report itself until the lister has returned.
 */
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "check/wire/wire_report_output.h"

namespace check {

namespace {

// Both branches are made json because a conditional needs one common type. A std::uint8_t comes
// out as a number.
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
  // Starts as an explicit array so that a connection without pairs gives [] and not null, which is
  // what an untouched json value holds.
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

// The handler replaces invalid UTF-8 by U+FFFD; the default one would throw in the middle of the
// output. Indent 2 is the layout that CommandElement imitates.
std::string Dumped(const nlohmann::json& json) {
  // A name or console text off the wire may hold bytes that are no UTF-8.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A command as dump(2) lays it out as an element of the document's list,
// written directly: made as a json object each, the commands of a long
// download cost more than its decoding. The members are added in the order
// of their keys, as an object lists them.
class CommandElement {
 public:
  void Number(std::string_view key, std::uint64_t value) { Add(key) += std::to_string(value); }
  void Signed(std::string_view key, std::int64_t value) { Add(key) += std::to_string(value); }
  void Bool(std::string_view key, bool value) { Add(key) += value ? "true" : "false"; }
  template <typename T>
  void NumberOrNull(std::string_view key, const std::optional<T>& value) {
    // A std::uint8_t is promoted to int here, so 0x7F prints as 127 and not as a character.
    Add(key) += value ? std::to_string(*value) : "null";
  }
  void Text(std::string_view key, std::string_view value) {
    // Printable ASCII without quote or backslash needs no escaping and is copied between quotes,
    // which covers an empty text too. Other text, such as one with a line feed or a byte above
    // 0x7E, goes through Dumped, which adds the quotes itself.
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      return c >= ' ' && c <= '~' && c != '"' && c != '\\';
    });
    std::string& out = Add(key);
    if (plain) {
      out += '"';
      out += value;
      out += '"';
    } else {
      out += Dumped(std::string(value));
    }
  }
  // A list of numbers inside the command, one level deeper.
  void Numbers(std::string_view key, const std::vector<std::uint8_t>& values) {
    std::string& out = Add(key);
    // dump writes an empty list on one line, so the loop's line breaks must not appear. For 5 and
    // 3 the loop gives two rows, both indented by eight spaces, with a comma after the 5.
    if (values.empty()) {
      out += "[]";
      return;
    }
    for (std::size_t index = 0; index < values.size(); ++index)
      out += (index == 0 ? "[\n        " : ",\n        ") + std::to_string(values[index]);
    out += "\n      ]";
  }

  // Moves the text out, so it is the last call on an element. The opening brace comes from the
  // first Add, so at least one member must have been written.
  std::string Ended() { return std::move(out) + "\n    }"; }

 private:
  // An empty text means the first member, which opens the brace; later ones begin with a comma.
  // Keys are copied unescaped and must be plain.
  std::string& Add(std::string_view key) {
    out += out.empty() ? "{\n      \"" : ",\n      \"";
    out += key;
    out += "\": ";
    return out;
  }

  std::string out;
};

// CommandElement does not sort, so a new member has to be put in its alphabetical place below to
// keep the layout of a json object. Members such as busy_bytes or date are left out for kinds they
// do not belong to, not written as null.
std::string CommandElementOf(const ProtocolCommand& command) {
  const bool header = command.kind == CommandKind::ProgramHeader;
  CommandElement json;
  json.NumberOrNull("address", command.address);
  json.Signed("at_us", command.micros);
  json.NumberOrNull("block_length", command.blockLength);
  if (command.kind == CommandKind::Finish) json.Number("busy_bytes", command.busyBytes);
  json.Number("byte_times", command.byteTimes);
  json.Number("bytes_answered", command.bytesAnswered);
  json.Number("bytes_sent", command.bytesSent);
  json.NumberOrNull("checksum", command.checksum);
  if (command.kind == CommandKind::StartProgram) json.Bool("closing_byte", command.closingByte);
  json.Number("command_byte", command.commandByte);
  json.Bool("complete", command.complete);
  if (header) json.Numbers("date", command.date);
  json.Bool("echoes_matched", command.echoesMatched);
  json.Signed("end_us", command.endMicros);
  json.Number("expected_checksum", command.expectedChecksum);
  json.Bool("failure_path", command.failurePath);
  if (header) json.NumberOrNull("final_byte", command.finalByte);
  json.Text("kind", CommandKindName(command.kind));
  if (header) json.Text("name", command.name);
  json.Text("problem", command.problem);
  json.NumberOrNull("result", command.result);
  if (header) json.Number("sync_bytes_skipped", command.syncBytesSkipped);
  json.Text("title", CommandTitle(command));
  json.Bool("whole_block", command.wholeBlock);
  return json.Ended();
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
    out += CommandElementOf(command);
    // Checked after a whole element, so a piece ends between two commands and may exceed 64 KiB by
    // part of its last one.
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
  // The dump starts with "{", a line feed and the first key. Without the brace it continues the
  // document after the comma just sent. The document has members, so there is a character to cut.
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

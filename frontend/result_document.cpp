#include "frontend/result_document.h"

#include <nlohmann/json.hpp>

namespace frontend {

namespace {

using Json = nlohmann::ordered_json;
using run::FaultKind;

// Every failure notes its kind; an end with exit code 2 and none noted is an
// interrupt that ended the run before any step looked at it.
FaultKind KindOfEnd(const RunRecord& record, int exitCode) {
  if (exitCode == 0 || record.faultKind != FaultKind::None) return record.faultKind;
  return FaultKind::Interrupted;
}

const char* Outcome(FaultKind kind, const RunRecord& record) {
  switch (kind) {
    case FaultKind::None: return record.usageShown ? "usage" : "loaded";
    case FaultKind::TimedOut: return "timed-out";
    case FaultKind::Interrupted: return "interrupted";
    default: return "failed";
  }
}

// The console text without the line breaks that set it apart on the screen.
std::string Trimmed(const std::string& message) {
  const std::size_t first = message.find_first_not_of("\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = message.find_last_not_of("\r\n");
  return message.substr(first, last - first + 1);
}

template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string ResultDocument(const ResultIdentity& identity, const RunRecord& record, int exitCode) {
  const FaultKind kind = KindOfEnd(record, exitCode);
  Json document;
  document["program"] = identity.program;
  document["version"] = identity.version;
  document["build"] = identity.build;
  document["outcome"] = Outcome(kind, record);
  document["fault"] = kind == FaultKind::None ? Json(nullptr)
                                              : Json{{"kind", run::FaultKindName(kind)},
                                                     {"message", Trimmed(record.faultMessage)}};
  document["name"] = OrNull(record.programName);
  document["mode"] = record.mode;
  document["bytes_loaded"] = record.bytesLoaded;
  document["start_address"] = OrNull(record.startAddress);
  document["device"] = OrNull(record.device);
  document["baud"] = OrNull(record.baudRate);
  document["sync_attempts"] = record.syncAttempts;
  document["connection_seconds"] = OrNull(record.connectionSeconds);
  document["download_seconds"] = OrNull(record.downloadSeconds);
  // Console texts are bytes as the board and the lane files gave them: any
  // that are not UTF-8 are replaced rather than refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace frontend

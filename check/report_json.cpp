/*
 * Builds a JSON document from a finished lane report and returns it as indented text. ReportJson
 * fills the document key by key, and two helpers make the objects for ranges and records, so that
 * these look the same wherever they occur. The default nlohmann::json object sorts its keys, so
 * the order of the assignments does not set the order of the output.
 */
#include <nlohmann/json.hpp>

#include "check/report_output.h"

namespace check {

namespace {

nlohmann::json Range(const WordRange& range) {
  // A braced list of pairs that each begin with a string becomes an object, not an array.
  return {{"start", range.start}, {"end", range.end}};
}

nlohmann::json Record(const CheckedRecord& record) {
  return {{"number", record.number},
          {"line", record.line},
          {"word_address", record.wordAddress},
          {"words", record.words}};
}

}  // namespace

std::string ReportJson(const LaneReport& report) {
  nlohmann::json document;
  document["files"] = report.laneNames;
  document["records"] = report.records.size();
  document["payload_bytes"] = report.payloadBytes;
  document["bytes_loaded"] = report.bytesLoaded;
  // Both branches are made json values because the conditional needs one common type.
  document["start_address"] =
      report.startAddress ? nlohmann::json(*report.startAddress) : nlohmann::json(nullptr);
  // Set to an empty array first, so that a report without ranges still has the key, as []; the
  // lists below do the same.
  document["ranges"] = nlohmann::json::array();
  for (const WordRange& range : report.ranges) document["ranges"].push_back(Range(range));
  document["gaps"] = nlohmann::json::array();
  for (const WordRange& gap : report.gaps) document["gaps"].push_back(Range(gap));
  document["overlaps"] = nlohmann::json::array();
  for (const Overlap& overlap : report.overlaps) {
    document["overlaps"].push_back({{"first", Record(overlap.first)},
                                    {"second", Record(overlap.second)},
                                    {"words", Range(overlap.words)}});
  }
  document["errors"] = report.errors;
  document["warnings"] = report.warnings;
  document["notes"] = report.notes;
  document["estimates"] = nlohmann::json::array();
  for (const WireEstimate& estimate : report.estimates) {
    document["estimates"].push_back({{"loader", estimate.loader},
                                     {"mode", estimate.mode},
                                     {"baud", estimate.baud},
                                     {"seconds", estimate.seconds}});
  }
  document["record_list"] = nlohmann::json::array();
  for (const CheckedRecord& record : report.records)
    document["record_list"].push_back(Record(record));
  return document.dump(2) + "\n";
}

}  // namespace check

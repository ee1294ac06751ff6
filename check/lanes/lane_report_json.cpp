#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "check/lanes/lane_report_output.h"
#include "platform/text_format.h"

namespace check {

namespace {

// The document as nlohmann::json's dump(2) would lay it out, written a
// member at a time, so that its big lists (ranges, gaps, records) never
// stand in memory as a whole.
class JsonWriter {
 public:
  explicit JsonWriter(const ReportSink& sink) : sink(sink) { Out("{"); }

  void Member(const char* name, const nlohmann::json& value) {
    Key(name);
    Out(Indented(value.dump(2), "\n  "));
  }

  // A list whose elements follow one by one (Element), then CloseList.
  void OpenList(const char* name) {
    Key(name);
    Out("[");
    listEmpty = true;
  }
  // element: laid out as dump(2) lays out an element of a top-level list.
  void FormattedElement(std::string_view element) {
    Out(listEmpty ? "\n    " : ",\n    ");
    Out(element);
    listEmpty = false;
  }
  void Element(const nlohmann::json& element) {
    FormattedElement(Indented(element.dump(2), "\n    "));
  }
  void CloseList() { Out(listEmpty ? "]" : "\n  ]"); }

  void End() {
    Out("\n}\n");
    sink(pending);
    pending.clear();
  }

 private:
  // The pieces go to the sink a batch at a time: a list of millions of
  // elements is millions of pieces.
  void Out(std::string_view piece) {
    pending += piece;
    if (pending.size() >= BATCH_BYTES) {
      sink(pending);
      pending.clear();
    }
  }
  void Key(const char* name) {
    Out(firstMember ? "\n  \"" : ",\n  \"");
    Out(name);
    Out("\": ");
    firstMember = false;
  }

  // A JSON text has no line feed but between its members, its strings'
  // line feeds being escaped.
  static std::string Indented(const std::string& json, std::string_view lineStart) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
      if (c == '\n') {
        out += lineStart;
      } else {
        out += c;
      }
    }
    return out;
  }

  static constexpr std::size_t BATCH_BYTES = 64 * 1024;

  const ReportSink& sink;
  std::string pending;
  bool firstMember = true;
  bool listEmpty = true;
};

// The big lists' elements, laid out by hand the way dump(2) lays them out.
constexpr char RANGE_ELEMENT[] = "{\n      \"end\": %llu,\n      \"start\": %llu\n    }";

// A record's element, made without a format: a lane set lists millions.
std::string RecordElement(const CheckedRecord& record) {
  std::string element = "{\n      \"line\": ";
  const auto append = [&element](std::uint64_t number) {
    char digits[24];
    element.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  };
  append(record.line);
  element += ",\n      \"number\": ";
  append(record.number);
  element += ",\n      \"word_address\": ";
  append(record.wordAddress);
  element += ",\n      \"words\": ";
  append(record.words);
  element += "\n    }";
  return element;
}

std::string Range(const WordRange& range) {
  return platform::FormatText(RANGE_ELEMENT, static_cast<unsigned long long>(range.end),
                              static_cast<unsigned long long>(range.start));
}

// The order of the pairs is free here, as nlohmann::json sorts an object's keys itself.
nlohmann::json Record(const CheckedRecord& record) {
  return {{"number", record.number},
          {"line", record.line},
          {"word_address", record.wordAddress},
          {"words", record.words}};
}

void FindingsMember(JsonWriter& json, const char* name, const char* notListedName,
                    const Findings& findings) {
  json.Member(name, findings.listed);
  // The member is left out when all findings are listed. With 250 findings the list holds 100 and
  // this says 150.
  if (findings.NotListed() > 0) json.Member(notListedName, findings.NotListed());
}

void RangeList(JsonWriter& json, const char* name, const RangeLister& ranges, bool gaps) {
  json.OpenList(name);
  std::optional<WordRange> before;
  ranges([&](const WordRange& range) {
    if (!gaps) {
      json.FormattedElement(Range(range));
    } else if (before) {
      // A gap runs from the end of one range to the start of the next: [0, 16) and [32, 40) give
      // the gap [16, 32). The first range only sets `before`, so a single range gives no gap.
      // Merged ranges never touch, which keeps gaps from being empty.
      json.FormattedElement(Range({before->end, range.start}));
    }
    before = range;
  });
  json.CloseList();
}

}  // namespace

void WriteReportJson(const LaneReport& report, const RangeLister& ranges,
                     const std::function<void(const RecordObserver&)>& listRecords,
                     const ReportSink& sink) {
  JsonWriter json(sink);
  json.Member("bytes_loaded", report.bytesLoaded);
  FindingsMember(json, "errors", "errors_not_listed", report.errors);
  json.OpenList("estimates");
  for (const WireEstimate& estimate : report.estimates) {
    json.Element(nlohmann::json{{"loader", estimate.loader},
                                {"mode", estimate.mode},
                                {"baud", estimate.baud},
                                {"seconds", estimate.seconds}});
  }
  json.CloseList();
  json.Member("files", report.laneNames);
  RangeList(json, "gaps", ranges, true);
  FindingsMember(json, "notes", "notes_not_listed", report.notes);
  json.OpenList("overlaps");
  for (const Overlap& overlap : report.overlaps.listed) {
    json.Element(
        nlohmann::json{{"first", overlap.first ? Record(*overlap.first) : nlohmann::json(nullptr)},
                       {"second", Record(overlap.second)},
                       {"words", {{"start", overlap.words.start}, {"end", overlap.words.end}}}});
  }
  json.CloseList();
  if (report.overlaps.NotListed() > 0)
    json.Member("overlaps_not_listed", report.overlaps.NotListed());
  json.Member("payload_bytes", report.payloadBytes);
  RangeList(json, "ranges", ranges, false);
  json.OpenList("record_list");
  if (listRecords) {
    listRecords([&](const CheckedRecord& record) {
      json.FormattedElement(RecordElement(record));
    });
  }
  json.CloseList();
  json.Member("records", report.dataRecords);
  json.Member("start_address",
              report.startAddress ? nlohmann::json(*report.startAddress) : nlohmann::json(nullptr));
  FindingsMember(json, "warnings", "warnings_not_listed", report.warnings);
  json.End();
}

}  // namespace check

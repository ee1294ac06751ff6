/*
 * Formats a finished check as text and hands each piece to the sink at once, so no section is
 * gathered in memory here. The head must go out first, then one row per record as it is read, and
 * the rest last, because its map, totals and verdict need the whole report. No state is kept
 * between these calls, so the caller's order of calls is the order of the text.
 */
#include <optional>

#include "check/lanes/lane_messages.h"
#include "check/lanes/lane_report_output.h"
#include "platform/text_format.h"

namespace check {

namespace {

using Wide = unsigned long long;

void WriteFindings(const char* title, const Findings& findings, const ReportSink& sink) {
  if (findings.Empty()) return;
  sink(platform::FormatText(text::FINDINGS_HEADING, title, findings.count));
  for (const std::string& finding : findings.listed)
    sink(platform::FormatText(text::FINDING_ROW, finding.c_str()));
  if (findings.NotListed() > 0)
    sink(platform::FormatText(text::NOT_LISTED_ROW, findings.NotListed()));
}

// A range excludes its end, so the last word and last byte are printed one lower: start 256 and
// end 512 give words 256 to 511, bytes 1024 to 2047 and a length of 256 words.
void WriteRange(const char* format, const WordRange& range, const ReportSink& sink) {
  sink(platform::FormatText(format, Wide{range.start}, Wide{range.end - 1}, Wide{range.start * 4},
                            Wide{range.end * 4 - 1}, Wide{range.end - range.start}));
}

}  // namespace

void WriteReportHead(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                     const ReportSink& sink) {
  sink(platform::FormatText(text::HEADING, laneNames[0].c_str(), laneNames[1].c_str(),
                            laneNames[2].c_str(), laneNames[3].c_str()));
  sink(text::RECORDS_HEADING);
}

void WriteRecordRow(const CheckedRecord& record, const ReportSink& sink) {
  // The address is widened before it is multiplied, so word 40000000 hex shows byte address
  // 100000000 hex instead of wrapping to 0.
  sink(platform::FormatText(text::RECORD_ROW, record.number, record.line,
                            static_cast<unsigned>(record.wordAddress),
                            static_cast<unsigned>(record.words), Wide{record.wordAddress} * 4));
}

void WriteReportRest(const LaneReport& report, const RangeLister& ranges, const ReportSink& sink) {
  if (report.startAddress) {
    sink(platform::FormatText(text::TERMINATION_ROW, report.terminationLine,
                              static_cast<unsigned>(*report.startAddress),
                              Wide{*report.startAddress} * 4));
  } else {
    sink(text::NO_TERMINATION_ROW);
  }

  sink(text::MAP_HEADING);
  std::optional<WordRange> before;
  // A gap is known only when the range after it arrives, so its row comes just before that
  // range's. This relies on address order: 0 to 16 followed by 32 to 48 gives the gap 16 to 32.
  // The space below the first range and above the last is not listed.
  ranges([&](const WordRange& range) {
    if (before) WriteRange(text::GAP_ROW, {before->end, range.start}, sink);
    WriteRange(text::RANGE_ROW, range, sink);
    before = range;
  });
  if (!before) sink(text::EMPTY_MAP);

  if (report.startAddress) {
    sink(platform::FormatText(report.startInside ? text::START_INSIDE : text::START_NOT_INSIDE,
                              static_cast<unsigned>(*report.startAddress),
                              Wide{*report.startAddress} * 4));
  } else {
    sink(text::START_NONE);
  }

  sink(platform::FormatText(
      text::TOTALS, report.dataRecords, report.startAddress ? text::WITH_TERMINATION : "",
      Wide{report.payloadBytes}, Wide{report.bytesLoaded}, Wide{report.bytesLoaded}));

  sink(text::WIRE_HEADING);
  // Two estimates per way of loading: 115200, then 38400 baud.
  for (std::size_t i = 0; i + 1 < report.estimates.size(); i += 2) {
    // Loader and mode come from the first of the two alone, so both estimates of a pair must
    // describe the same way of loading.
    const WireEstimate& fast = report.estimates[i];
    sink(platform::FormatText(text::WIRE_ROW, fast.loader.c_str(), fast.mode.c_str(), fast.seconds,
                              report.estimates[i + 1].seconds));
  }

  WriteFindings(text::ERRORS_TITLE, report.errors, sink);
  WriteFindings(text::WARNINGS_TITLE, report.warnings, sink);
  WriteFindings(text::NOTES_TITLE, report.notes, sink);
  // Errors outrank warnings in the verdict, and notes do not change it.
  if (!report.errors.Empty()) {
    sink(text::VERDICT_ERRORS);
  } else if (!report.warnings.Empty()) {
    sink(platform::FormatText(text::VERDICT_WARNINGS, report.warnings.count));
  } else {
    sink(text::VERDICT_CLEAN);
  }
}

}  // namespace check

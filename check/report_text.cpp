/*
 * Builds the text report as one string, section by section in reading order, by filling the
 * templates of namespace text with the report's values. It computes only what the reader needs
 * beyond the report itself: byte addresses, inclusive ends, whether the start address lies in a
 * range, and the verdict. The integers are cast to fixed types for FormatText, so a template and
 * its casts have to change together.
 */
#include "check/check_messages.h"
#include "check/memory_map.h"
#include "check/report_output.h"
#include "platform/console.h"

namespace check {

namespace {

using Wide = unsigned long long;

void AppendFindings(std::string& out, const char* title, const std::vector<std::string>& findings) {
  // A group without findings leaves no heading either.
  if (findings.empty()) return;
  out += FormatText(text::FINDINGS_HEADING, title, findings.size());
  for (const std::string& finding : findings) out += FormatText(text::FINDING_ROW, finding.c_str());
}

void AppendRange(std::string& out, const char* format, const WordRange& range) {
  // Ends are exclusive in the report and inclusive in print: words 16 to 32 show as words 16 to
  // 31, bytes 64 to 127, 16 words. The range must not be empty, or its last word would come before
  // its first.
  out += FormatText(format, Wide{range.start}, Wide{range.end - 1}, Wide{range.start * 4},
                    Wide{range.end * 4 - 1}, Wide{range.end - range.start});
}

}  // namespace

std::string ReportText(const LaneReport& report) {
  const auto& names = report.laneNames;
  std::string out = FormatText(text::HEADING, names[0].c_str(), names[1].c_str(), names[2].c_str(),
                               names[3].c_str());

  out += text::RECORDS_HEADING;
  for (const CheckedRecord& record : report.records) {
    // The byte address is computed in 64 bits, as word 0x40000000 already gives 0x100000000.
    out += FormatText(text::RECORD_ROW, record.number, record.line,
                      static_cast<unsigned>(record.wordAddress),
                      static_cast<unsigned>(record.words), Wide{record.wordAddress} * 4);
  }
  if (report.startAddress) {
    out += FormatText(text::TERMINATION_ROW, report.terminationLine,
                      static_cast<unsigned>(*report.startAddress), Wide{*report.startAddress} * 4);
  } else {
    out += text::NO_TERMINATION_ROW;
  }

  out += text::MAP_HEADING;
  if (report.ranges.empty()) out += text::EMPTY_MAP;
  for (std::size_t i = 0; i < report.ranges.size(); ++i) {
    // Gap i - 1 lies between ranges i - 1 and i, so the report needs one gap fewer than it has
    // ranges.
    if (i > 0) AppendRange(out, text::GAP_ROW, report.gaps[i - 1]);
    AppendRange(out, text::RANGE_ROW, report.ranges[i]);
  }

  if (report.startAddress) {
    // This is a binary search, so the ranges have to be in address order.
    const bool inside = IsInsideRanges(report.ranges, *report.startAddress);
    out += FormatText(inside ? text::START_INSIDE : text::START_NOT_INSIDE,
                      static_cast<unsigned>(*report.startAddress), Wide{*report.startAddress} * 4);
  } else {
    out += text::START_NONE;
  }

  out += FormatText(text::TOTALS, report.records.size(),
                    report.startAddress ? text::WITH_TERMINATION : "", Wide{report.payloadBytes},
                    Wide{report.bytesLoaded}, Wide{report.bytesLoaded});

  out += text::WIRE_HEADING;
  // Two estimates per way of loading: 115200, then 38400 baud.
  for (std::size_t i = 0; i + 1 < report.estimates.size(); i += 2) {
    // Loader and mode are taken from the first of the pair only, so the two estimates must stand
    // side by side; a last one without a partner is not printed.
    const WireEstimate& fast = report.estimates[i];
    out += FormatText(text::WIRE_ROW, fast.loader.c_str(), fast.mode.c_str(), fast.seconds,
                      report.estimates[i + 1].seconds);
  }

  AppendFindings(out, text::ERRORS_TITLE, report.errors);
  AppendFindings(out, text::WARNINGS_TITLE, report.warnings);
  AppendFindings(out, text::NOTES_TITLE, report.notes);
  // Errors outrank warnings: one error and three warnings give the error verdict. Notes do not
  // change it.
  if (!report.errors.empty()) {
    out += text::VERDICT_ERRORS;
  } else if (!report.warnings.empty()) {
    out += FormatText(text::VERDICT_WARNINGS, report.warnings.size());
  } else {
    out += text::VERDICT_CLEAN;
  }
  return out;
}

}  // namespace check

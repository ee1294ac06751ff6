#pragma once
// A decoded transcript as the user reads it: a text, or one JSON document.

#include <functional>
#include <string>
#include <string_view>

#include "check/wire/wire_report.h"

namespace check {

// What the command does, in the protocol's terms ("data block 00001000, 28
// bytes"); only what the wire showed of it.
std::string CommandTitle(const ProtocolCommand& command);

// Takes the report's text piece by piece.
using ReportSink = std::function<void(std::string_view)>;
// Hands every command of the report to the observer again, in order.
using CommandLister = std::function<void(const CommandObserver&)>;

// A report that holds its head (header, loader, mode, connection), read
// apart from the commands.
using HeadReader = std::function<WireReport()>;

// The report's sections: who wrote the transcript and which loader ran, the
// connection, one line per command with its verdicts and the first fault
// marked below its command, the first fault with the program's last console
// lines, then the summary.
// Written as it goes: the commands' rows as the lister gives them. The
// lister may be what decodes the report: its head is read from it as soon
// as it holds it (the RAM loader's mode once its first data block is
// decoded), the rest after the lister has listed the commands. Rows that
// fill a batch before the head is known have the head read by readHead
// (when given; else from the report).
void WriteWireReportText(const WireReport& report, const CommandLister& commands,
                         const ReportSink& sink, const HeadReader& readHead = {});
// The same for a report that keeps its commands.
std::string WireReportText(const WireReport& report);
// Lists the commands a report keeps.
CommandLister ListerOfKept(const WireReport& report);

// The report as one JSON document (with a final line feed): "side",
// "program", "version", "device", "started", "loader" ("flash", "ram" or
// null), "mode" ("save", "fast" or null), "connection", "commands",
// "fault" (null when the exchange went well), "exit_code", "cut_short" and
// "summary". Times are microseconds since the line was opened ("_us").
// The keys stand in alphabetical order, "commands" first, so the list is
// written as the lister gives it and the rest after it. "sync_pairs_not_listed"
// counts the pairs past the first 100, when there are more. The report is
// read only once the lister has listed the commands: the lister may be
// what decodes it.
void WriteWireReportJson(const WireReport& report, const CommandLister& commands,
                         const ReportSink& sink);
std::string WireReportJson(const WireReport& report);

// Why a file could not be decoded, as one JSON document: {"error": message}.
std::string WireErrorJson(const std::string& message);

}  // namespace check

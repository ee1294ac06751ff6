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

// The report's sections: who wrote the transcript and which loader ran, the
// connection, one line per command with its verdicts and the first fault
// marked below its command, the first fault with the program's last console
// lines, then the summary.
// Written as it goes: the commands' rows as the lister gives them. The
// report is read for its head (loader, mode, connection) before the lister
// lists the commands and for the rest after: the lister may be what
// decodes it.
void WriteWireReportText(const WireReport& report, const CommandLister& commands,
                         const ReportSink& sink);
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

#pragma once
// A decoded transcript as the user reads it: a text, or one JSON document.

#include <string>

#include "check/wire/wire_report.h"

namespace check {

// What the command does, in the protocol's terms ("data block 00001000, 28
// bytes"); only what the wire showed of it.
std::string CommandTitle(const ProtocolCommand& command);

// The report's sections: who wrote the transcript and which loader ran, the
// connection, one line per command with its verdicts and the first fault
// marked below its command, the first fault with the program's last console
// lines, then the summary.
std::string WireReportText(const WireReport& report);

// The report as one JSON document (with a final line feed): "side",
// "program", "version", "device", "started", "loader" ("flash", "ram" or
// null), "mode" ("save", "fast" or null), "connection", "commands",
// "fault" (null when the exchange went well), "exit_code", "cut_short" and
// "summary". Times are microseconds since the line was opened ("_us").
std::string WireReportJson(const WireReport& report);

// Why a file could not be decoded, as one JSON document: {"error": message}.
std::string WireErrorJson(const std::string& message);

}  // namespace check

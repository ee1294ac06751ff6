#include "check/run_wire_check.h"

#include <cstdint>
#include <memory>

#include "check/run_messages.h"
#include "check/transcript_file_reading.h"
#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "platform/console.h"

namespace check {

namespace {

// Exit code 2, with the message as text or as a JSON document.
int Refuse(const std::string& message, bool json) {
  platform::PrintText(json ? WireErrorJson(message) : message + "\n");
  return 2;
}

}  // namespace

int RunWireCheck(const WireCommand& command) {
  transcript::Header header;
  TranscriptFacts facts;
  std::uint64_t length = 0;
  {
    // The first reading ends here, its storage with it: a long line (a
    // capture's write of a whole block) is held by one reading at a time.
    TranscriptFileReading first(command.file);
    if (!first.Opened())
      return Refuse(platform::FormatText(text::CANNOT_READ, command.file.c_str()), command.json);
    const auto noTranscript = [&] {
      const transcript::TranscriptError& error = *first.Reader().Error();
      return Refuse(platform::FormatText(text::NO_TRANSCRIPT, command.file.c_str(), error.line,
                                         error.message.c_str()),
                    command.json);
    };
    if (!first.Begin()) return noTranscript();
    header = first.Reader().TheHeader();
    facts = ReadFacts(header.side, first);
    if (first.Reader().Error()) return noTranscript();
    length = first.Reader().BytesRead();
  }

  const EventReadings readings = [&] {
    auto reading = std::make_unique<TranscriptFileReading>(command.file, length);
    // A file gone or changed meanwhile reads as far as it still goes.
    reading->Begin();
    return reading;
  };
  const ReportSink print = [](std::string_view text) { platform::PrintText(text); };
  WireReport report;
  const CommandLister decode = [&](const CommandObserver& observe) {
    DecodeWire(report, header, facts, readings, observe);
  };
  if (command.json) {
    // The commands come first in the document: one decoding lists them and
    // makes the report for the rest.
    WriteWireReportJson(report, decode, print);
  } else {
    // The text's head names the RAM loader's mode, which its first data
    // block tells: the decoding writes the rows from there on. Only a
    // batch of rows before any data block has the head read apart.
    WriteWireReportText(report, decode, print, [&] {
      WireReport head;
      DecodeWire(head, header, facts, readings, {}, DecodeExtent::Head);
      return head;
    });
  }
  return ExitCode(report);
}

}  // namespace check

#include "check/run_wire_check.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "check/run_messages.h"
#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "transcript/transcript_reader.h"

namespace check {

namespace {

// Exit code 2, with the message as text or as a JSON document.
int Refuse(const std::string& message, bool json) {
  platform::PrintText(json ? WireErrorJson(message) : message + "\n");
  return 2;
}

struct ClosesFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, ClosesFile>;

// One reading of the file from its start, as far as the first reading went:
// a file that grows (a run still writing it) reads the same each time.
class FileReading : public EventReading {
 public:
  FileReading(OpenFile opened, std::uint64_t limit)
      : file(std::move(opened)), reader(file.get(), limit) {}

  // Reads the header: false when there is none.
  bool Begin() { return file != nullptr && reader.Begin(); }
  bool Next() override { return reader.Next(); }
  const transcript::Event& Current() const override { return reader.Current(); }
  std::size_t CurrentLine() const override { return reader.CurrentLine(); }
  const transcript::TranscriptReader& Reader() const { return reader; }

 private:
  OpenFile file;
  transcript::TranscriptReader reader;
};

}  // namespace

int RunWireCheck(const WireCommand& command) {
  OpenFile opened(platform::OpenRegularFileForReading(command.file));
  if (opened == nullptr)
    return Refuse(platform::FormatText(text::CANNOT_READ, command.file.c_str()), command.json);
  FileReading first(std::move(opened), UINT64_MAX);
  const auto noTranscript = [&] {
    const transcript::TranscriptError& error = *first.Reader().Error();
    return Refuse(platform::FormatText(text::NO_TRANSCRIPT, command.file.c_str(), error.line,
                                       error.message.c_str()),
                  command.json);
  };
  if (!first.Begin()) return noTranscript();
  const transcript::Header header = first.Reader().TheHeader();
  const TranscriptFacts facts = ReadFacts(header.side, first);
  if (first.Reader().Error()) return noTranscript();

  const std::uint64_t length = first.Reader().BytesRead();
  const EventReadings readings = [&] {
    auto reading = std::make_unique<FileReading>(
        OpenFile(platform::OpenRegularFileForReading(command.file)), length);
    // A file gone or changed meanwhile reads as far as it still goes.
    if (!reading->Begin()) return std::make_unique<FileReading>(nullptr, 0);
    return reading;
  };
  const ReportSink print = [](std::string_view text) { platform::PrintText(text); };
  WireReport report;
  if (command.json) {
    // The commands come first in the document: one decoding lists them and
    // makes the report for the rest.
    WriteWireReportJson(
        report,
        [&](const CommandObserver& observe) {
          report = DecodeWire(header, facts, readings, observe);
        },
        print);
  } else {
    // The text's head names the RAM loader's mode, which its first data
    // block tells: a decoding as far as that, then the whole one writes the
    // rows and makes the report for the rest.
    report = DecodeWire(header, facts, readings, {}, DecodeExtent::Head);
    WriteWireReportText(
        report,
        [&](const CommandObserver& observe) {
          report = DecodeWire(header, facts, readings, observe);
        },
        print);
  }
  return ExitCode(report);
}

}  // namespace check

#include "check/run_wire_check.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <variant>

#include "check/run_messages.h"
#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "transcript/transcript_text.h"

namespace check {

namespace {

// Exit code 2, with the message as text or as a JSON document.
int Refuse(const std::string& message, bool json) {
  platform::PrintText(json ? WireErrorJson(message) : message + "\n");
  return 2;
}

}  // namespace

int RunWireCheck(const WireCommand& command) {
  // A file that says it is too large is refused before a byte is read; one
  // that grows while it is read is told by the byte over the limit.
  const std::string tooLarge =
      platform::FormatText(text::TOO_LARGE, command.file.c_str(), MAX_TRANSCRIPT_BYTES >> 20);
  std::error_code sizeUnknown;
  const std::uintmax_t size = std::filesystem::file_size(command.file, sizeUnknown);
  if (!sizeUnknown && size > MAX_TRANSCRIPT_BYTES) return Refuse(tooLarge, command.json);
  const std::optional<std::string> text =
      platform::ReadRegularFile(command.file, MAX_TRANSCRIPT_BYTES + 1);
  if (text && text->size() > MAX_TRANSCRIPT_BYTES) return Refuse(tooLarge, command.json);
  if (!text)
    return Refuse(platform::FormatText(text::CANNOT_READ, command.file.c_str()), command.json);

  const auto parsed = transcript::ParseTranscript(*text);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed)) {
    return Refuse(platform::FormatText(text::NO_TRANSCRIPT, command.file.c_str(), error->line,
                                       error->message.c_str()),
                  command.json);
  }
  const WireReport report = DecodeWire(std::get<transcript::Transcript>(parsed));
  platform::PrintText(command.json ? WireReportJson(report) : WireReportText(report));
  return ExitCode(report);
}

}  // namespace check

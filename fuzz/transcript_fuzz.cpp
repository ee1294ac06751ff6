// Fuzzes the wire transcript's reader and what reads its events: the
// decoder of `c6xcheck wire` and boardsim's replay script. An input is either
// no transcript, with an error naming one of its lines, or a transcript that
// decodes and scripts without a fault, and that written back reads as the
// same header and events.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "transcript/transcript_text.h"
#include "sim/replay/replay_script.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = transcript::ParseTranscript(text);
  if (const auto* error = std::get_if<transcript::TranscriptError>(&read)) {
    Require(error->line >= 1 && error->line <= 1 + static_cast<std::size_t>(
                                                       std::count(text.begin(), text.end(), '\n')));
    return 0;
  }
  const transcript::Transcript& transcript = std::get<transcript::Transcript>(read);

  std::string written = transcript::FormatHeader(transcript.header) + "\n";
  for (const transcript::Event& event : transcript.events)
    written += transcript::FormatEvent(event) + "\n";
  const auto again = transcript::ParseTranscript(written);
  Require(std::holds_alternative<transcript::Transcript>(again));
  Require(std::get<transcript::Transcript>(again).header == transcript.header);
  Require(std::get<transcript::Transcript>(again).events == transcript.events);

  (void)check::WireReportText(check::DecodeWire(transcript));
  (void)sim::ScriptOfTranscript(transcript);
  return 0;
}

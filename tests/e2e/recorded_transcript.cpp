#include "tests/e2e/recorded_transcript.h"

#include <gtest/gtest.h>

#include <variant>

transcript::Transcript ParsedTranscript(const ScratchDirectory& scratch, const std::string& name) {
  const auto read = transcript::ParseTranscript(scratch.ReadFile(name));
  if (const auto* error = std::get_if<transcript::TranscriptError>(&read)) {
    ADD_FAILURE() << name << " line " << error->line << ": " << error->message;
    return {};
  }
  return std::get<transcript::Transcript>(read);
}

std::vector<std::uint8_t> AllBytes(const transcript::Transcript& recorded,
                                   transcript::EventKind kind) {
  std::vector<std::uint8_t> all;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind == kind) all.insert(all.end(), event.bytes.begin(), event.bytes.end());
  }
  return all;
}

std::string AllConsoleText(const transcript::Transcript& recorded) {
  std::string all;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind == transcript::EventKind::Console) all += event.text;
  }
  return all;
}

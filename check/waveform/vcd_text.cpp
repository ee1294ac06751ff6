#include "check/waveform/vcd_text.h"

#include <array>
#include <charconv>

#include "platform/build_identity.h"

namespace check {

namespace {

struct SignalCode {
  const char* name;
  char code;  // the signal's identifier in the value changes
  bool initial;
};

constexpr std::array<SignalCode, SIGNAL_COUNT> SIGNALS{{
    {"host_tx", 'h', true},
    {"board_tx", 'b', true},
    {"rts", 'r', false},
    {"cts", 'c', false},
}};

const SignalCode& CodeOf(Signal signal) { return SIGNALS[static_cast<std::size_t>(signal)]; }

// A header's text as a section's words: "$" would end the section, a line
// break or a control byte would garble it.
std::string SectionText(const std::string& text) {
  std::string words = text;
  for (char& c : words)
    if (c == '$' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      c = '?';
  return words;
}

// The line that says the changes below happen at that step.
void AppendTime(std::int64_t step, std::string& out) {
  // Without a temporary text: a drawing has a time line per edge or two.
  char line[24] = {'#'};
  char* end = std::to_chars(line + 1, line + sizeof line - 1, step).ptr;
  *end++ = '\n';
  out.append(line, end);
}

}  // namespace

std::string VcdHeader(const transcript::Header& header, TimeStep step) {
  std::string text = "$date " + SectionText(header.started) + " $end\n";
  text += "$version c6xcheck " + std::string(platform::ProjectVersion()) + " $end\n";
  text += "$comment the line of a " + std::string(transcript::SideName(header.side)) +
          "-side transcript written by " + SectionText(header.program) + " " +
          SectionText(header.version) + " on " + SectionText(header.device) + " $end\n";
  text += "$timescale " + std::string(step.name) + " $end\n";
  text += "$scope module line $end\n";
  for (const SignalCode& signal : SIGNALS)
    text += std::string("$var wire 1 ") + signal.code + " " + signal.name + " $end\n";
  text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (const SignalCode& signal : SIGNALS)
    text += std::string(signal.initial ? "1" : "0") + signal.code + "\n";
  text += "$end\n";
  return text;
}

void VcdChanges::Append(std::int64_t step, Signal signal, bool level, std::string& out) {
  if (step != lastStep) {
    AppendTime(step, out);
    lastStep = step;
  }
  const char change[] = {level ? '1' : '0', CodeOf(signal).code, '\n'};
  out.append(change, sizeof change);
}

void VcdChanges::AppendEnd(std::int64_t step, std::string& out) const {
  if (step > lastStep) AppendTime(step, out);
}

}  // namespace check

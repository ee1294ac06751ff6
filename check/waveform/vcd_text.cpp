/*
 * Builds the dump's header and gathers the text behind it in one buffer, handed to write in large
 * pieces. Append adds changes at used and calls EndPart when a part is full, which flushes once
 * PIECE_BYTES have gathered. Append itself checks no room, so the other methods must leave
 * LONGEST_CHANGE bytes free behind used.
 */
#include "check/waveform/vcd_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "platform/build_identity.h"

namespace check {

namespace {

struct SignalName {
  const char* name;
  bool initial;
};

// In Signal's order, as SIGNAL_CODES.
constexpr std::array<SignalName, SIGNAL_COUNT> SIGNALS{{
    {"host_tx", true},
    {"board_tx", true},
    {"rts", false},
    {"cts", false},
}};

// A header's text as a section's words: "$" would end the section, a line
// break or a control byte would garble it.
std::string SectionText(const std::string& text) {
  std::string words = text;
  for (char& c : words)
    if (c == '$' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      c = '?';
  return words;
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
  for (std::size_t index = 0; index < SIGNALS.size(); ++index)
    text +=
        std::string("$var wire 1 ") + SIGNAL_CODES[index] + " " + SIGNALS[index].name + " $end\n";
  // The "#0" here matches lastStep's initial 0: a change at step 0 gets no time line of its own.
  text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (std::size_t index = 0; index < SIGNALS.size(); ++index)
    text += std::string(SIGNALS[index].initial ? "1" : "0") + SIGNAL_CODES[index] + "\n";
  text += "$end\n";
  return text;
}

// A part can begin just below PIECE_BYTES and grow to just below PART_BYTES before its last
// change, so the three sizes together hold the worst case.
VcdChanges::VcdChanges(std::function<void(std::string_view)> write)
    : write(std::move(write)), piece(PIECE_BYTES + PART_BYTES + LONGEST_CHANGE) {}

void VcdChanges::AppendText(std::string_view text) {
  // Held whole, as a change's: only a change hands a piece on.
  if (piece.size() - used < text.size() + LONGEST_CHANGE)
    piece.resize(used + text.size() + LONGEST_CHANGE);
  std::copy_n(text.data(), text.size(), piece.data() + used);
  used += text.size();
}

void VcdChanges::AppendEnd(std::int64_t step) {
  // A step equal to lastStep already has its time line.
  if (step <= lastStep) return;
  used = static_cast<std::size_t>(AppendTime(step, piece.data() + used) - piece.data());
}

void VcdChanges::EndPart() {
  partStart = used;
  if (used >= PIECE_BYTES) Flush();
}

void VcdChanges::Flush() {
  if (used == 0) return;
  write(std::string_view(piece.data(), used));
  used = partStart = 0;
}

void VcdChanges::FlushParts() {
  if (partStart == 0) return;
  write(std::string_view(piece.data(), partStart));
  // The unfinished part moves to the front and stays for a later Flush; copying forwards is sound
  // although the ranges may overlap, as the target lies before the source.
  std::copy(piece.begin() + static_cast<std::ptrdiff_t>(partStart),
            piece.begin() + static_cast<std::ptrdiff_t>(used), piece.begin());
  used -= partStart;
  partStart = 0;
}

}  // namespace check

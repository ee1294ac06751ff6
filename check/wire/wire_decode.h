#pragma once
// The decoding of a wire transcript, without a board: the connection, each
// command of the download, the first fault and a summary, read off what
// crossed the line. Prints nothing, reads nothing but its arguments.

#include "check/wire/wire_commands.h"
#include "check/wire/wire_events.h"
#include "check/wire/wire_facts.h"
#include "check/wire/wire_report.h"
#include "transcript/transcript_text.h"

namespace check {

// How far a decoding goes: the whole transcript, or only as far as the
// report's head needs (the loader, the connection and the RAM loader's
// mode, which its first data block tells).
enum class DecodeExtent { Whole, Head };

// Decodes the transcript whose header and facts (ReadFacts) are given from
// one reading of its events, which gives both ends' bytes, into report,
// handing each command to observe as soon as it is known whether the first
// fault lies in it (once the next command is read, or at the end); the
// report keeps none of them but the one its first fault lies in. The report
// holds its header, connection and loader before the first command is
// handed on, the RAM loader's mode from its first data block on, and the
// rest at the end. Memory does not grow with the transcript.
void DecodeWire(WireReport& report, const transcript::Header& header,
                const TranscriptFacts& facts, const EventReadings& readings,
                const CommandObserver& observe, DecodeExtent extent = DecodeExtent::Whole);

// The same for a parsed transcript, keeping every command in the report.
WireReport DecodeWire(const transcript::Transcript& transcript);

}  // namespace check

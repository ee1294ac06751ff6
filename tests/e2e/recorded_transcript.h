#pragma once
// Reading back the wire transcripts that the end-to-end tests have the
// loaders and boardsim write.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "transcript/transcript_text.h"

// The transcript in the scratch directory's file name; a gtest failure
// naming the line, and an empty transcript, when it does not parse.
transcript::Transcript ParsedTranscript(const ScratchDirectory& scratch, const std::string& name);

// The bytes of every event of that kind (Tx, Rx), in order.
std::vector<std::uint8_t> AllBytes(const transcript::Transcript& recorded,
                                   transcript::EventKind kind);

// Everything the program printed, as the console events hold it (a folded
// text as often as it was printed).
std::string AllConsoleText(const transcript::Transcript& recorded);

// The transcript with each folded event written out as the events it
// stands for, their times spread evenly over its span, all in the order of
// their times; the lines numbered anew.
transcript::Transcript Unfolded(const transcript::Transcript& recorded);

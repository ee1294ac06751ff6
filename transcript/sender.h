#pragma once
// Which end of the line sent the bytes of an event, whichever side wrote the
// transcript: on the host's side tx is what the host sent and rx what the
// board sent, on the board's side the other way round.

#include <optional>

#include "transcript/transcript_event.h"

namespace transcript {

enum class Party { Host, Board };

// The sender of a tx or rx event in a transcript written on side writer;
// nothing for any other kind of event.
std::optional<Party> SenderOf(Side writer, EventKind kind);

}  // namespace transcript

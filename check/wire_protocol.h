#pragma once
// The byte values of the two loaders' protocols, as c6xcheck wire reads
// them off a transcript: the board's own table, which the simulator judges
// the loaders by too. Never the loaders' definitions: the decoder judges
// them.

#include "sim/board_constants.h"

namespace check {

namespace wire = sim::board_protocol;

}  // namespace check

#include "transcript/sender.h"

namespace transcript {

std::optional<Party> SenderOf(Side writer, EventKind kind) {
  if (kind != EventKind::Tx && kind != EventKind::Rx) return std::nullopt;
  const bool sentByWriter = kind == EventKind::Tx;
  const bool writerIsHost = writer != Side::Board;  // a capture reads as the host's side
  return sentByWriter == writerIsHost ? Party::Host : Party::Board;
}

}  // namespace transcript

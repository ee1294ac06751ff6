/*
 * Hands pieces on or keeps them, trimming errors loosely while reading and exactly at the end.
 */
#include "platform/child_output.h"

namespace platform {

void TakeChildOutput(std::string_view piece, const OutputTaker* taker, std::string& kept,
                     bool keepsTail) {
  // An empty std::function would throw when called, so it counts as no taker.
  if (taker != nullptr && *taker) {
    (*taker)(piece);
    return;
  }
  kept.append(piece);
  // Cutting only past 128 KiB, back to 64 KiB, avoids shifting the tail at every read.
  if (keepsTail && kept.size() > 2 * KEPT_ERROR_BYTES)
    kept.erase(0, kept.size() - KEPT_ERROR_BYTES);
}

void KeepLastErrorBytes(std::string& errors) {
  if (errors.size() > KEPT_ERROR_BYTES) errors.erase(0, errors.size() - KEPT_ERROR_BYTES);
}

}  // namespace platform

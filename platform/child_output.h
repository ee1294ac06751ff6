#pragma once
// What becomes of the bytes a child program writes, the same on every
// platform: each piece read goes to the caller's taker when there is one,
// else into the text kept for the result; of standard error only about its
// last KEPT_ERROR_BYTES are kept (platform/child_process.h).

#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace platform {

// One piece read from a stream. keepsTail: kept holds errors, of which only
// the last part counts (cut back now and then, not at every read).
void TakeChildOutput(std::string_view piece, const OutputTaker* taker, std::string& kept,
                     bool keepsTail);

// errors cut to its last KEPT_ERROR_BYTES, once the program has ended.
void KeepLastErrorBytes(std::string& errors);

}  // namespace platform

#pragma once
// Fast mode's way of sending a data block: no wait between the bytes.

#include <cstdint>
#include <span>

namespace ram {

// Transmits the whole block, then reads as many echo bytes and compares them
// position by position. A byte missing from the echo is a mismatch at its
// position, found after one 2000 ms read time-out; later positions are not
// waited for. A mismatch prints the fast-mode echo message and the advice to
// use save mode, and fails the run (RunFailed).
void SendBlockThenCompareEcho(std::span<const std::uint8_t> block);

}  // namespace ram

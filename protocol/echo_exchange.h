#pragma once
// The byte exchange of the commands of both loaders: the board echoes every
// byte the PC sends, and the PC compares the echo before it sends the next
// byte; after the body come the board's checksum and, in the flash protocol,
// a result byte. Every read waits at most the port's 2000 ms. A failure
// prints its message and throws RunFailed (the program's failure step due).
// A read that yields no byte never passes a comparison: it prints
// NO_ANSWER_MESSAGE, so a board that falls silent ends every exchange within
// one read time-out.

#include <cstdint>
#include <span>

#include "protocol/protocol_messages.h"

namespace protocol {

// Reads one byte of the board's answer. When none arrives within 2000 ms,
// prints NO_ANSWER_MESSAGE and fails.
std::uint8_t ReceiveAnswer();

// Sends the byte and reads its echo. When the echo differs, prints
// echoErrorFormat (a printf format taking the byte sent and the byte
// received) and fails; when none arrives, as ReceiveAnswer.
void SendEchoedByte(std::uint8_t byte, const char* echoErrorFormat);

// Sends the bytes in order, each as SendEchoedByte with BLOCK_ECHO_ERROR_FORMAT.
void SendEchoedBytes(std::span<const std::uint8_t> bytes);

// Reads the board's checksum. When it differs from expected, prints
// mismatchMessage and fails; when none arrives, as ReceiveAnswer.
void ExpectChecksum(std::uint8_t expected, const char* mismatchMessage);

}  // namespace protocol

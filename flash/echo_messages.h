#pragma once
// Echo error texts of the flash commands sent one byte at a time (the data
// and start-address blocks use protocol::BLOCK_ECHO_ERROR_FORMAT). Each takes
// the byte sent and the byte received.

namespace flash {

// The header and the completion command.
inline constexpr char COMMAND_ECHO_ERROR_FORMAT[] =
    "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x%02x RECEIVED DATA:0x%02x\n\n";

// The start command: one line break at the end.
inline constexpr char START_ECHO_ERROR_FORMAT[] =
    "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x%02x RECEIVED DATA:0x%02x\n";

}  // namespace flash

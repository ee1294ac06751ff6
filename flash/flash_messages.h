#pragma once
// Every console text of the flash loader's commands, in one place. They are
// the program's contract with its users and their scripts: each is kept
// letter for letter as the loaders have always printed it, its line breaks,
// spacing and wording ("WAS NOT CORRECTLY") included, on purpose.

namespace flash {

// Echo errors of the commands sent one byte at a time (the data and
// start-address blocks use protocol::BLOCK_ECHO_ERROR_FORMAT). Each takes the
// byte sent and the byte received.
// The header and the completion command.
inline constexpr char COMMAND_ECHO_ERROR_FORMAT[] =
    "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x%02x RECEIVED DATA:0x%02x\n\n";
// The start command: one line break at the end.
inline constexpr char START_ECHO_ERROR_FORMAT[] =
    "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x%02x RECEIVED DATA:0x%02x\n";

// A wrong checksum, by command.
inline constexpr char HEADER_CHECKSUM_ERROR[] = "\nTARGET COMMUNICATION CHECKSUM ERROR";
inline constexpr char BLOCK_CHECKSUM_ERROR[] = "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n";
// What a busy board's completion makes the loader wait for (--timeout).
inline constexpr char WAITED_FOR_ENTRY_CLOSED[] = "The Board To Close The Program's Entry";
inline constexpr char COMPLETION_CHECKSUM_ERROR[] = "\nTARGET COMMUNICATION CHECKSUM ERROR\n\n";
// The start command's, in pieces: the expected checksum, then the one received.
inline constexpr char START_CHECKSUM_ERROR_HEAD[] = "\nCHECKSUM ERROR:";
inline constexpr char START_CHECKSUM_EXPECTED_FORMAT[] = " Checksum: %02x ";
inline constexpr char START_CHECKSUM_RECEIVED_FORMAT[] = "  ReceivedChecksum: %02x ";
inline constexpr char START_CHECKSUM_ERROR_END[] = "\n";

// Refusals and unknown results, by command.
inline constexpr char NAME_EXISTS_FORMAT[] = "Filename %.*s Already Exists On Target\n";
inline constexpr char HEADER_UNKNOWN_RESULT[] = "\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n";
inline constexpr char FLASH_FULL[] = "\nTarget Flash Memory Full\n";
inline constexpr char BLOCK_UNKNOWN_RESULT[] = "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n";
inline constexpr char START_ADDRESS_REFUSED[] =
    "\n\nERROR: PROGRAM START ADDRESS WAS NOT CORRECTLY\n\n";
inline constexpr char PROGRAM_NOT_STARTED[] = "\nERROR: TARGET PROGRAM NOT STARTED\n";
inline constexpr char START_UNKNOWN_RESULT[] = "\nERROR: UNKNOWN RESULT CODE RECEIVED\n";

// Completion codes other than done.
inline constexpr char BAD_START_DOWNLOAD[] =
    "\nERROR: PREVIOUS START DOWNLOAD PROTOCOL WAS NOT CORRECTLY\n\n";
inline constexpr char BAD_START_ADDRESS[] =
    "\nERROR: PREVIOUS LOAD START ADDRESS PROTOCOL WAS NOT CORRECTLY\n\n";
inline constexpr char BAD_LOAD_DATA[] = "\nERROR: LOAD DATA PROTOCOL WAS NOT CORRECTLY\n\n";
inline constexpr char TOO_MANY_PROGRAMS[] = "More Than 63 Programs Present In Flash\n";
inline constexpr char UNKNOWN_COMPLETION_FORMAT[] =
    "\nERROR: UNKNOWN RESULT CODE 0x%02x RECEIVED\n\n";

}  // namespace flash

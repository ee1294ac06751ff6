#pragma once
// Every console text of what both loaders speak (the connection, the echo
// exchange, the record loop), in one place. They are the programs' contract
// with their users and their scripts: each is kept letter for letter as the
// loaders have always printed it, line breaks and spacing included, on
// purpose.

namespace protocol {

// The CTS wait's progress mark, about every 0.4 s.
inline constexpr char CTS_WAIT_PROGRESS[] = "*";
// A wait that --timeout ended: its limit in seconds, what was waited for.
inline constexpr char WAIT_TIMED_OUT_FORMAT[] = "\nTimed Out After %.1f Seconds Waiting For %s\n";
inline constexpr char WAITED_FOR_CTS[] = "CTS From The Board";
inline constexpr char WAITED_FOR_SYNC_ECHO[] = "The Board To Echo The Sync Bytes";
// The trace line of a sync pair (-I): the byte, the millisecond clock, the rate.
inline constexpr char SYNC_PAIR_TRACE_FORMAT[] = "\nSent 0x%02X Twice At Timestamp %d With %d Baud";

inline constexpr char NO_ANSWER_MESSAGE[] = "\nERROR: NO ANSWER FROM TARGET\n\n";
// Echo error of a block's byte: the byte sent, then the byte received.
inline constexpr char BLOCK_ECHO_ERROR_FORMAT[] =
    "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x%02x RECEIVED DATA:0x%02x\n\n";

// The record loop: a progress line per data record (its load address), the
// byte total at the end (in decimal, then in hex).
inline constexpr char RECORD_PROGRESS_FORMAT[] = "\rWriting Target Address: %08lX(HEX)";
inline constexpr char BYTES_LOADED_FORMAT[] = "\n%lu   %lX(HEX) Bytes Loaded\n";

}  // namespace protocol

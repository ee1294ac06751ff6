/*
 * Holds the wording of the decoder's findings and of the text report, part of it as printf
 * formats. The type, number and order of the placeholders are a contract with the call that
 * formats them: %zu takes a std::size_t, %lld a long long, %02X an unsigned, %.3f a double. The
 * second block serves the text report, and the TITLE_ texts reach the JSON report too, through
 * CommandTitle. Several strings are fragments that go into another's %s or follow it directly, so
 * their leading spaces, commas and missing line feeds are part of the layout.
 */
#pragma once
// The texts of the wire decoder's report: what it finds wrong and its text
// form. What `c6xcheck wire` says when it cannot decode a file at all is its
// command line's.

namespace check::text {

// What the decoder finds wrong, in the protocol's terms (text and JSON alike).
inline constexpr char WHAT_ECHO[] = "echo";
inline constexpr char WHAT_CHECKSUM[] = "checksum";
inline constexpr char WHAT_RESULT[] = "result";
inline constexpr char WHAT_COMPLETION[] = "completion code";
// Sent byte first, echo second: 3, 0x41 and 0x43 give "byte 3 sent as 0x41, echoed as 0x43".
// Swapped values would still compile and blame the wrong byte.
inline constexpr char ECHO_MISMATCH[] = "byte %zu sent as 0x%02X, echoed as 0x%02X";
// The first placeholder takes a noun that reads after "no": WHAT_CHECKSUM and 500 give "no
// checksum: the board was silent for 500 ms". A std::int64_t needs a cast to long long for %lld,
// since it is plain long on some platforms.
inline constexpr char SILENCE[] = "no %s: the board was silent for %lld ms";
inline constexpr char WRONG_CHECKSUM[] =
    "the board's checksum is 0x%02X, the bytes sent add up to 0x%02X";
inline constexpr char REFUSED[] = "result 0x%02X: refused (%s)";
inline constexpr char UNKNOWN_RESULT[] = "result 0x%02X: no result the loader knows";
inline constexpr char COMPLETION_CODE[] = "completion code 0x%02X: %s";
inline constexpr char UNKNOWN_COMMAND[] = "the host sent 0x%02X, which begins no command";
inline constexpr char FAILURE_PATH[] =
    "the start command before a finished download: the loader gave up (see its console)";
inline constexpr char LINE_FAILURE[] = "the line failed: %s";
inline constexpr char HANGUP[] = "the line was dropped";
inline constexpr char HANGUP_IN_CALL[] = "the line was dropped: %s";
inline constexpr char TIMED_OUT[] = "the --timeout of %.1f s ran out waiting for %s";
inline constexpr char KEY_STOP[] = "a key ended the run";
inline constexpr char KEY_ENDED_WAIT[] = "a key ended the wait";
inline constexpr char INTERRUPT[] =
    "an interrupt ended the run (Ctrl-C, Ctrl-\\, SIGTERM or SIGHUP)";
// Why the connection never stood, and what ended the wait for it.
inline constexpr char BEFORE_CONNECTION[] = "%s; %s";
inline constexpr char CUT_SHORT[] = "the transcript ends here, in the middle of the exchange";
inline constexpr char STOPPED_IN_COMMAND[] =
    "the exchange stops in the middle of a command, without a fault on the wire";
inline constexpr char NO_WAKE_UP[] = "the run ended before the wake-up (no RTS pulse)";
inline constexpr char WAKE_UP_NOT_CAPTURED[] =
    "the capture ends before the board answered a sync pair (wake-up not captured)";
// The second %s follows the first without a space. It takes either an empty text or one that
// brings its own space, as FRAMING_ERROR_READ_AS does: "in the checksum (read as 0x41)".
inline constexpr char FRAMING_ERROR_BOARD[] = "a framing error on the board's line in the %s%s";
inline constexpr char FRAMING_ERROR_HOST[] = "a framing error on the host's line in byte %zu%s";
inline constexpr char FRAMING_ERROR_READ_AS[] = " (read as 0x%02X)";
inline constexpr char BREAK_BOARD[] = "a break on the board's line in place of the %s";
inline constexpr char CTS_NEVER_ACTIVE[] = "CTS never became active: the wait lasted %.3f s";
// The phases of a run, in the summary.
inline constexpr char PHASE_LINE_SET_UP[] = "line set-up";
inline constexpr char PHASE_WAKE_UP[] = "wake-up and CTS wait";
inline constexpr char PHASE_SYNC[] = "sync pairs";
inline constexpr char PHASE_BEFORE_COMMANDS[] = "before the first command";
inline constexpr char PHASE_DOWNLOAD[] = "download";
inline constexpr char PHASE_CLOSING[] = "closing the line";
inline constexpr char NO_PAIR_ANSWERED[] = "no answer to any of %zu sync pair(s)";
inline constexpr char EXIT_CODE[] = "the run ended with exit code %lld";

inline constexpr char REFUSAL_NAME_EXISTS[] = "a program of this name is stored already";
inline constexpr char REFUSAL_FLASH_FULL[] = "flash full";
inline constexpr char REFUSAL_START_ADDRESS[] = "start address not taken";
inline constexpr char REFUSAL_NOT_STARTED[] = "program not started";
inline constexpr char FINISH_BAD_START_DOWNLOAD[] = "the program header was incomplete";
inline constexpr char FINISH_BAD_START_ADDRESS[] = "the start address was incomplete";
inline constexpr char FINISH_BAD_LOAD_DATA[] = "the data were incomplete";
inline constexpr char FINISH_TOO_MANY_PROGRAMS[] = "more than 63 programs in flash";
inline constexpr char FINISH_UNKNOWN[] = "no code the loader knows";

}  // namespace check::text

namespace check::text {

// The text report.
inline constexpr char WIRE_REPORT_HEADING[] =
    "c6xcheck wire: %s side, written by %s %s on %s, started %s\n";
inline constexpr char WIRE_LOADER[] = "Loader: %s\n";
inline constexpr char LOADER_FLASH[] = "flash (praxwen: sync byte 0x7F)";
inline constexpr char LOADER_RAM_SAVE[] =
    "RAM, save mode (voskram -Ms: sync byte 0x0F, byte by byte)";
inline constexpr char LOADER_RAM_FAST[] =
    "RAM, fast mode (voskram -Mf: sync byte 0x0F, whole blocks)";
inline constexpr char LOADER_RAM[] = "RAM (voskram: sync byte 0x0F)";
inline constexpr char LOADER_UNKNOWN[] = "unknown (no sync byte on the wire)";

inline constexpr char CONNECTION_HEADING[] = "\nConnection\n";
// The time is at least ten characters wide with six decimals: 1.5 s prints as "  1.500000". From
// 1000 s on it takes more than ten characters and pushes the rest of its row to the right instead
// of being cut.
inline constexpr char WAKE_UP_ROW[] = "  %10.6f s  wake-up: RTS pulse\n";
inline constexpr char CTS_READY_ROW[] = "  %10.6f s  CTS active after %.3f s of waiting%s\n";
// Fills the last %s of CTS_READY_ROW, which has no space before it, so the leading space belongs
// here. With no looks counted an empty text takes its place.
inline constexpr char CTS_LOOKS[] = " (%zu looks)";
inline constexpr char CTS_NEVER_ROW[] = "              CTS never seen active\n";
inline constexpr char NO_WAKE_UP_ROW[] = "              no wake-up: no RTS pulse\n";
inline constexpr char WAKE_UP_NOT_CAPTURED_ROW[] =
    "              wake-up not captured (no RTS or CTS channel)\n";
inline constexpr char PAIR_ROW[] = "  %10.6f s  sync pair %zu at %u baud: %s\n";
inline constexpr char PAIR_ANSWERED[] = "answered 0x%02X";
inline constexpr char PAIR_OTHER[] = "answered 0x%02X, not the sync byte";
inline constexpr char PAIR_SILENT[] = "no answer";
inline constexpr char PAIRS_NOT_LISTED_ROW[] = "              ... and %zu more\n";
inline constexpr char STALE_ROW[] =
    "              %zu stale byte(s) after the answer, before the first command\n";

inline constexpr char COMMANDS_HEADING[] = "\nCommands\n";
inline constexpr char NO_COMMANDS[] = "  none\n";
// A command's row: its time and title; its verdicts and a line feed follow.
inline constexpr char COMMAND_ROW[] = "  %10.6f s  %s: ";
// A row of its own below the command's row, so it carries the line feed that COMMAND_ROW leaves to
// its caller.
inline constexpr char FAULT_MARK[] = "               ^ first fault: %s\n";

// The six numbers follow ProtocolCommand::date: day, month, year, hour, minute, second. The values
// 5, 3, 24, 9, 7, 0 print as "dated 05.03.24 09:07:00".
inline constexpr char TITLE_HEADER[] = "program header %s, dated %02u.%02u.%02u %02u:%02u:%02u";
inline constexpr char TITLE_HEADER_PART[] = "program header %s";
// %08X pads the address with zeros to eight digits: 0x2040 and 64 give "data block 00002040, 64
// bytes".
inline constexpr char TITLE_FLASH_DATA[] = "data block %08X, %u bytes";
inline constexpr char TITLE_RAM_DATA[] = "data block %08X, %u bytes, %s";
inline constexpr char TITLE_BLOCK_PART[] = "data block";
inline constexpr char TITLE_BLOCK_LENGTH[] = "data block of %u bytes";
inline constexpr char TITLE_START_ADDRESS[] = "start address %08X";
inline constexpr char TITLE_START_ADDRESS_PART[] = "start address";
inline constexpr char TITLE_FINISH[] = "completion";
inline constexpr char TITLE_START_PROGRAM[] = "start command";
inline constexpr char TITLE_FAILURE_START[] = "start command (failure path)";
inline constexpr char TITLE_RAM_START[] = "start block %08X";
inline constexpr char TITLE_RAM_START_PART[] = "start block";
inline constexpr char TITLE_UNKNOWN[] = "byte 0x%02X";
inline constexpr char SENT_WHOLE[] = "sent whole";
inline constexpr char SENT_BYTEWISE[] = "byte by byte";

inline constexpr char VERDICT_SYNC_SKIPPED[] = "%zu sync byte(s) before the echo";
inline constexpr char VERDICT_ECHOES_OK[] = "echoes ok";
inline constexpr char VERDICT_ECHO_ERROR[] = "echo error";
inline constexpr char VERDICT_CHECKSUM_OK[] = "checksum 0x%02X ok";
inline constexpr char VERDICT_CHECKSUM_WRONG[] = "checksum 0x%02X, expected 0x%02X";
inline constexpr char VERDICT_RESULT[] = "result 0x%02X %s";
inline constexpr char VERDICT_BUSY[] = "%zu busy byte(s)";
inline constexpr char VERDICT_CODE[] = "code 0x%02X %s";
inline constexpr char VERDICT_CONFIRMATION[] = "confirmation 0x%02X echoed";
inline constexpr char VERDICT_CLOSING[] = "closing byte 0x0C";
inline constexpr char VERDICT_INCOMPLETE[] = "incomplete";
inline constexpr char WORD_OK[] = "ok";
inline constexpr char WORD_DONE[] = "done";
inline constexpr char WORD_REFUSED[] = "refused";

inline constexpr char FAULT_HEADING[] = "\nFirst fault at %.6f s%s%s: %s\n";
inline constexpr char FAULT_LINE[] = " (transcript line %zu)";
inline constexpr char FAULT_IN_COMMAND[] = ", in command %zu (%s)";
inline constexpr char FAULT_CONSOLE_HEADING[] = "  the program's last console lines:\n";
inline constexpr char FAULT_CONSOLE_ROW[] = "    %s\n";
inline constexpr char NO_FAULT[] = "\nNo fault: the exchange went well.\n";
inline constexpr char CUT_SHORT_NOTE[] = "The transcript is cut short: it ends without close.\n";
inline constexpr char EXIT_ROW[] = "Exit code: %lld\n";
inline constexpr char NO_EXIT_ROW[] = "Exit code: none recorded\n";

inline constexpr char SUMMARY_HEADING[] = "\nSummary\n";
inline constexpr char SUMMARY_RATE[] = "  rate: %u baud, %zu sync pair(s)\n";
inline constexpr char SUMMARY_NO_RATE[] = "  rate: none set, %zu sync pair(s)\n";
inline constexpr char SUMMARY_BYTES[] =
    "  download: %zu command(s), %zu bytes sent, %zu bytes answered\n";
// Ends without a line feed because SUMMARY_EFFICIENCY may continue the row; AppendSummary adds the
// line feed after either form.
inline constexpr char SUMMARY_WIRE[] =
    "  wire time: %.6f s (10 bits per byte, every echo counted), measured %.6f s";
// %% prints one percent sign. The value is the ratio times 100, so 0.925 shows as 92.5 %.
inline constexpr char SUMMARY_EFFICIENCY[] = ": efficiency %.1f %%";
inline constexpr char SUMMARY_PHASES[] = "  time per phase:\n";
// Names are padded on the right to 24 characters so the times line up. PHASE_BEFORE_COMMANDS is
// exactly 24 long; a longer phase name would push its time out of the column.
inline constexpr char SUMMARY_PHASE_ROW[] = "    %-24s %10.6f s\n";

}  // namespace check::text

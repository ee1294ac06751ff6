/*
 * Supplies the printf-style texts that the check fills in for its findings and that lay out the
 * text report. The order and type of the % items are a contract with each call: %zu takes a
 * size_t, %X an unsigned and %llX an unsigned long long. Findings carry no line feed, while the
 * report's rows end in one. A few short texts are pieces set into longer ones.
 */
#pragma once
// The texts of the lane check's report: its findings and its text form.
// The record reader's own messages ("ERROR: ...") come from lanes/ as the
// loaders print them; what c6xcheck says when it cannot check a lane set
// at all is its command line's.

namespace check::text {

// Findings, as they stand in the report's lists (text and JSON alike).
inline constexpr char FORMAT_ERROR[] = "%s line %zu: %s";
inline constexpr char LAYOUT_DIFFERS[] = "%s line %zu (%s) differs from %s line %zu (%s)";
// The stated checksum goes first and the computed one second; both have the same type, so a swap
// would go unnoticed.
inline constexpr char CHECKSUM_MISMATCH[] =
    "%s line %zu: checksum %02X, but the record's digits add up to %02X";
inline constexpr char ADDRESS_DIFFERS[] =
    "%s line %zu: load address %08X differs from %s line %zu (%08X); the loaders use the .X0 "
    "address";
inline constexpr char OVERLAP[] =
    "record %zu (%s line %zu) and record %zu (%s line %zu) both write words %08llX-%08llX";
// Takes the place of OVERLAP when the earlier record cannot be named.
inline constexpr char OVERLAP_EARLIER[] =
    "record %zu (%s line %zu) writes words %08llX-%08llX, which earlier records wrote";
// The end needs the 64-bit item because it can pass FFFFFFFF. The closing %s takes the text from
// BoardWords: one span, or several joined by AND.
inline constexpr char PAST_ADDRESS_SPACE[] =
    "record %zu (%s line %zu) at word %08X runs past the 32-bit address space (to word "
    "%08llX); the board's memory wraps at 2^32 bytes, so it writes words %s";
// Both ends are included, so a caller with a half-open range passes end - 1.
inline constexpr char WORD_SPAN[] = "%08llX-%08llX";
inline constexpr char AND[] = " and ";
inline constexpr char START_OUTSIDE[] = "start address %08X lies outside every loaded range";
inline constexpr char NO_TERMINATION[] =
    "no termination record: the flash loader still closes the program's entry and starts it; "
    "the RAM loader loads the data but does not start the program";
// The %s takes the LANE_LINES pieces joined by commas, as in "DEMO.X0 12 lines, DEMO.X1 11 lines".
inline constexpr char UNEQUAL_LANES[] =
    "the lane files differ in length (%s): the loaders stop without a message where the "
    "shortest ends";
inline constexpr char LANE_LINES[] = "%s %zu lines";
inline constexpr char OUT_OF_ORDER[] =
    "record %zu (%s line %zu) at word %08X lies below the record before it";
// The last number is MAP_RANGE_LIMIT, not a count taken from the lanes.
inline constexpr char BELOW_HELD_RANGES[] =
    "record %zu (%s line %zu) at word %08X reaches down to ranges the check no longer holds (it "
    "holds %zu separate ranges): its words are left out of the memory map and not checked for "
    "overlaps";
inline constexpr char AFTER_TERMINATION[] =
    "%s: %zu lines after the termination record, never read by the loaders";
inline constexpr char STOPPED_AT_ERROR[] =
    "records after the format error were not read, as the loaders stop there; the checksums of "
    "all lines were checked";
inline constexpr char NO_DATA[] = "no data records";

// The text report.
inline constexpr char HEADING[] = "c6xcheck lanes: %s %s %s %s\n";
inline constexpr char RECORDS_HEADING[] =
    "\nRecords\n  record  line  word address  words  byte address\n";
// Widths follow RECORDS_HEADING, so change both together. The byte address is 4 times the word
// address and can outgrow 32 bits: word 40000000 is byte 100000000.
inline constexpr char RECORD_ROW[] = "  %6zu  %4zu  %08X      %5u  %08llX\n";
inline constexpr char TERMINATION_ROW[] =
    "  termination record, line %zu: start address %08X (byte address %08llX)\n";
inline constexpr char NO_TERMINATION_ROW[] = "  no termination record\n";
inline constexpr char MAP_HEADING[] = "\nMemory map (word addresses; byte addresses in brackets)\n";
// Words come first and bytes in brackets, as MAP_HEADING says: word 00000100 is byte 00000400.
inline constexpr char RANGE_ROW[] = "  %08llX-%08llX  (%08llX-%08llX)  %llu words\n";
inline constexpr char GAP_ROW[] = "    gap %08llX-%08llX  (%08llX-%08llX)  %llu words\n";
inline constexpr char EMPTY_MAP[] = "  nothing loaded\n";
inline constexpr char START_INSIDE[] =
    "\nStart address %08X (byte address %08llX): inside the loaded ranges\n";
inline constexpr char START_NOT_INSIDE[] =
    "\nStart address %08X (byte address %08llX): outside the loaded ranges\n";
inline constexpr char START_NONE[] = "\nStart address: none\n";
// The %s takes WITH_TERMINATION or an empty text, and the Bytes Loaded figure is passed twice, for
// decimal and for hex.
inline constexpr char TOTALS[] =
    "\nTotals\n  records: %zu data%s\n  payload bytes: %llu\n  Bytes Loaded: %llu (%llX hex)\n";
inline constexpr char WITH_TERMINATION[] = ", 1 termination";
inline constexpr char WIRE_HEADING[] =
    "\nWire time (10 bits per byte, every echo counted, no turnaround)\n"
    "  loader   mode       115200      38400\n";
// The rates stand only in WIRE_HEADING, so the time at 115200 must be passed before the one at
// 38400.
inline constexpr char WIRE_ROW[] = "  %-7s  %-5s  %9.3f s  %9.3f s\n";
inline constexpr char FINDINGS_HEADING[] = "\n%s (%zu)\n";
inline constexpr char FINDING_ROW[] = "  %s\n";
inline constexpr char NOT_LISTED_ROW[] = "  ... and %zu more\n";
inline constexpr char ERRORS_TITLE[] = "Errors";
inline constexpr char WARNINGS_TITLE[] = "Warnings";
inline constexpr char NOTES_TITLE[] = "Notes";
inline constexpr char VERDICT_CLEAN[] = "\nResult: clean\n";
inline constexpr char VERDICT_WARNINGS[] = "\nResult: warnings (%zu)\n";
// No count is given, since a single format error can list several lines: FORMAT_ERROR and a
// LAYOUT_DIFFERS for each lane that differs.
inline constexpr char VERDICT_ERRORS[] = "\nResult: format error; the loaders would stop at it\n";

}  // namespace check::text

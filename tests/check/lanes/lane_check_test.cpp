// The lane-set check driven in memory: small lane sets with one fault each,
// checked as a report, as text and as JSON; lists past their first hundred
// findings; a record past the top of memory, whose map must be the one
// boardsim's RAM image holds after loading the set; a map of more ranges
// than a check holds.

#include "check/lanes/lane_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <variant>

#include "check/lanes/lane_report_output.h"
#include "check/lanes/memory_map.h"
#include "lanes/lane_record_scan.h"
#include "sim/board/ram_image.h"
#include "tests/support/lane_texts.h"

namespace {

using check::LaneReport;
using Lanes = std::array<std::string, 4>;
using Strings = std::vector<std::string>;

// The expected findings below are spelled with these names, so changing one here means changing
// every message that cites it.
const std::array<std::string, 4> NAMES = {"DEMO.X0", "DEMO.X1", "DEMO.X2", "DEMO.X3"};

std::array<check::LaneSource, 4> Sources(const Lanes& texts) {
  return {{{.text = texts[0]}, {.text = texts[1]}, {.text = texts[2]}, {.text = texts[3]}}};
}

// The report as a value, with exact lists, ranges and counts to compare; Written gives what the
// user sees of the same lanes.
LaneReport Check(const Lanes& texts) { return check::CheckLanes(NAMES, Sources(texts), "DEMO"); }

// The report as c6xcheck writes it, text or JSON.
std::string Written(const Lanes& texts, bool json) {
  std::string out;
  // The lanes go in as a function that makes the sources anew at each call, because the writer may
  // need more than one reading: ranges the check has given up are listed from a further one.
  check::WriteLaneReport(
      NAMES, [&] { return Sources(texts); }, "DEMO", json,
      [&](std::string_view piece) { out += piece; });
  return out;
}

// Line `line` (from 0) of the text, replaced.
std::string ReplaceLine(const std::string& text, std::size_t line, const std::string& with) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < line; ++i) begin = text.find('\n', begin) + 1;
  // The old line goes together with its line feed, so the replacement must bring its own; an empty
  // replacement removes the line and moves the later ones up.
  const std::size_t end = text.find('\n', begin) + 1;
  return text.substr(0, begin) + with + text.substr(end);
}

// The second record begins at the word where the first one ends, so a check of both gives one
// merged range, 1000 up to but not including 1006.
const std::vector<ProgramRecord> TWO_RECORDS = {{0x1000, {1, 2, 3, 4}}, {0x1004, {5, 6}}};
// 40 words from word FFFFFFF0, then what the board stores at word 0 and at
// word 10 (word 40000010 is stored there too).
const std::vector<ProgramRecord> WRAPPING_RECORDS = {
    {0xFFFFFFF0, std::vector<std::uint32_t>(40, 1)},
    {0x0, std::vector<std::uint32_t>(8, 2)},
    {0x40000010, {3, 3}}};

struct LaneCase {
  const char* name;
  // Called in the test body; being a function, a case can build a good set and then spoil one lane
  // in a few statements.
  std::function<Lanes()> lanes;
  // 0 for a clean set, 1 for warnings and 2 for a format error. Notes alone leave it at 0, as in
  // LinesAfterTermination.
  int exitCode;
  // Word addresses, lowest first, each end being the word after the last one. That is why a start
  // address of 1006 is outside 1000-1006 in StartOutside.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // This list and the two after it are compared whole and in order, so a case also fails on a
  // finding it does not name.
  Strings errors;
  Strings warnings;
  Strings notes;
};

// GoogleTest finds this by argument-dependent lookup and shows a failed case by its name instead
// of dumping the struct's bytes.
void PrintTo(const LaneCase& lanes, std::ostream* out) { *out << lanes.name; }

const LaneCase CASES[] = {
    {"Clean", [] { return LaneTexts(TWO_RECORDS, 0x1000); }, 0, {{0x1000, 0x1006}}, {}, {}, {}},
    {"CarriageReturnLineFeed",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
       for (auto& lane : lanes) {
         std::string crlf;
         // Only the line ends change, so the expected map is that of Clean and the carriage
         // returns must raise no finding.
         for (const char c : lane) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         lane = crlf;
       }
       return lanes;
     },
     0,
     {{0x1000, 0x1006}},
     {},
     {},
     {}},
    {"Gap",
     [] {
       // A hole between records is no finding: it shows as two ranges, and the start address may
       // lie in the second.
       return LaneTexts({{0x1000, {1, 2}}, {0x1010, {3}}}, 0x1010);
     },
     0,
     {{0x1000, 0x1002}, {0x1010, 0x1011}},
     {},
     {},
     {}},
    {"Overlap",
     [] {
       // Record 1 writes words 1000-1003 and record 3 words 1002-1004, so they share 1002-1003 and
       // merge into 1000-1004. Record 2 at 2000 stands between them to make record 3 step down,
       // which adds the note.
       return LaneTexts({{0x1000, {1, 2, 3, 4}}, {0x2000, {9}}, {0x1002, {5, 6, 7}}}, 0x1000);
     },
     1,
     {{0x1000, 0x1005}, {0x2000, 0x2001}},
     {},
     {"record 1 (DEMO.X0 line 1) and record 3 (DEMO.X0 line 3) both write words "
      "00001002-00001003"},
     {"record 3 (DEMO.X0 line 3) at word 00001002 lies below the record before it"}},
    {"StartOutside",
     [] { return LaneTexts(TWO_RECORDS, 0x1006); },
     1,
     {{0x1000, 0x1006}},
     {},
     {"start address 00001006 lies outside every loaded range"},
     {}},
    {"NoTerminationRecord",
     [] { return LaneTexts(TWO_RECORDS, std::nullopt); },
     1,
     {{0x1000, 0x1006}},
     {},
     {"no termination record: the flash loader still closes the program's entry and starts it; "
      "the RAM loader loads the data but does not start the program"},
     {}},
    {"BadTektronixChecksum",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
       // The digits other than the checksum are length 12, type 6, width 8, address 00001004 and
       // data 0000: 1+2+6+8+1+4 is 22, or 16 hex. A wrong checksum is only a warning, so the map
       // still holds both records.
       std::string line = TektronixRecord('6', 0x1004, {0, 0});
       line[4] = line[4] == '0' ? '1' : '0';  // the checksum's first digit: 16 becomes 06
       lanes[2] = ReplaceLine(lanes[2], 1, line);
       return lanes;
     },
     1,
     {{0x1000, 0x1006}},
     {},
     {"DEMO.X2 line 2: checksum 06, but the record's digits add up to 16"},
     {}},
    {"LaneAddressDisagrees",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
       // Four data bytes as in the line it replaces, so length, type and address width still agree
       // and only the address differs. The map keeps the address of .X0.
       lanes[1] = ReplaceLine(lanes[1], 0, TektronixRecord('6', 0x1100, {0, 0, 0, 0}));
       return lanes;
     },
     1,
     {{0x1000, 0x1006}},
     {},
     {"DEMO.X1 line 1: load address 00001100 differs from DEMO.X0 line 1 (00001000); the "
      "loaders use the .X0 address"},
     {}},
    {"LayoutDisagrees",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
       // One data byte instead of two makes the length 10 hex against 12. This is a format error:
       // reading stops before record 2, so the map ends at 1004 and nothing is said of a
       // termination record.
       lanes[3] = ReplaceLine(lanes[3], 1, TektronixRecord('6', 0x1004, {0}));
       return lanes;
     },
     2,
     {{0x1000, 0x1004}},
     {"DEMO.X3 line 2: ERROR: Block Lengths Of .X2 File And .X3 File Must Be The Same",
      "DEMO.X3 line 2 (length 10, type 6, address width 8) differs from DEMO.X0 line 2 (length "
      "12, type 6, address width 8)"},
     {},
     {"records after the format error were not read, as the loaders stop there; the checksums "
      "of all lines were checked"}},
    {"UnequalLanes",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, std::nullopt);
       // With no termination record in the set, .X1 simply ends after its first line. Only record
       // 1 is complete in all four lanes, hence the range up to 1004.
       lanes[1] = ReplaceLine(lanes[1], 1, "");
       return lanes;
     },
     1,
     {{0x1000, 0x1004}},
     {},
     {"the lane files differ in length (DEMO.X0 2 lines, DEMO.X1 1 lines, DEMO.X2 2 lines, "
      "DEMO.X3 2 lines): the loaders stop without a message where the shortest ends",
      "no termination record: the flash loader still closes the program's entry and starts it; "
      "the RAM loader loads the data but does not start the program"},
     {}},
    {"LinesAfterTermination",
     [] {
       Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
       // Not even a record, yet neither a format error nor a checksum warning: after the
       // termination record lines are only counted.
       lanes[0] += "junk\n";
       return lanes;
     },
     0,
     {{0x1000, 0x1006}},
     {},
     {},
     {"DEMO.X0: 1 lines after the termination record, never read by the loaders"}},
    // What the lines show comes first in each list, then what the records'
    // places show.
    {"FindingsOfLinesBeforeThoseOfPlaces",
     [] {
       Lanes lanes = LaneTexts({{0x10, {1, 2}}, {0x11, {3}}, {0x8, {4}}, {0x20, {5}}}, 0x10);
       std::string line = TektronixRecord('6', 0x20, {0});
       // The digits add up to 1+6+8+2 = 17, or 11 hex; with its first digit changed the checksum
       // reads 01.
       line[4] = line[4] == '0' ? '1' : '0';
       lanes[1] = ReplaceLine(lanes[1], 3, line);
       lanes[0] += "junk\n";
       return lanes;
     },
     1,
     {{0x8, 0x9}, {0x10, 0x12}, {0x20, 0x21}},
     {},
     {"DEMO.X1 line 4: checksum 01, but the record's digits add up to 11",
      "record 1 (DEMO.X0 line 1) and record 2 (DEMO.X0 line 2) both write words "
      "00000011-00000011"},
     {"DEMO.X0: 1 lines after the termination record, never read by the loaders",
      "record 3 (DEMO.X0 line 3) at word 00000008 lies below the record before it"}},
    // The board's memory wraps at 2^32 bytes: word FFFFFFF0 is stored at
    // byte FFFFFFC0, and the record's last 24 words at word 0 on.
    {"PastTheAddressSpace",
     [] { return LaneTexts(WRAPPING_RECORDS, 0x3FFFFFF0); },
     1,
     {{0, 0x18}, {0x3FFFFFF0, 0x40000000}},
     {},
     {"record 1 (DEMO.X0 line 1) at word FFFFFFF0 runs past the 32-bit address space (to word "
      "100000017); the board's memory wraps at 2^32 bytes, so it writes words 3FFFFFF0-3FFFFFFF "
      "and 00000000-00000017",
      "record 1 (DEMO.X0 line 1) and record 2 (DEMO.X0 line 2) both write words "
      "00000000-00000007",
      "record 3 (DEMO.X0 line 3) at word 40000010 runs past the 32-bit address space (to word "
      "40000011); the board's memory wraps at 2^32 bytes, so it writes words 00000010-00000011",
      "record 1 (DEMO.X0 line 1) and record 3 (DEMO.X0 line 3) both write words "
      "00000010-00000011"},
     {"record 2 (DEMO.X0 line 2) at word 00000000 lies below the record before it"}},
    // Inside a merged range but not on the words of the record reaching
    // furthest there, the words' earlier writer is not known any more.
    {"OverlapOfMergedRecords",
     [] {
       // Records 1 and 2 merge into 1000-1005, where record 2 reaches furthest with 1004-1005.
       // Word 1001 is outside those two, so the warning cannot name record 1.
       return LaneTexts({{0x1000, {1, 2, 3, 4}}, {0x1004, {5, 6}}, {0x1001, {7}}}, 0x1000);
     },
     1,
     {{0x1000, 0x1006}},
     {},
     {"record 3 (DEMO.X0 line 3) writes words 00001001-00001001, which earlier records wrote"},
     {"record 3 (DEMO.X0 line 3) at word 00001001 lies below the record before it"}},
};

class LaneCheck : public testing::TestWithParam<LaneCase> {};

// Each lane set is checked three times over, as a report, as text and as JSON, and all three must
// give the same findings, so a change to one output cannot drift from the others.
TEST_P(LaneCheck, FindsWhatTheLanesHold) {
  const LaneCase& expected = GetParam();
  const Lanes lanes = expected.lanes();
  const LaneReport report = Check(lanes);

  EXPECT_EQ(check::ExitCode(report), expected.exitCode);
  EXPECT_EQ(report.errors.listed, expected.errors);
  EXPECT_EQ(report.warnings.listed, expected.warnings);
  EXPECT_EQ(report.notes.listed, expected.notes);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& range : report.ranges) ranges.emplace_back(range.start, range.end);
  EXPECT_EQ(ranges, expected.ranges);

  const std::string text = Written(lanes, false);
  // The line feed, the indent and the closing line feed are part of the search, so a finding must
  // fill a row of its own and a longer message that merely contains it does not count.
  for (const Strings* findings : {&expected.errors, &expected.warnings, &expected.notes}) {
    for (const std::string& finding : *findings)
      EXPECT_NE(text.find("\n  " + finding + "\n"), std::string::npos) << finding << "\n" << text;
  }
  // Only the start of the verdict is compared for warnings and format errors; the count in
  // brackets is checked by LaneCheckCaps.
  const char* verdict = expected.exitCode == 0   ? "\nResult: clean\n"
                        : expected.exitCode == 1 ? "\nResult: warnings ("
                                                 : "\nResult: format error";
  EXPECT_NE(text.find(verdict), std::string::npos) << text;

  const auto json = nlohmann::json::parse(Written(lanes, true));
  EXPECT_EQ(json["errors"].get<Strings>(), expected.errors);
  EXPECT_EQ(json["warnings"].get<Strings>(), expected.warnings);
  EXPECT_EQ(json["notes"].get<Strings>(), expected.notes);
  ASSERT_EQ(json["ranges"].size(), expected.ranges.size());
  for (std::size_t i = 0; i < expected.ranges.size(); ++i) {
    EXPECT_EQ(json["ranges"][i]["start"], expected.ranges[i].first);
    EXPECT_EQ(json["ranges"][i]["end"], expected.ranges[i].second);
  }
  // The cases give no record count, so the JSON is held against the report of the same lanes.
  EXPECT_EQ(json["records"], report.dataRecords);
  EXPECT_EQ(json["record_list"].size(), report.dataRecords);
  EXPECT_EQ(json["overlaps"].size(), report.overlaps.count);
  // Without a termination record there is no start address, and the JSON must say null rather than
  // give a number such as 0, which is a valid word address.
  if (report.startAddress) {
    EXPECT_EQ(json["start_address"], *report.startAddress);
  } else {
    EXPECT_TRUE(json["start_address"].is_null());
  }
}

// The case's name becomes part of the test's name, so names must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Lanes, LaneCheck, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<LaneCase>& info) {
                           return info.param.name;
                         });

// Every format error is the reader's own message, placed at its file and line.
struct FormatErrorCase {
  const char* name;
  // 0 to 3 for .X0 to .X3, or ALL_LANES.
  std::size_t lane;
  std::string line;  // replaces the second line of that lane
  // The first error in the list; others may follow it, as the comparison of the two lines does in
  // LayoutDisagrees.
  std::string error;
};

void PrintTo(const FormatErrorCase& fault, std::ostream* out) { *out << fault.name; }

// Each faulty line stands in for the second record (two words) of one lane,
// or of all four (ALL_LANES).
constexpr std::size_t ALL_LANES = 4;
// Most lines are variations of %126008000010040000: length 12, type 6, checksum 00, address width
// 8, address 00001004 and a data byte for each of two words. The faults given to all four lanes
// leave the lanes in agreement, so that the fault itself is reported and not a difference between
// files.
const FormatErrorCase FORMAT_ERRORS[] = {
    {"TabBeforeHeader", 0, "\t%126008000010040000\n",
     "DEMO.X0 line 2: ERROR: First Character In .X0 Line Must Always Be %"},
    {"BlockTypeDisagrees", 2, "%128008000010040000\n",
     "DEMO.X2 line 2: ERROR: Block Types Of .X1 File And .X2 File Must Be The Same"},
    {"SymbolRecord", ALL_LANES, "%123008000010040000\n",
     "DEMO.X0 line 2: ERROR: Illegal LoadAddress Width 3 In .X0...X3 File"},
    {"AddressWidth", ALL_LANES, "%12600A000010040000\n",
     "DEMO.X0 line 2: ERROR: Illegal LoadAddress Width 10 In .X0...X3 File"},
    {"BadDataValue", 1, "%12600800001004G000\n",
     "DEMO.X1 line 2: ERROR: Something Wrong With Data Value In .X1 File"},
    {"MissingChecksum", 1, "%126\n",
     "DEMO.X1 line 2: ERROR: There Must Alwys Be A Checksum Character In .X1 File"},
    // The rest of a line over the limit is read as the lane's next line.
    {"LineOverTheLimit", 2, "%126008000010040000" + std::string(90, '0') + "\n",
     "DEMO.X2 line 2: ERROR: First Character In .X2 Line Must Always Be %"},
};

class LaneFormatErrors : public testing::TestWithParam<FormatErrorCase> {};

TEST_P(LaneFormatErrors, NameTheLoadersMessageAndItsPlace) {
  const FormatErrorCase& fault = GetParam();
  Lanes lanes = LaneTexts(TWO_RECORDS, 0x1000);
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    // ALL_LANES is one past the last index, so it never equals a lane and needs its own
    // comparison.
    if (fault.lane == lane || fault.lane == ALL_LANES)
      lanes[lane] = ReplaceLine(lanes[lane], 1, fault.line);
  }
  const LaneReport report = Check(lanes);
  // Stops the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(report.errors.Empty());
  EXPECT_EQ(report.errors.listed.front(), fault.error);
  EXPECT_EQ(check::ExitCode(report), 2);
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneFormatErrors, testing::ValuesIn(FORMAT_ERRORS),
                         [](const testing::TestParamInfo<FormatErrorCase>& info) {
                           return info.param.name;
                         });

// The whole text, byte for byte. Five words are 20 payload bytes; with 8 for each of the two data
// records and 4 for the start address that makes 40 loaded. On the wire flash takes 28 + 76 + 12 +
// 8 = 124 byte times, save mode 74 + 13 = 87 and fast mode 40 + 13 = 53; 124 * 10 bits at 115200
// baud are 0.011 s.
TEST(LaneCheckText, ShowsRecordsMapStartTotalsAndWireTimes) {
  EXPECT_EQ(Written(LaneTexts({{0x1000, {1, 2, 3, 4}}, {0x1010, {5}}}, 0x1000), false),
            "c6xcheck lanes: DEMO.X0 DEMO.X1 DEMO.X2 DEMO.X3\n"
            "\n"
            "Records\n"
            "  record  line  word address  words  byte address\n"
            "       1     1  00001000          4  00004000\n"
            "       2     2  00001010          1  00004040\n"
            "  termination record, line 3: start address 00001000 (byte address 00004000)\n"
            "\n"
            "Memory map (word addresses; byte addresses in brackets)\n"
            "  00001000-00001003  (00004000-0000400F)  4 words\n"
            "    gap 00001004-0000100F  (00004010-0000403F)  12 words\n"
            "  00001010-00001010  (00004040-00004043)  1 words\n"
            "\n"
            "Start address 00001000 (byte address 00004000): inside the loaded ranges\n"
            "\n"
            "Totals\n"
            "  records: 2 data, 1 termination\n"
            "  payload bytes: 20\n"
            "  Bytes Loaded: 40 (28 hex)\n"
            "\n"
            "Wire time (10 bits per byte, every echo counted, no turnaround)\n"
            "  loader   mode       115200      38400\n"
            "  praxwen  flash      0.011 s      0.032 s\n"
            "  voskram  save       0.008 s      0.023 s\n"
            "  voskram  fast       0.005 s      0.014 s\n"
            "\n"
            "Result: clean\n");
}

// Past a hundred findings a list counts the rest: the heading and the
// verdict give them all, the text and the JSON list the first hundred.
struct CapCase {
  const char* name;
  std::vector<ProgramRecord> records;
  const char* title;  // of the text's list
  // Also the stem of the key that counts the rest, as in warnings_not_listed.
  const char* list;   // the JSON's
  // All findings of the list, listed or not. It must be over 100, as the test subtracts 100 from
  // an unsigned number.
  std::size_t count;
  std::string first;  // finding
  std::string last;   // the hundredth
};

void PrintTo(const CapCase& cap, std::ostream* out) { *out << cap.name; }

// Makes a finding of every record but the first: at one shared address each overlaps record 1, and
// descending from 2000 each lies below the one before without touching its word. So 150 records
// give 149 warnings and 130 give 129 notes.
std::vector<ProgramRecord> OneWordRecords(std::size_t count, bool descending) {
  std::vector<ProgramRecord> records;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back({static_cast<std::uint32_t>(descending ? 0x2000 - i : 0x1000), {1}});
  return records;
}

// The findings start at record 2, so the hundredth is that of record 101; descending, its address
// is 2000 - 100 = 1F9C hex. Records of equal reach do not take record 1's place, so each overlap
// names record 1.
const CapCase CAPS[] = {
    {"OverlapWarnings", OneWordRecords(150, false), "Warnings", "warnings", 149,
     "record 1 (DEMO.X0 line 1) and record 2 (DEMO.X0 line 2) both write words 00001000-00001000",
     "record 1 (DEMO.X0 line 1) and record 101 (DEMO.X0 line 101) both write words "
     "00001000-00001000"},
    {"OutOfOrderNotes", OneWordRecords(130, true), "Notes", "notes", 129,
     "record 2 (DEMO.X0 line 2) at word 00001FFF lies below the record before it",
     "record 101 (DEMO.X0 line 101) at word 00001F9C lies below the record before it"},
};

class LaneCheckCaps : public testing::TestWithParam<CapCase> {};

TEST_P(LaneCheckCaps, ListTheFirstHundredAndCountTheRest) {
  const CapCase& cap = GetParam();
  // Word 1000 is inside the range of the overlapping records, so no start address warning adds to
  // their 149. For the descending records it lies outside, but that case looks only at the notes.
  const Lanes lanes = LaneTexts(cap.records, 0x1000);
  const std::string more = std::to_string(cap.count - 100);

  const std::string text = Written(lanes, false);
  // The first finding is searched for together with the heading, so the list must begin with it.
  const std::string heading =
      "\n" + std::string(cap.title) + " (" + std::to_string(cap.count) + ")\n  " + cap.first + "\n";
  const std::size_t list = text.find(heading);
  ASSERT_NE(list, std::string::npos) << text;
  // The count of the rest must follow directly after the hundredth finding, which shows that the
  // list stops there.
  const std::string hundredth = "\n  " + cap.last + "\n  ... and " + more + " more\n";
  const std::size_t end = text.find(hundredth, list);
  ASSERT_NE(end, std::string::npos) << text;
  std::size_t rows = 0;
  // Starts on the heading and then steps from row to row. The hundredth row begins at end + 1 and
  // is not counted, but the heading is, so 1 + 99 gives 100.
  for (std::size_t at = list + 1; at <= end; at = text.find("\n  ", at) + 1) ++rows;
  EXPECT_EQ(rows, 100u) << text;

  const auto json = nlohmann::json::parse(Written(lanes, true));
  ASSERT_EQ(json[cap.list].size(), 100u);
  EXPECT_EQ(json[cap.list].front(), cap.first);
  EXPECT_EQ(json[cap.list].back(), cap.last);
  EXPECT_EQ(json[std::string(cap.list) + "_not_listed"], cap.count - 100);
  // The list of records is not cut at a hundred; only the findings are.
  EXPECT_EQ(json["record_list"].size(), cap.records.size());
  if (std::string(cap.list) == "warnings") {
    EXPECT_NE(text.find("\nResult: warnings (" + std::to_string(cap.count) + ")\n"),
              std::string::npos);
    // The overlaps are a list of their own beside the warnings, with the same limit and their own
    // count of the rest.
    EXPECT_EQ(json["overlaps"].size(), 100u);
    EXPECT_EQ(json["overlaps_not_listed"], cap.count - 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneCheckCaps, testing::ValuesIn(CAPS),
                         [](const testing::TestParamInfo<CapCase>& info) {
                           return info.param.name;
                         });

// The map c6xcheck gives is the memory boardsim's RAM image holds once the
// RAM loader has sent it the records, byte for byte, past the top of memory
// too.
TEST(LaneCheckMap, IsWhatTheBoardsRamImageHolds) {
  // The second set overlaps across a merged range and leaves 1000-1004 and 2000-2002. In the
  // third, word 7FFFFFFF is stored at 3FFFFFFF and both records run on to word 0, leaving
  // 3FFFFFFE-3FFFFFFF and 0-1.
  const std::vector<ProgramRecord> sets[] = {
      WRAPPING_RECORDS,
      {{0x1000, {1, 2}}, {0x1002, {3}}, {0x2000, {4, 5, 6}}, {0x1001, {7, 8, 9, 10}}},
      {{0x3FFFFFFE, {1, 2, 3, 4}}, {0x7FFFFFFF, {5, 6}}},
  };
  for (const auto& records : sets) {
    // No termination record, so every record scanned is data to store and the loop runs to the end
    // of the lanes.
    const Lanes lanes = LaneTexts(records, std::nullopt);
    lanes::TextLaneLines x0(lanes[0]), x1(lanes[1]), x2(lanes[2]), x3(lanes[3]);
    sim::RamImage image;
    // Ends at the first scan that is not a record. A format error would end it too, and then the
    // image would lack words and differ from the map.
    for (lanes::LaneScan scan = lanes::ScanLaneRecord({&x0, &x1, &x2, &x3});
         const auto* record = std::get_if<lanes::LaneRecord>(&scan);
         scan = lanes::ScanLaneRecord({&x0, &x1, &x2, &x3})) {
      image.WriteLaneWords(record->loadAddress, record->data);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    // The end is computed in 64 bits: a segment that reaches the top of memory ends at 100000000
    // hex, which 32 bits would turn into 0.
    for (const auto& [start, bytes] : image.Segments())
      held.emplace_back(start, std::uint64_t{start} + bytes.size());

    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped;
    // The map counts words and the image bytes, hence the factor 4. The report is a temporary: it
    // lives through the loop because ranges is a data member of it, which a function returning a
    // reference would not ensure.
    for (const auto& range : Check(lanes).ranges)
      mapped.emplace_back(range.start * 4, range.end * 4);
    EXPECT_EQ(mapped, held) << lanes[0];
  }
}

// Past the ranges a check holds, the lowest are given up and listed from a
// further reading: the map is whole all the same, for records in address
// order; a record reaching down to them is left out, and said so.
TEST(LaneCheckMap, ListsMoreRangesThanACheckHolds) {
  // A hundred more than the check holds: 16384 + 100 = 16484, so the extra record below is number
  // 16485, as its note says. Both numbers are spelled out there and must follow the limit.
  constexpr std::size_t RANGES = check::MAP_RANGE_LIMIT + 100;
  std::vector<ProgramRecord> records;
  for (std::size_t i = 0; i < RANGES; ++i)
    records.push_back({static_cast<std::uint32_t>(0x1000 + 2 * i), {1}});
  // Word 1003 would close the gap between 1002 and 1004 and make one range of three. As its
  // neighbours have been given up by then, it is left out and the number of ranges stays RANGES.
  records.push_back({0x1003, {2}});
  // The start address lies in one of the ranges given up; it must still be found inside the map.
  const Lanes lanes = LaneTexts(records, 0x1002);

  const std::string text = Written(lanes, false);
  std::size_t rows = 0;
  // Counts the map's rows alone: all addresses are below 10000 hex and so begin with 0000 after
  // two spaces, while a gap's row is indented by four and has a word first.
  for (std::size_t at = text.find("\n  0000"); at != std::string::npos;
       at = text.find("\n  0000", at + 1))
    ++rows;
  EXPECT_EQ(rows, RANGES);
  EXPECT_NE(text.find("Memory map (word addresses; byte addresses in brackets)\n"
                      "  00001000-00001000  (00004000-00004003)  1 words\n"
                      "    gap 00001001-00001001  (00004004-00004007)  1 words\n"
                      "  00001002-00001002  (00004008-0000400B)  1 words\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nStart address 00001002 (byte address 00004008): inside"),
            std::string::npos);
  EXPECT_NE(text.find("\n  record 16485 (DEMO.X0 line 16485) at word 00001003 reaches down to "
                      "ranges the check no longer holds (it holds 16384 separate ranges): its "
                      "words are left out of the memory map and not checked for overlaps\n"),
            std::string::npos);

  const auto json = nlohmann::json::parse(Written(lanes, true));
  ASSERT_EQ(json["ranges"].size(), RANGES);
  EXPECT_EQ(json["gaps"].size(), RANGES - 1);
  // Each range is one word long, its end being the next word; the first hundred come from the
  // further reading and must join the held ones in order.
  for (std::size_t i = 0; i < RANGES; ++i) {
    EXPECT_EQ(json["ranges"][i]["start"], 0x1000 + 2 * i);
    EXPECT_EQ(json["ranges"][i]["end"], 0x1001 + 2 * i);
  }
  // The record left out of the map still has its row in the list of records.
  EXPECT_EQ(json["record_list"].size(), RANGES + 1);
  // Leaving a record out is a note and not a warning, and the start address in a range given up
  // raises none either.
  EXPECT_EQ(json["warnings"].size(), 0u);
}

}  // namespace

/*
 * Feeds groups of four lane texts to the record scanner and compares what comes back, call by
 * call, with an expected transcript. The table of cases runs twice, over texts in memory through
 * ScanLaneRecord and over real files through ReadLaneRecord, so both ways must give the same
 * records, end and messages. Each result becomes one string, and the first end or error closes a
 * transcript. The rows are built from constants that are initialised in order of definition and so
 * must stay above the table. A separate test covers a lane that opens but cannot be read.
 */
#include "lanes/lane_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lane_test_support.h"
#include "lanes/lane_record_scan.h"
#include "platform/console.h"
#include "tests/support/temporary_file.h"

namespace {

using lanes_test::Describe;
using Lanes = std::array<std::string, lanes::LANE_COUNT>;
using Transcript = std::vector<std::string>;  // one entry per call: record, end or message

const std::string END_OF_INPUT = "end of input";

// The merge example: two values per lane at 0x1000, then the termination
// record with start address 0x1000.
const std::string X0 = "%1261E8000010001155";
// After % come the length 12, the type 6, the checksum 28, the address width 8, the address
// 00001000 and the values 22 and 66. The length is hexadecimal and counts the characters after %,
// here 18.
const std::string X1 = "%126228000010002266";
const std::string X2 = "%126268000010003377";
const std::string X3 = "%1262A8000010004488";
const std::string TERMINATION = "%0E81F800001000";
// Type and address width, then the address, then the bytes. For each value position the lanes are
// taken from X3 down to X0, so 44 33 22 11 come before 88 77 66 55.
const std::string MERGED = "6/8 @00001000 {44 33 22 11 88 77 66 55}";
const std::string STARTS_AT_1000 = "8/8 @00001000 {}";

Lanes Example(const std::string& lineEnd) {
  return {X0 + lineEnd + TERMINATION + lineEnd, X1 + lineEnd + TERMINATION + lineEnd,
          X2 + lineEnd + TERMINATION + lineEnd, X3 + lineEnd + TERMINATION + lineEnd};
}

// Identical lanes agree in length, type and address width, so a row can reach the checks that come
// after those comparisons.
Lanes EveryLane(const std::string& text) { return {text, text, text, text}; }

std::string Hex2(unsigned value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// A data record at 0x2000 with an 8-digit address and `values` values, lane
// n's value k being 0x40 * n + k.
std::string LongDataLine(unsigned lane, unsigned values) {
  // The length covers 14 fixed characters and two per value; for 41 values it is 96, or 60 in
  // hexadecimal. Type 6, a checksum of 00 and width 8 follow. With its % the line is then 97
  // characters long.
  std::string line = "%" + Hex2(14 + 2 * values) + "6008" + "00002000";
  for (unsigned k = 0; k < values; ++k) line += Hex2(0x40 * lane + k);
  return line;
}

Lanes LongDataLines(unsigned values, const std::string& after) {
  return {LongDataLine(0, values) + after, LongDataLine(1, values) + after,
          LongDataLine(2, values) + after, LongDataLine(3, values) + after};
}

std::string LongDataRecord(unsigned values) {
  std::string text = "6/8 @00002000 {";
  for (unsigned k = 0; k < values; ++k) {
    // The test comes before the decrement, so the body sees lanes 3 to 0; a condition of lane >= 0
    // would hold for any unsigned value. The text starts with C0 80 40 00 C1 81 41 01.
    for (unsigned lane = lanes::LANE_COUNT; lane-- > 0;)
      text += (k == 0 && lane == 3 ? "" : " ") + Hex2(0x40 * lane + k);
  }
  return text + "}";
}

struct LaneCase {
  const char* name;
  Lanes lanes;
  Transcript expected;
};

// The header check covers all four lanes before block lengths are looked at: in
// HeaderCheckedInEveryLaneFirst .X1 has no block length, yet the # in .X3 is reported. Of bad
// values at the same position in X0 and X2, the one in X2 is named. One read takes at most 98
// characters: 41 values and a line feed fit exactly, with a carriage return as well the line feed
// is left as a line of its own, and 42 values lose their last digit. A lane that ends early ends
// the input for all.
const LaneCase LANE_CASES[] = {
    {"MergeExampleAndTermination", Example("\n"), {MERGED, STARTS_AT_1000, END_OF_INPUT}},
    {"CarriageReturnLineFeed", Example("\r\n"), {MERGED, STARTS_AT_1000, END_OF_INPUT}},
    {"LeadingSpacesSkipped",
     {"   " + X0 + "\n" + TERMINATION + "\n", X1 + "\n " + TERMINATION + "\n",
      " " + X2 + "\n" + TERMINATION + "\n", X3 + "\n" + TERMINATION + "\n"},
     {MERGED, STARTS_AT_1000, END_OF_INPUT}},
    {"LowerCaseDigits",
     EveryLane("%0E61e60010abcd\n%0C86a6abcdef\n"),
     {"6/6 @000010AB {CD CD CD CD}", "8/6 @00ABCDEF {}", END_OF_INPUT}},
    {"LastLineWithoutLineFeed",
     {X0 + "\n" + TERMINATION, X1 + "\n" + TERMINATION, X2 + "\n" + TERMINATION,
      X3 + "\n" + TERMINATION},
     {MERGED, STARTS_AT_1000, END_OF_INPUT}},
    {"NoTerminationRecord", {X0 + "\n", X1 + "\n", X2 + "\n", X3 + "\n"}, {MERGED, END_OF_INPUT}},
    {"EmptyLane", {X0 + "\n", X1 + "\n", "", X3 + "\n"}, {END_OF_INPUT}},
    {"ShortLaneEndsTheInput",
     {X0 + "\n" + TERMINATION + "\n", X1 + "\n" + TERMINATION + "\n",
      X2 + "\n" + TERMINATION + "\n", X3 + "\n"},
     {MERGED, END_OF_INPUT}},
    {"X1AddressDiffersX0Used",
     {X0 + "\n", "%126228FFFFFFFF2266\n", X2 + "\n", X3 + "\n"},
     {MERGED, END_OF_INPUT}},
    {"WrongChecksumAccepted",
     {"%126008000010001155\n", X1 + "\n", X2 + "\n", X3 + "\n"},
     {MERGED, END_OF_INPUT}},
    {"FourDigitAddressSixteenBytes",
     {"%126004100001020304\n%0A80041000\n", "%126004100011121314\n%0A80041000\n",
      "%126004100021222324\n%0A80041000\n", "%126004100031323334\n%0A80041000\n"},
     {"6/4 @00001000 {31 21 11 01 32 22 12 02 33 23 13 03 34 24 14 04}", "8/4 @00001000 {}",
      END_OF_INPUT}},
    {"SixDigitAddress",
     EveryLane("%1460061234560A0B0C0D\n"),
     {"6/6 @00123456 {0A 0A 0A 0A 0B 0B 0B 0B 0C 0C 0C 0C 0D 0D 0D 0D}", END_OF_INPUT}},
    {"SingleDigitValueBeforeLineEnd",
     {"%1061E800001000A\n", "%1061E800001000B\n", "%1061E800001000C\n", "%1061E800001000D\n"},
     {"6/8 @00001000 {0D 0C 0B 0A}", END_OF_INPUT}},
    {"NoDataCharacters", EveryLane("%0561E800001000\n"), {"6/8 @00001000 {}", END_OF_INPUT}},
    {"LongestLineThatFits",
     LongDataLines(41, "\n" + TERMINATION + "\n"),
     {LongDataRecord(41), STARTS_AT_1000, END_OF_INPUT}},
    {"LineEndBeyondTheLimitIsALineOfItsOwn",
     LongDataLines(41, "\r\n"),
     {LongDataRecord(41), "ERROR: First Character In .X0 Line Must Always Be %\n"}},
    {"RecordBeyondTheLimit",
     EveryLane(" " + LongDataLine(0, 42) + "\n"),
     {"ERROR: Something Wrong With Data Value In .X3 File\n"}},
    {"ValueCutByTheLimit",
     LongDataLines(42, "\n"),
     {"ERROR: Something Wrong With Data Value In .X3 File\n"}},
    {"TabBeforeHeader",
     {"\t" + X0 + "\n", X1 + "\n", X2 + "\n", X3 + "\n"},
     {"ERROR: First Character In .X0 Line Must Always Be %\n"}},
    {"BlankLine",
     {X0 + "\n", X1 + "\n", X2 + "\n", "\n"},
     {"ERROR: First Character In .X3 Line Must Always Be %\n"}},
    {"HeaderCheckedInEveryLaneFirst",
     {X0 + "\n", "%\n", X2 + "\n", "#" + X3 + "\n"},
     {"ERROR: First Character In .X3 Line Must Always Be %\n"}},
    {"BlockLengthMissing",
     {X0 + "\n", "%\n", X2 + "\n", X3 + "\n"},
     {"ERROR: There Must Alwys Be Two Block Length Characters In .X1 File\n"}},
    {"BlockLengths12121414",
     {X0 + "\n", X1 + "\n", "%14626800001000337700\n", "%1462A800001000448800\n"},
     {"ERROR: Block Lengths Of .X1 File And .X2 File Must Be The Same\n"}},
    {"BlockTypeMissing",
     {X0 + "\n", X1 + "\n", "%12\n", X3 + "\n"},
     {"ERROR: There Must Alwys Be A Block Length Character In .X2 File\n"}},
    {"BlockTypesDiffer",
     {X0 + "\n", X1 + "\n", X2 + "\n", "%1282A8000010004488\n"},
     {"ERROR: Block Types Of .X2 File And .X3 File Must Be The Same\n"}},
    {"SymbolRecordType3",
     EveryLane("%1231E8000010001155\n"),
     {"ERROR: Illegal LoadAddress Width 3 In .X0...X3 File\n"}},
    {"BlockTypeBPrintsLowerCase",
     EveryLane("%12B1E8000010001155\n"),
     {"ERROR: Illegal LoadAddress Width b In .X0...X3 File\n"}},
    {"ChecksumMissing",
     {X0 + "\n", "%126\n", X2 + "\n", X3 + "\n"},
     {"ERROR: There Must Alwys Be A Checksum Character In .X1 File\n"}},
    {"AddressWidthMissing",
     {"%1261E\n", X1 + "\n", X2 + "\n", X3 + "\n"},
     {"ERROR: There Must Alwys Be A Length Of Load Address Character In .X0 File\n"}},
    {"AddressWidthsDiffer",
     {X0 + "\n", "%126226001000002266\n", X2 + "\n", X3 + "\n"},
     {"ERROR: Address Lengths Of .X0 File And .X1 File Must Be The Same\n"}},
    {"AddressWidthAPrintsDecimal",
     EveryLane("%1261EA000010001155\n"),
     {"ERROR: Illegal LoadAddress Width 10 In .X0...X3 File\n"}},
    {"X0AddressUnreadable",
     {"%1261E8G00010001155\n", X1 + "\n", X2 + "\n", X3 + "\n"},
     {"ERROR: Something Wrong With LoadAddress In .X0...X3 File\n"}},
    {"BadValueInX0AndX2ReportsX2",
     {"%1261E80000100011Z5\n", X1 + "\n", "%1262680000100033Z7\n", X3 + "\n"},
     {"ERROR: Something Wrong With Data Value In .X2 File\n"}},
    {"NulByteEndsTheText",
     {X0 + "\n", std::string("%1262") + '\0' + "8000010002266\n", X2 + "\n", X3 + "\n"},
     {"ERROR: There Must Alwys Be A Length Of Load Address Character In .X1 File\n"}},
};

// Google Test finds this overload by its name and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const LaneCase& fixture, std::ostream* out) { *out << fixture.name; }

class LaneFixtures : public testing::TestWithParam<LaneCase> {};

TEST_P(LaneFixtures, ScanYieldsTheRecordsThenTheEndOrTheMessage) {
  const LaneCase& fixture = GetParam();
  // The readers are made outside the loop so that each keeps its place in its text; made inside
  // it, every call would start again at the first record.
  lanes::TextLaneLines x0(fixture.lanes[0]), x1(fixture.lanes[1]), x2(fixture.lanes[2]),
      x3(fixture.lanes[3]);
  Transcript transcript;
  // Allows one entry more than expected, so a scanner that never ends fails the comparison and
  // does not hang the test. With three expected entries the loop stops at four.
  while (transcript.size() <= fixture.expected.size()) {
    lanes::LaneScan scan = lanes::ScanLaneRecord({&x0, &x1, &x2, &x3});
    if (const auto* record = std::get_if<lanes::LaneRecord>(&scan)) {
      transcript.push_back(Describe(*record));
      continue;
    }
    const auto* error = std::get_if<lanes::LaneFormatError>(&scan);
    transcript.push_back(error != nullptr ? error->message : END_OF_INPUT);
    break;
  }
  EXPECT_EQ(transcript, fixture.expected);
}

// ReadLaneRecord over real files: the same records, the same end and the same
// messages as the scan over texts in memory, and nothing printed.
TEST_P(LaneFixtures, FilesReadTheSameThroughReadLaneRecord) {
  const LaneCase& fixture = GetParam();
  lanes::LaneSet lanes;
  ASSERT_TRUE(OpenLanesOnTexts(fixture.lanes, lanes));
  std::string console;
  platform::CaptureConsoleOutput(&console);
  Transcript transcript;
  while (transcript.size() <= fixture.expected.size()) {
    lanes::LaneScan scan = ReadLaneRecord(lanes);
    if (const auto* record = std::get_if<lanes::LaneRecord>(&scan)) {
      transcript.push_back(Describe(*record));
      continue;
    }
    const auto* error = std::get_if<lanes::LaneFormatError>(&scan);
    transcript.push_back(error != nullptr ? error->message : END_OF_INPUT);
    break;
  }
  // The capture works through a pointer to console, so it has to end before that string goes.
  platform::CaptureConsoleOutput(nullptr);
  EXPECT_EQ(transcript, fixture.expected);
  // Errors come back as values; a message printed as well would show up here.
  EXPECT_EQ(console, "");
}

INSTANTIATE_TEST_SUITE_P(Table, LaneFixtures, testing::ValuesIn(LANE_CASES),
                         [](const testing::TestParamInfo<LaneCase>& info) {
                           return info.param.name;
                         });

TEST(ReadLaneRecord, UnreadableLaneIsAnErrorNotTheEndOfInput) {
  lanes::LaneSet lanes;
  // The same well-formed line in each lane leaves the lane replaced below as the only source of an
  // error.
  for (auto& file : lanes.files) file = TextFile(X0 + "\n");
  // Closed first, because the pointer is overwritten next and the stream would otherwise stay
  // open.
  std::fclose(lanes.files[2]);
  // A directory opens as a stream on POSIX systems, but every read fails.
  lanes.files[2] = std::fopen(".", "rb");
  if (lanes.files[2] == nullptr)
    GTEST_SKIP() << "this system does not open a directory as a stream";
  const lanes::LaneScan scan = ReadLaneRecord(lanes);
  const auto* error = std::get_if<lanes::LaneFormatError>(&scan);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "ERROR: Cannot Read .X2 File\n");
}

}  // namespace

#include <string>
#include <vector>

#include "flash/flash_protocol.h"
#include "platform/text_format.h"
#include "run/run_events.h"
#include "tests/flash/flash_test_fixture.h"
#include "tests/support/lane_texts.h"

namespace {

// The record at 0x1000 with the words 0x44332211 and 0x88776655, and its
// block as the board must see it.
const ProgramRecord RECORD{0x1000, {0x44332211, 0x88776655}};
// After the command 0x02 comes the length 0x0010, which counts the whole block: 8 head bytes and 8
// data bytes. Length, address and words all go out high byte first.
const Bytes DATA_BLOCK{0x02, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x00,
                       0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
// The checksum is the low 8 bits of the sum of all block bytes: they add up to 0x287, so the board
// answers 0x87. DATA_BLOCK must stay defined above this line, as these constants are initialized
// in order.
const Script DATA_ACCEPTED = Concat({Echo(DATA_BLOCK), {0x87, flash::RESULT_OK}});
// The command 0x01 and the address in four bytes, without a length; the sum is 0x01 + 0x10 = 0x11.
const Bytes START_ADDRESS_BLOCK{0x01, 0x00, 0x00, 0x10, 0x00};
const Script START_ADDRESS_ACCEPTED = Concat({Echo(START_ADDRESS_BLOCK), {0x11, flash::RESULT_OK}});
// 8 head bytes and one word, 12 bytes in all, for a record at 0x2000 that holds 0x01020304.
const Bytes SECOND_BLOCK = protocol::BuildDataBlock(flash::CMD_LOAD_DATA, 0x2000, {{1, 2, 3, 4}});
// The leading carriage return lets each block overwrite the line of the one before; the line break
// comes from whatever is printed next.
const std::string PROGRESS = "\rWriting Target Address: 00001000(HEX)";

TEST_F(FlashProtocolTest, DownloadSendsEachRecordThenTheStartAddressAndCountsTheBytes) {
  WriteLanes(LaneTexts({RECORD}, 0x1000));
  ConnectBoard(Concat({DATA_ACCEPTED, START_ADDRESS_ACCEPTED}));
  protocol::Download download;
  // A stage returns nothing, so the lambda stores the result in a local, which keeps its initial
  // values if the stage ends the run early.
  EXPECT_EQ(StageExitCode([&] { download = flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(board->written, Concat({DATA_BLOCK, START_ADDRESS_BLOCK}));
  // 16 block bytes plus 4 make 20, or 14 in hex.
  EXPECT_EQ(console, PROGRESS + "\n20   14(HEX) Bytes Loaded\n");
  EXPECT_EQ(download.bytesLoaded, 20u);
  EXPECT_EQ(download.lastLoadAddress, 0x1000u);
  EXPECT_TRUE(download.startAddressSent);
}

// What the record loop tells its listeners, in order: where each address
// line shows, each block the board took, the end of the data blocks and the
// start address; nothing about a block the board refused.
struct ToldEvents final : run::RunEvents {
  void DownloadStarted() override { told.push_back("started"); }
  void AddressShown(std::uint32_t address, std::uint64_t sent) override {
    told.push_back(platform::FormatText("address %X after %llu", address,
                                        static_cast<unsigned long long>(sent)));
  }
  void BlockAccepted(std::uint64_t sent) override {
    told.push_back(platform::FormatText("accepted %llu", static_cast<unsigned long long>(sent)));
  }
  void DataBlocksDone(std::uint32_t address, std::uint64_t sent) override {
    told.push_back(
        platform::FormatText("done %X with %llu", address, static_cast<unsigned long long>(sent)));
  }
  void StartAddressTaken(std::uint32_t address) override {
    told.push_back(platform::FormatText("start %X", address));
  }
  std::vector<std::string> told;
};

TEST_F(FlashProtocolTest, DownloadTellsItsListenersWhatTheBoardTook) {
  WriteLanes(LaneTexts({RECORD, {0x2000, {0x01020304}}}, 0x1000));
  ConnectBoard(Concat({DATA_ACCEPTED,
                       Echo(SECOND_BLOCK),
                       {protocol::Checksum(SECOND_BLOCK), 1},
                       START_ADDRESS_ACCEPTED}));
  ToldEvents events;
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes, events); }), std::nullopt);
  EXPECT_EQ(events.told, (std::vector<std::string>{"started", "address 1000 after 0", "accepted 8",
                                                   "address 2000 after 8", "accepted 12",
                                                   "done 2000 with 12", "start 1000"}));

  ToldEvents refused;
  serial::ResetPortForTests();
  WriteLanes(LaneTexts({RECORD}, 0x1000));
  ConnectBoard(Concat({Echo(DATA_BLOCK), {0x87, flash::RESULT_FLASH_FULL}}));
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes, refused); }), 2);
  EXPECT_EQ(refused.told, (std::vector<std::string>{"started", "address 1000 after 0"}));
}

TEST_F(FlashProtocolTest, ByteTotalCountsBlockHeadsAndAddsFour) {
  // 41 words per lane: the longest record that the reader's line limit takes.
  WriteLanes(LaneTexts({RECORD, {0x2000, std::vector<std::uint32_t>(41, 0x01020304)}}, 0x1000));
  Bytes longData;
  // The same 41 words as the lanes carry, spelled out high byte first: 164 data bytes.
  for (int word = 0; word < 41; ++word) longData.insert(longData.end(), {0x01, 0x02, 0x03, 0x04});
  const Bytes longBlock = protocol::BuildDataBlock(flash::CMD_LOAD_DATA, 0x2000, longData);
  // 8 head bytes + 164 data bytes. The check stops the test here if the block has another size,
  // since the total below rests on it.
  ASSERT_EQ(longBlock.size(), 172u);
  ConnectBoard(Concat({DATA_ACCEPTED,
                       Echo(longBlock),
                       {protocol::Checksum(longBlock), 1},
                       START_ADDRESS_ACCEPTED}));
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(board->written, Concat({DATA_BLOCK, longBlock, START_ADDRESS_BLOCK}));
  // 16 + 172 + 4 = 192, which is C0 in hex.
  EXPECT_EQ(console, PROGRESS + "\rWriting Target Address: 00002000(HEX)" +
                         "\n192   C0(HEX) Bytes Loaded\n");
}

TEST_F(FlashProtocolTest, StartAddressAloneLoadsFourBytes) {
  WriteLanes(LaneTexts({}, 0x1000));
  ConnectBoard(START_ADDRESS_ACCEPTED);
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(board->written, START_ADDRESS_BLOCK);
  // No data record means no progress line. The total is 4 although the start address block has 5
  // bytes.
  EXPECT_EQ(console, "\n4   4(HEX) Bytes Loaded\n");
}

// The start line then names the last data record's address.
TEST_F(FlashProtocolTest, LanesWithoutTerminationEndTheLoopWithoutStartAddress) {
  WriteLanes(LaneTexts({RECORD, {0x2000, {0x01020304}}}, std::nullopt));
  // No answers for a start address are queued, so an attempt to send one would time out and end
  // the run.
  ConnectBoard(Concat({DATA_ACCEPTED, Echo(SECOND_BLOCK), {protocol::Checksum(SECOND_BLOCK), 1}}));
  protocol::Download download;
  EXPECT_EQ(StageExitCode([&] { download = flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(board->written, Concat({DATA_BLOCK, SECOND_BLOCK}));
  // The total is 16 + 12 + 4 = 32: the four are added even though no start address went out.
  EXPECT_EQ(console,
            PROGRESS + "\rWriting Target Address: 00002000(HEX)" + "\n32   20(HEX) Bytes Loaded\n");
  EXPECT_EQ(download.lastLoadAddress, 0x2000u);
  EXPECT_FALSE(download.startAddressSent);
}

TEST_F(FlashProtocolTest, RecordsAfterTheStartAddressAreNeverRead) {
  std::array<std::string, 4> texts = LaneTexts({RECORD}, 0x1000);
  // These lines lack the leading "%" that the lane reader insists on, so reading one would end the
  // run with a format error instead of a normal return.
  for (std::string& text : texts) text += "not a record\n";
  WriteLanes(texts);
  ConnectBoard(Concat({DATA_ACCEPTED, START_ADDRESS_ACCEPTED}));
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(console, PROGRESS + "\n20   14(HEX) Bytes Loaded\n");
}

TEST_F(FlashProtocolTest, ShortAddressesGoOutAsFourBytes) {
  // 4-digit addresses and block length 0x12: four values per lane.
  WriteLanes({"%126004100011223344\n", "%1260041000AABBCCDD\n", "%126004100055667788\n",
              "%1260041000EEFF0099\n"});
  // Each group of four takes one byte from every lane, last lane first: EE, 55, AA, 11, then FF,
  // 66, BB, 22. The address 1000 is widened to 00 00 10 00, and the length 0x18 is 8 head bytes
  // plus 16 data bytes.
  const Bytes block{0x02, 0x00, 0x18, 0x01, 0x00, 0x00, 0x10, 0x00, 0xEE, 0x55, 0xAA, 0x11,
                    0xFF, 0x66, 0xBB, 0x22, 0x00, 0x77, 0xCC, 0x33, 0x99, 0x88, 0xDD, 0x44};
  ConnectBoard(Concat({Echo(block), {protocol::Checksum(block), flash::RESULT_OK}}));
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), std::nullopt);
  EXPECT_EQ(board->written, block);
  EXPECT_EQ(console, PROGRESS + "\n28   1C(HEX) Bytes Loaded\n");
}

// One row of the failure table. Answers and sent bytes cover the failing download and the start
// command after it.
struct DownloadFailure {
  const char* name;
  Script answers;  // everything the board answers
  std::string console;
  Bytes written;  // everything the PC sends
};

class DownloadFailureTest : public FlashProtocolTest,
                            public ::testing::WithParamInterface<DownloadFailure> {};

// The lanes hold the record and the termination record. Each failure prints
// its message, then the start command runs, and the run ends with exit code
// 2 without the byte total.
TEST_P(DownloadFailureTest, PrintsItsMessageThenSendsTheStartCommandAndEnds) {
  const DownloadFailure& failure = GetParam();
  WriteLanes(LaneTexts({RECORD}, 0x1000));
  ConnectBoard(failure.answers);
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), 2);
  EXPECT_EQ(console, failure.console);
  EXPECT_EQ(board->written, failure.written);
  ExpectLineLeftSane();
}

// What has been sent when the board turns down the start address only after the whole block: the
// data block was already accepted.
const Bytes BOTH = Concat({DATA_BLOCK, START_ADDRESS_BLOCK});

// The sender waits for each echo before the next byte, so the sent bytes stop at the one whose
// echo was wrong or missing. In StartAddressEcho 0x01 and 0x00 are echoed, the third byte gets
// 0xF0, and the start command follows at once. SilentInBlock stops likewise at the fourth byte,
// 0x01. The progress text opens each console text because it is printed before the block's first
// byte; start address failures add no progress line of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFailureTest,
    ::testing::Values(
        DownloadFailure{"FlashFull", Concat({Echo(DATA_BLOCK), {0x87, 0x00}, START_ANSWERS}),
                        PROGRESS + "\nTarget Flash Memory Full\n",
                        Concat({DATA_BLOCK, START_WRITTEN})},
        DownloadFailure{"UnknownDataResult",
                        Concat({Echo(DATA_BLOCK), {0x87, 0x02}, START_ANSWERS}),
                        PROGRESS + "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n",
                        Concat({DATA_BLOCK, START_WRITTEN})},
        // No result byte is read after a wrong checksum.
        DownloadFailure{"DataChecksum", Concat({Echo(DATA_BLOCK), {0x88}, START_ANSWERS}),
                        PROGRESS + "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n",
                        Concat({DATA_BLOCK, START_WRITTEN})},
        DownloadFailure{
            "DataFirstEcho", Concat({{0x03}, START_ANSWERS}),
            PROGRESS + "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x02 RECEIVED DATA:0x03\n\n",
            Concat({{0x02}, START_WRITTEN})},
        DownloadFailure{
            "DataLastEcho",
            Concat({Echo(Bytes(DATA_BLOCK.begin(), DATA_BLOCK.end() - 1)), {0x9A}, START_ANSWERS}),
            PROGRESS + "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x55 RECEIVED DATA:0x9a\n\n",
            Concat({DATA_BLOCK, START_WRITTEN})},
        DownloadFailure{
            "StartAddressRefused",
            Concat({DATA_ACCEPTED, Echo(START_ADDRESS_BLOCK), {0x11, 0x00}, START_ANSWERS}),
            PROGRESS + "\n\nERROR: PROGRAM START ADDRESS WAS NOT CORRECTLY\n\n",
            Concat({BOTH, START_WRITTEN})},
        DownloadFailure{
            "UnknownStartAddressResult",
            Concat({DATA_ACCEPTED, Echo(START_ADDRESS_BLOCK), {0x11, 0x05}, START_ANSWERS}),
            PROGRESS + "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n",
            Concat({BOTH, START_WRITTEN})},
        DownloadFailure{"StartAddressChecksum",
                        Concat({DATA_ACCEPTED, Echo(START_ADDRESS_BLOCK), {0x12}, START_ANSWERS}),
                        PROGRESS + "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n",
                        Concat({BOTH, START_WRITTEN})},
        DownloadFailure{
            "StartAddressEcho", Concat({DATA_ACCEPTED, {0x01, 0x00, 0xF0}, START_ANSWERS}),
            PROGRESS + "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0xf0\n\n",
            Concat({DATA_BLOCK, {0x01, 0x00, 0x00}, START_WRITTEN})},
        // A board that falls silent in a block: the no-answer message, then
        // the start command, which gets no answer either.
        DownloadFailure{"SilentInBlock",
                        {0x02, 0x00, 0x10},
                        PROGRESS + NO_ANSWER + NO_ANSWER,
                        Bytes{0x02, 0x00, 0x10, 0x01, 0x04}},
        DownloadFailure{"SilentBeforeChecksum", Echo(DATA_BLOCK), PROGRESS + NO_ANSWER + NO_ANSWER,
                        Concat({DATA_BLOCK, {0x04}})},
        DownloadFailure{"SilentBeforeResult",
                        Concat({Echo(DATA_BLOCK), {0x87, SILENCE}, START_ANSWERS}),
                        PROGRESS + NO_ANSWER, Concat({DATA_BLOCK, START_WRITTEN})}),
    [](const auto& info) { return info.param.name; });

TEST_F(FlashProtocolTest, LaneFormatErrorDuringTheDownloadSendsTheStartCommand) {
  std::array<std::string, 4> texts = LaneTexts({RECORD, RECORD}, 0x1000);
  // Index of the first character of the second line, where the record's "%" stands.
  const std::size_t secondLine = texts[2].find('\n') + 1;
  texts[2][secondLine] = '#';  // the .X2 lane's second record has no "%"
  WriteLanes(texts);
  // Only one block is answered: lanes are read record by record during the download, so the first
  // is already on the board when the bad line turns up.
  ConnectBoard(Concat({DATA_ACCEPTED, START_ANSWERS}));
  EXPECT_EQ(StageExitCode([&] { flash::DownloadRecords(lanes); }), 2);
  // The message follows the progress text without a line break, and the second record has no
  // progress line, as it fails before its block is begun.
  EXPECT_EQ(console, PROGRESS + "ERROR: First Character In .X2 Line Must Always Be %\n");
  EXPECT_EQ(board->written, Concat({DATA_BLOCK, START_WRITTEN}));
}

}  // namespace

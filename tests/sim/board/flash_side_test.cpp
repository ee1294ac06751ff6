// The board's flash loader driven with the byte sequences the flash loader
// sends: header, data and start-address blocks, completion, start, closing
// byte, and the flash file system behind them.

#include <gtest/gtest.h>

#include "tests/sim/board/board_line.h"

namespace sim {
namespace {

// Name AB, 21.03.1999 14:05:09, final byte 1.
const Bytes HEADER_AB = {0x00, 0x41, 0x42, 0x00, 0x15, 0x03, 0x63, 0x0E, 0x05, 0x09, 0x01};
// Load address 0x1000, data 44 33 22 11 88 77 66 55.
const Bytes DATA_1000 = {0x02, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x00,
                         0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
const Bytes START_ADDRESS_1000 = {0x01, 0x00, 0x00, 0x10, 0x00};

Bytes Header(const std::string& name) {
  Bytes header{0x00};
  header.insert(header.end(), name.begin(), name.end());
  header.insert(header.end(), {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
  return header;
}

// A whole flash run of one program; returns the completion code.
std::uint8_t LoadProgram(BoardLine& line, const std::string& name) {
  line.SyncFlash();
  line.Send(Header(name));
  line.Send(DATA_1000);
  line.Send(START_ADDRESS_1000);
  const Bytes finish = line.Send({0x03});
  line.Send({0x04});
  line.Send({0x0C});
  return finish.back();
}

TEST(FlashSide, WholeRunAnswersEveryCommandAndStoresTheProgram) {
  BoardLine line;
  EXPECT_EQ(line.SyncFlash(), (Bytes{0x7F, 0x7F}));
  EXPECT_EQ(line.Send(HEADER_AB), Echoed(HEADER_AB, {0x1B, 0x01}));
  EXPECT_EQ(line.Send(DATA_1000), Echoed(DATA_1000, {0x87, 0x01}));
  EXPECT_EQ(line.Send(START_ADDRESS_1000), Echoed(START_ADDRESS_1000, {0x11, 0x01}));
  EXPECT_EQ(line.Send({0x03}), (Bytes{0x03, 0x03, 0xFF, 0xFF, 0x04}));
  EXPECT_EQ(line.Send({0x04}), (Bytes{0x04, 0x04, 0x01}));
  EXPECT_EQ(line.Send({0x0C}), Bytes{});  // the closing byte is not echoed
  EXPECT_EQ(line.Send({0x04}), Bytes{});  // nor is anything read after it

  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.syncByte, 0x7F);
  ASSERT_EQ(report.commands.size(), 5u);
  EXPECT_EQ(report.commands[0].kind, "header");
  EXPECT_EQ(report.commands[0].bytes, HEADER_AB);
  EXPECT_EQ(report.commands[1].checksum, 0x87);
  EXPECT_EQ(report.commands[3].busyBytes, 2);
  EXPECT_EQ(report.commands[4].bytes, (Bytes{0x04, 0x0C}));
  EXPECT_TRUE(report.commands[4].complete);
  EXPECT_EQ(report.flash.programName, "AB");
  EXPECT_EQ(report.flash.date, (Bytes{21, 3, 99, 14, 5, 9}));
  EXPECT_EQ(report.flash.finalByte, 1);
  ASSERT_EQ(report.flash.blocks.size(), 1u);
  EXPECT_EQ(report.flash.blocks[0].address, 0x1000u);
  EXPECT_EQ(report.flash.blocks[0].payload, Bytes(DATA_1000.begin() + 8, DATA_1000.end()));
  EXPECT_EQ(report.flash.startAddress, 0x1000u);
  EXPECT_TRUE(report.flash.stored);
  EXPECT_TRUE(report.flash.closingByteSeen);
  EXPECT_EQ(report.ignoredFromHost, 1);

  const StoredProgram* stored = line.ownFlash.Find("AB");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->startAddress, 0x1000u);
  EXPECT_EQ(stored->DataBytes(), 8u);
}

// The report keeps no blocks then; the flash still stores the program.
TEST(FlashSide, WithoutRecordedBytesTheProgramIsStoredAllTheSame) {
  BoardConfig config;
  config.recordBytes = false;
  BoardLine line(config);
  EXPECT_EQ(LoadProgram(line, "AB"), FINISH_DONE);
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_TRUE(report.flash.blocks.empty());
  EXPECT_TRUE(report.flash.stored);
  const StoredProgram* stored = line.ownFlash.Find("AB");
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->blocks.size(), 1u);
  EXPECT_EQ(stored->blocks[0].payload, Bytes(DATA_1000.begin() + 8, DATA_1000.end()));
}

TEST(FlashSide, ChecksumCoversEveryByteOfTheHeader) {
  BoardLine line;
  line.SyncFlash();
  // AB on 01.01.2000 00:00:00: the year byte is 0.
  const Bytes header = {0x00, 0x41, 0x42, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(line.Send(header), Echoed(header, {0x86, 0x01}));
}

TEST(FlashSide, FileSystemOutlivesTheConnection) {
  FlashFileSystem flash(1 << 20);
  {
    BoardLine first({}, &flash);
    EXPECT_EQ(LoadProgram(first, "AB"), 0x04);
  }
  BoardLine second({}, &flash);
  second.SyncFlash();
  EXPECT_EQ(second.Send(HEADER_AB), Echoed(HEADER_AB, {0x1B, 0x00}));  // name exists
  // The start command of the failure path starts the stored program.
  EXPECT_EQ(second.Send({0x04}), (Bytes{0x04, 0x04, 0x01}));
  ASSERT_EQ(flash.Programs().size(), 1u);
}

TEST(FlashSide, FullFlashRefusesTheBlockThatDoesNotFit) {
  BoardConfig config;
  config.flashCapacityBytes = 12;
  BoardLine line(config);
  line.SyncFlash();
  line.Send(HEADER_AB);
  EXPECT_EQ(line.Send(DATA_1000).back(), 0x01);  // 8 of 12 bytes
  EXPECT_EQ(line.Send(DATA_1000).back(), 0x00);  // 16 would not fit
  EXPECT_EQ(line.board.Finish(line.now).flash.blocks.size(), 1u);
}

TEST(FlashSide, SixtyFourthProgramIsRefusedAtCompletion) {
  FlashFileSystem flash(1 << 20);
  for (int i = 0; i < 63; ++i) {
    StoredProgram program;
    program.name = "P" + std::to_string(i);
    flash.Store(program);
  }
  BoardLine line({}, &flash);
  EXPECT_EQ(LoadProgram(line, "AB"), 0x03);
  EXPECT_FALSE(flash.Contains("AB"));
  EXPECT_EQ(line.board.Finish(line.now).flash.startResult, 0x00);  // nothing to start
}

struct CompletionCase {
  const char* what;
  std::vector<Bytes> commands;  // sent before the completion command
  std::uint8_t code;
};

void PrintTo(const CompletionCase& value, std::ostream* out) { *out << value.what; }

class FlashCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(FlashCompletion, NamesTheCommandThatWasMissingOrWrong) {
  BoardLine line;
  line.SyncFlash();
  for (const Bytes& command : GetParam().commands) line.Send(command);
  EXPECT_EQ(line.Send({0x03}), (Bytes{0x03, 0x03, 0xFF, 0xFF, GetParam().code}));
  EXPECT_EQ(line.board.Finish(line.now).flash.stored, GetParam().code == 0x04);
}

const Bytes MALFORMED_DATA = {0x02, 0x00, 0x09, 0x07, 0x00, 0x00, 0x10, 0x00, 0x44};

INSTANTIATE_TEST_SUITE_P(
    Codes, FlashCompletion,
    testing::Values(
        CompletionCase{"complete", {HEADER_AB, DATA_1000, START_ADDRESS_1000}, 0x04},
        CompletionCase{"no header", {}, 0x00},
        CompletionCase{"no start address", {HEADER_AB, DATA_1000}, 0x01},
        CompletionCase{"wrong record kind", {HEADER_AB, MALFORMED_DATA, START_ADDRESS_1000}, 0x02}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::erase(name, ' ');
      return name;
    });

TEST(FlashSide, BlocksWithoutAnOpenEntryAreRefused) {
  BoardLine line;
  line.SyncFlash();
  EXPECT_EQ(line.Send(DATA_1000).back(), 0x00);
  EXPECT_EQ(line.Send(START_ADDRESS_1000).back(), 0x00);
  EXPECT_EQ(line.Send({0x04}), (Bytes{0x04, 0x04, 0x00}));  // nothing stored to start
  // After a refused start the board reads on: no closing byte is awaited.
  EXPECT_EQ(line.Send({0x04}), (Bytes{0x04, 0x04, 0x00}));
}

TEST(FlashSide, StartCommandInTheMiddleOfABlockIsTakenAsData) {
  BoardLine line;
  line.SyncFlash();
  line.Send(HEADER_AB);
  line.Send(Bytes(DATA_1000.begin(), DATA_1000.begin() + 5));
  EXPECT_EQ(line.Send({0x04}), (Bytes{0x04}));  // echoed, no checksum: the block goes on
  EXPECT_FALSE(line.board.Finish(line.now).commands.back().complete);
}

}  // namespace
}  // namespace sim

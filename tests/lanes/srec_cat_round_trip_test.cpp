// Lane files written by a third-party tool: SRecord's srec_cat splits a
// random image into four byte lanes in Extended Tektronix format; reading them
// back must give every byte of the image at its address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lanes/lane_reader.h"

namespace {

namespace fs = std::filesystem;

// Given to srec_cat as the execution start address and expected back unchanged in the termination
// record; unlike the data addresses, it does not count words.
constexpr std::uint32_t START_ADDRESS = 0x12345678;

struct ImageRegion {
  std::uint32_t byteAddress;
  std::size_t size;  // a multiple of 4, so that every lane has the same records
};
// Split over four lanes, the first region gives 250 bytes a lane from word address 0x2000 and the
// second 16 bytes from 0x8000. The highest word address, 0x800F, still fits the four-digit case.
constexpr ImageRegion REGIONS[] = {{0x8000, 1000}, {0x20000, 64}};

// Tries the PATH entries from left to right and returns the first regular file of that name;
// whether it may be executed is not looked at.
std::optional<fs::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
#ifdef _WIN32
  const char separator = ';';
  const std::string names[] = {program + ".exe"};
#else
  const char separator = ':';
  const std::string names[] = {program};
#endif
  std::string rest = path;
  while (!rest.empty()) {
    // For "/usr/bin:/bin" the first turn takes "/usr/bin" and leaves "/bin". The second finds no
    // separator, so substr takes the whole rest and an empty rest ends the loop.
    const std::size_t end = rest.find(separator);
    const fs::path dir = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    for (const auto& name : names) {
      std::error_code error;
      // With an error_code a folder that cannot be searched counts as no match instead of
      // throwing.
      if (!dir.empty() && fs::is_regular_file(dir / name, error)) return dir / name;
    }
  }
  return std::nullopt;
}

// Makes a fresh directory of its own and works in it for the test's lifetime.
class ScratchDirectory {
 public:
  // The random suffix keeps runs at the same time apart, and remove_all clears whatever an earlier
  // run left under the same name.
  explicit ScratchDirectory(const std::string& name)
      : previous(fs::current_path()),
        path(fs::temp_directory_path() / (name + "_" + std::to_string(std::random_device{}()))) {
    fs::remove_all(path);
    fs::create_directories(path);
    fs::current_path(path);
  }
  // Goes back before deleting, so that the process does not stand in a folder that is gone. The
  // error_code forms matter here: an exception out of a destructor would end the test program.
  ~ScratchDirectory() {
    std::error_code error;
    fs::current_path(previous, error);
    fs::remove_all(path, error);
  }

 private:
  fs::path previous;
  fs::path path;
};

// Binary mode keeps random bytes such as 0x0A from being changed on Windows. A failed ASSERT
// returns from this helper alone; the calling test runs on, marked as failed.
void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream file(name, std::ios::binary);
  file << text;
  ASSERT_TRUE(file.good()) << name;
}

struct SrecCase {
  const char* name;
  const char* options;  // srec_cat output options
  // In hex digits, while -address-length counts bytes: 3 there means 6 here.
  unsigned addressWidth;
};

void PrintTo(const SrecCase& variant, std::ostream* out) { *out << variant.name; }

class SrecCatRoundTrip : public testing::TestWithParam<SrecCase> {};

TEST_P(SrecCatRoundTrip, MergedWordsGiveBackTheImage) {
  const auto srecCat = FindOnPath("srec_cat");
  if (!srecCat) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  const SrecCase& variant = GetParam();
  ScratchDirectory scratch(std::string("lanes_srec_cat_") + variant.name);

  // A fixed seed, so a failing run can be repeated with the same image. The distribution yields
  // int because the standard does not allow it a one-byte type.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> byteValue(0, 255);
  std::map<std::uint32_t, std::uint8_t> image;
  std::string inputs;
  for (std::size_t region = 0; region < std::size(REGIONS); ++region) {
    std::string bytes;
    for (std::size_t i = 0; i < REGIONS[region].size; ++i) {
      const auto byte = static_cast<std::uint8_t>(byteValue(random));
      bytes.push_back(static_cast<char>(byte));
      image[REGIONS[region].byteAddress + static_cast<std::uint32_t>(i)] = byte;
    }
    const std::string name = "region" + std::to_string(region) + ".bin";
    WriteFile(name, bytes);
    inputs += name + " -binary -offset " + std::to_string(REGIONS[region].byteAddress) + "\n";
  }

  lanes::LaneSet lanes;
  for (unsigned lane = 0; lane < 4; ++lane) {
    const std::string laneName = "PROG.X" + std::to_string(lane);
    // The parentheses join both regions into one input, so that the split applies to the whole
    // image. It keeps the bytes whose address modulo 4 is the lane number and divides the address
    // by 4: byte 0x8006 lands in lane 2 at 0x2001.
    WriteFile("args", "(\n" + inputs + ")\n-split 4 " + std::to_string(lane) + " 1\n-o " +
                          laneName + " -Tektronix_Extended\n-execution-start-address " +
                          std::to_string(START_ADDRESS) + "\n" + variant.options + "\n");
    const std::string command = "\"" + srecCat->string() + "\" @args";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    lanes.files[lane] = std::fopen(laneName.c_str(), "rb");
    ASSERT_NE(lanes.files[lane], nullptr) << laneName;
  }

  std::map<std::uint32_t, std::uint8_t> merged;
  int dataRecords = 0;
  std::optional<std::uint32_t> startAddress;
  for (;;) {
    lanes::LaneScan scan = ReadLaneRecord(lanes);
    if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) {
      ADD_FAILURE() << "format error: " << error->message;
      break;
    }
    const auto* record = std::get_if<lanes::LaneRecord>(&scan);
    // Neither an error nor a record: the lanes have ended without a termination record.
    // startAddress then stays empty and the last check fails.
    if (record == nullptr) break;
    if (record->blockType == lanes::BLOCK_TYPE_TERMINATION) {
      startAddress = record->loadAddress;
      break;
    }
    ++dataRecords;
    EXPECT_EQ(record->addressWidth, variant.addressWidth);
    ASSERT_EQ(record->data.size() % 4, 0u);
    // Lane addresses count words; each word's .X3 byte comes first.
    for (std::size_t word = 0; word < record->data.size() / 4; ++word) {
      // With load address 0x2000 and word 1 this gives 0x8004; data byte 4, the word's first, then
      // belongs to 0x8007 and data byte 7 to 0x8004.
      const std::uint32_t byteAddress =
          4 * (record->loadAddress + static_cast<std::uint32_t>(word));
      for (std::uint32_t i = 0; i < 4; ++i) {
        // emplace does not overwrite, so a second delivery shows up here; the comparison of the
        // maps could not tell it.
        EXPECT_TRUE(merged.emplace(byteAddress + 3 - i, record->data[4 * word + i]).second)
            << "byte at " << std::hex << byteAddress + 3 - i << " delivered twice";
      }
    }
  }
  // More than one record proves that addresses are right across record borders too.
  EXPECT_GT(dataRecords, 1);
  // Equal maps mean that no byte is missing, added or changed. A failure prints a plain false, not
  // both maps with their 1064 entries.
  EXPECT_TRUE(merged == image);
  EXPECT_EQ(startAddress, START_ADDRESS);
}

// The options vary address width, line ends and record length over the same image. The lane files
// are opened in binary mode, so the carriage returns do reach the reader.
INSTANTIATE_TEST_SUITE_P(Lanes, SrecCatRoundTrip,
                         testing::Values(SrecCase{"EightDigitAddresses", "", 8},
                                         SrecCase{"SixDigitAddresses", "-address-length 3", 6},
                                         SrecCase{"FourDigitAddresses", "-address-length 2", 4},
                                         SrecCase{"CarriageReturnLineFeed", "-crlf", 8},
                                         SrecCase{"LongestLines", "-line-length 97", 8}),
                         [](const testing::TestParamInfo<SrecCase>& info) {
                           return info.param.name;
                         });

}  // namespace

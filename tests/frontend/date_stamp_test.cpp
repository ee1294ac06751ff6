// The program's date from the .X0 file's modification time, in local time.

#include "frontend/date_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/console.h"
#include "platform/process_exit.h"
#include "run/run_failed.h"
#include "tests/support/run_program.h"

// Checks the way from a file's modification time to the date stamp in two parts. With real files,
// a fixture fixes the time zone, sets a file's time to a chosen UTC second and compares the stamp
// read from it; a missing file must end the run. Without files, the text form of a time is
// rendered and parsed directly. The time zone belongs to the whole process, so the fixture puts
// the former one back after each test.
void PrintTo(const frontend::DateStamp& s, std::ostream* out) {
  *out << s.day << "." << s.month << "." << s.year << " " << s.hour << ":" << s.minute << ":"
       << s.second;
}

namespace {

// Local time three hours east of UTC, no daylight saving: shows that the
// local time is taken, not UTC.
class FixedTimeZone : public testing::Test {
 protected:
  // A TZ value gives the hours to add to local time to reach UTC, so the minus in XST-3 means
  // east. The C library takes the new value over in tzset.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv need not outlive a change of the
    // variable. An unset TZ leaves oldZone without a value, which TearDown turns back into unset.
    if (old != nullptr) oldZone = old;
    ::setenv("TZ", "XST-3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (oldZone)
      ::setenv("TZ", oldZone->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // A file named name whose last modification is at the given UTC second.
  std::string FileModifiedAt(const std::string& name, std::time_t utcSecond) {
    const std::string path = scratch.WriteFile(name, "%ignored\n").string();
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{utcSecond, 0}, {utcSecond, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  ScratchDirectory scratch;
  std::optional<std::string> oldZone;
};

struct TimeCase {
  std::time_t utcSecond;
  // The year has two digits: 1999 gives 99, 2000 gives 0 and 1969 gives 69.
  frontend::DateStamp local;
};

class DateStampOfFile : public FixedTimeZone, public testing::WithParamInterface<TimeCase> {};

TEST_P(DateStampOfFile, IsTheLocalModificationTime) {
  const std::string path = FileModifiedAt("DEMO.X0", GetParam().utcSecond);
  EXPECT_EQ(frontend::ReadDateStamp(path), GetParam().local);
}

// The rows include a leap day, a time before 1970 (a negative second) and a change of day: 22:30
// UTC on the 10th is 01:30 on the 11th.
INSTANTIATE_TEST_SUITE_P(
    Times, DateStampOfFile,
    testing::Values(TimeCase{946673998, {31, 12, 99, 23, 59, 58}},   // 1999-12-31 20:59:58 UTC
                    TimeCase{951815107, {29, 2, 0, 12, 5, 7}},       // 2000-02-29 09:05:07 UTC
                    TimeCase{1286749800, {11, 10, 10, 1, 30, 0}},    // 2010-10-10 22:30:00 UTC
                    TimeCase{-14182940, {20, 7, 69, 23, 17, 40}}));  // 1969-07-20 20:17:40 UTC

TEST_F(FixedTimeZone, OnlyTheX0FileIsLookedAtAndAMissingOneEndsTheRun) {
  FileModifiedAt("DEMO.X1", 946673998);
  const std::string missing = (scratch.Path() / "DEMO.X0").string();
  std::string console;
  platform::CaptureConsoleOutput(&console);
  std::optional<run::FaultKind> fault;
  try {
    frontend::ReadDateStamp(missing);
  } catch (const run::RunFailed& failure) {
    fault = failure.kind;
  }
  platform::CaptureConsoleOutput(nullptr);
  EXPECT_EQ(fault, run::FaultKind::LaneFiles);
  EXPECT_EQ(console, "\nCan't Open File " + missing + "\n");
}

TEST(FileTimeText, RendersTheFixedLayoutInEnglish) {
  std::tm local{};
  local.tm_year = 99;
  local.tm_mon = 11;
  local.tm_mday = 5;
  local.tm_wday = 0;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  EXPECT_EQ(frontend::RenderFileTime(local), "Sun Dec 05 07:08:09 1999\n");
  // tm_year counts from 1900, so this is the year 10000, the first with five digits; it yields no
  // text.
  local.tm_year = 10000 - 1900;
  EXPECT_EQ(frontend::RenderFileTime(local), std::nullopt);
}

struct TextCase {
  const char* text;
  frontend::DateTextFault fault;
};

class FileTimeTextFaults : public testing::TestWithParam<TextCase> {};

TEST_P(FileTimeTextFaults, NameTheFirstFieldThatIsNoNumber) {
  frontend::DateStamp stamp;
  EXPECT_EQ(ParseFileTimeText(GetParam().text, stamp), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FileTimeTextFaults,
    testing::Values(TextCase{"Fri Dec 31 23:59:58 1999\n", frontend::DateTextFault::None},
                    TextCase{"Fri Dec  5 23:59:58 1999\n", frontend::DateTextFault::None},
                    TextCase{"Fri dec 31 23:59:58 1999\n", frontend::DateTextFault::Month},
                    TextCase{"", frontend::DateTextFault::Month},
                    TextCase{"Fri Dec xx 23:59:58 1999\n", frontend::DateTextFault::Day},
                    TextCase{"Fri Dec 31 -:59:58 1999\n", frontend::DateTextFault::Hour},
                    TextCase{"Fri Dec 31 23:  :58 1999\n", frontend::DateTextFault::Minute},
                    TextCase{"Fri Dec 31 23:59:a8 1999\n", frontend::DateTextFault::Second},
                    TextCase{"Fri Dec 31 23:59:58 19", frontend::DateTextFault::Year}));

TEST(FileTimeText, BlankPaddedDayReadsLikeZeroPadded) {
  frontend::DateStamp stamp;
  ASSERT_EQ(ParseFileTimeText("Sun Dec  5 07:08:09 1999\n", stamp), frontend::DateTextFault::None);
  EXPECT_EQ(stamp, (frontend::DateStamp{5, 12, 99, 7, 8, 9}));
}

}  // namespace

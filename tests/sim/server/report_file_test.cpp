// boardsim's report file: appended connection by connection, it reads as
// the whole array written at once always did.

#include "sim/server/report_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/scratch_directory.h"

namespace sim {
namespace {

// Checks that the report file is a complete JSON array after construction and after each Append,
// and that failures to write surface as std::runtime_error.
TEST(ReportFile, AppendedObjectsReadAsTheWholeArrayWrittenAtOnce) {
  const ScratchDirectory directory;
  ReportFile file(directory.Path() / "report.json");
  EXPECT_EQ(directory.ReadFile("report.json"), "[]\n");
  nlohmann::json all = nlohmann::json::array();
  for (int connection = 1; connection <= 3; ++connection) {
    const nlohmann::json report = {{"connection", connection},
                                   {"fromHost", "7F 7F"},
                                   {"ram", {{"image", {{{"address", 4096}, {"bytes", "11"}}}}}}};
    file.Append(report);
    all.push_back(report);
    // Compared inside the loop, so a closing bracket left behind by an earlier append would show
    // at once; dump(1) fixes the layout to an indent of one space.
    EXPECT_EQ(directory.ReadFile("report.json"), all.dump(1) + "\n");
  }
}

TEST(ReportFile, FileThatCannotBeWrittenIsAnError) {
  const ScratchDirectory directory;
  EXPECT_THROW(ReportFile(directory.Path() / "missing" / "report.json"), std::runtime_error);
  ReportFile file(directory.Path() / "report.json");
  // The constructor has already succeeded here, so this reaches Append's own failure: it must
  // throw, not quietly start a new file.
  std::filesystem::remove(directory.Path() / "report.json");
  EXPECT_THROW(file.Append({{"connection", 1}}), std::runtime_error);
}

}  // namespace
}  // namespace sim

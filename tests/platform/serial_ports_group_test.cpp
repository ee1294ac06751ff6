// The group named to a user refused a serial device: only one whose members
// may read and write the device, and only when the user is not among them.
// Files stand in for devices; giving one to another group takes root, so
// those cases run only as root (as CI runs).

#include "platform/serial_ports_group.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/scratch_directory.h"

namespace {

// A group number that no group database names.
constexpr gid_t UNNAMED_GROUP = 43210;

struct GroupCase {
  const char* what;
  bool needsRoot;
  gid_t group;
  mode_t mode;
  std::optional<std::string> expected;
};

TEST(SerialPortsGroup, NamesOnlyAGroupThatWouldLetTheUserIn) {
  const group* dialout = getgrnam("dialout");
  const gid_t named = dialout != nullptr ? dialout->gr_gid : UNNAMED_GROUP;
  const std::string namedName = dialout != nullptr ? "dialout" : std::to_string(UNNAMED_GROUP);
  const GroupCase cases[] = {
      {"a group the user is not in", true, named, 0660, namedName},
      {"a group without a name", true, UNNAMED_GROUP, 0660, std::to_string(UNNAMED_GROUP)},
      {"a group that may only read", true, named, 0640, std::nullopt},
      {"a group that may not use it at all", true, named, 0600, std::nullopt},
      {"the user's own group", false, getegid(), 0660, std::nullopt},
  };
  const ScratchDirectory scratch;
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    const std::string device = scratch.WriteFile("ttyUSB0", "").string();
    ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), c.group), 0);
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(platform::GroupToJoinFor(device), c.expected);
  }
  EXPECT_EQ(platform::GroupToJoinFor((scratch.Path() / "ttyUSB9").string()), std::nullopt);
}

}  // namespace

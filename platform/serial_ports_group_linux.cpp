#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/serial_ports_group.h"

namespace platform {

namespace {

bool UserIsInGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The group's name from the group database, or its number when it has none
// there.
std::string GroupName(gid_t group) {
  std::vector<char> buffer(1024);
  struct group entry {};
  struct group* found = nullptr;
  for (;;) {
    const int error = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE || buffer.size() >= 1024 * 1024) break;
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->gr_name) : std::to_string(group);
}

}  // namespace

std::optional<std::string> GroupToJoinFor(const std::string& device) {
  struct stat status {};
  if (stat(device.c_str(), &status) != 0) return std::nullopt;
  constexpr mode_t GROUP_READ_WRITE = S_IRGRP | S_IWGRP;
  if ((status.st_mode & GROUP_READ_WRITE) != GROUP_READ_WRITE || UserIsInGroup(status.st_gid))
    return std::nullopt;
  return GroupName(status.st_gid);
}

}  // namespace platform

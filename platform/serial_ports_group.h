#pragma once
// The group that would let this user open a serial device refused to it:
// on Linux serial devices belong to a group (dialout on Debian and Ubuntu)
// whose members may read and write them.

#include <optional>
#include <string>

namespace platform {

// The device's group, by name (by number when it has none), when that group
// may read and write the device and this process's user is not in it; the
// user's groups are the ones the process holds, so that a group joined
// since the login counts only from the next one. nullopt otherwise, when
// the device cannot be looked at, and on macOS, whose serial devices are
// open to every user and whose groups are managed another way.
std::optional<std::string> GroupToJoinFor(const std::string& device);

}  // namespace platform

#include "platform/serial_ports_group.h"

namespace platform {

// macOS opens its serial devices to every user: a refusal is no matter of a
// group to join.
std::optional<std::string> GroupToJoinFor(const std::string&) { return std::nullopt; }

}  // namespace platform

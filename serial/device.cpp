/*
 * Resolves a port number to a device name and, in a separate call, picks the driver from that
 * name's prefix alone.
 */
#include "serial/device.h"

#include <cstdlib>
#include <string_view>

namespace serial {

namespace {
constexpr std::string_view RFC2217_PREFIX = "rfc2217://";
}

std::string DeviceNameForPort(int portNumber) {
  const std::string variable = "COM" + std::to_string(portNumber);
  const char* named = std::getenv(variable.c_str());
  // A variable set to nothing counts as unset.
  if (named != nullptr && *named != '\0') return named;
  return NativeDeviceName(portNumber);
}

std::unique_ptr<LineDriver> MakeLineDriver(const std::string& deviceName) {
  if (deviceName.starts_with(RFC2217_PREFIX)) return MakeRfc2217LineDriver();
  return MakeNativeLineDriver();
}

}  // namespace serial

#pragma once
// Which line a port number means. COMn is the device named by the
// environment variable COMn when it is set, else the platform default (COMn
// on Windows, /dev/ttyS<n-1> on POSIX). A name that starts with
// rfc2217://host:port selects the RFC 2217 driver; anything else is a native
// device path.

#include <memory>
#include <string>

#include "serial/line_driver.h"

// The device name for COM<portNumber> (portNumber already mapped to 1..4).
std::string DeviceNameForPort(int portNumber);

// A driver, not yet opened, for the device name.
std::unique_ptr<LineDriver> MakeLineDriver(const std::string& deviceName);

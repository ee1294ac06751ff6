#pragma once
// Which line a port number means. COMn is the device named by the
// environment variable COMn when it is set, else the platform default (COMn
// on Windows, /dev/ttyS<n-1> on POSIX). A name that starts with
// rfc2217://host:port selects the RFC 2217 driver; anything else is a native
// device path.

#include <memory>
#include <string>

#include "serial/line_driver.h"

namespace serial {

// The device name for COM<portNumber> (portNumber already mapped to 1..4).
std::string DeviceNameForPort(int portNumber);

// A driver, not yet opened, for the device name: one of those below.
std::unique_ptr<LineDriver> MakeLineDriver(const std::string& deviceName);

// The platform's own serial driver: termios on POSIX (line_posix.cpp), the
// comm API on Windows (line_win32.cpp). CMake builds exactly one of them.
std::unique_ptr<LineDriver> MakeNativeLineDriver();

// The platform's own name for COM<portNumber> (1..4): "COM<n>" on Windows,
// "/dev/ttyS<n-1>" on POSIX.
std::string NativeDeviceName(int portNumber);

// The RFC 2217 client (rfc2217/rfc2217_line.h) with its default waits; its
// Open() takes "rfc2217://host:port".
std::unique_ptr<LineDriver> MakeRfc2217LineDriver();

}  // namespace serial

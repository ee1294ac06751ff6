#pragma once
// The drivers that the device name chooses between (see serial/device.h).

#include <memory>
#include <string>

#include "serial/line_driver.h"

// The platform's own serial driver: termios on POSIX (line_posix.cpp), the
// comm API on Windows (line_win32.cpp). CMake builds exactly one of them.
std::unique_ptr<LineDriver> MakeNativeLineDriver();

// The platform's own name for COM<portNumber> (1..4): "COM<n>" on Windows,
// "/dev/ttyS<n-1>" on POSIX.
std::string NativeDeviceName(int portNumber);

// The RFC 2217 client (rfc2217/rfc2217_line.cpp); Open() takes
// "rfc2217://host:port".
std::unique_ptr<LineDriver> MakeRfc2217LineDriver();

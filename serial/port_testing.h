#pragma once
// Test access to the port layer's process-wide state.

#include <memory>

#include "serial/line_driver.h"

namespace serial {

// The next OpenPort opens this driver (with the device name it would use)
// instead of the driver that the device name selects.
void InjectLineDriver(std::unique_ptr<LineDriver> driver);

// Forgets the open line and its settings, as at program start.
void ResetPortForTests();

}  // namespace serial

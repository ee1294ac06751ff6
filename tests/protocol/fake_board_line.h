#pragma once
// A board that knows only what the connection needs: CTS after the RTS
// pulse on a timeline of real milliseconds, and the echo of the sync pairs
// at its own rate. Bytes sent at another rate are lost without an answer.

#include <memory>

#include "serial/line_driver.h"
#include "tests/support/connection_table.h"

std::unique_ptr<serial::LineDriver> MakeFakeBoardLine(const BoardSetup& setup);

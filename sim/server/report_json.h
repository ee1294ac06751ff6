#pragma once
// The connection report as JSON, the form boardsim writes to its report
// file. Byte strings are upper-case hex pairs separated by blanks
// ("02 00 10"), addresses and single bytes are numbers, times are
// milliseconds since the connection began.

#include <nlohmann/json.hpp>

#include "sim/board/connection_report.h"
#include "sim/board/flash_file_system.h"

namespace sim {

nlohmann::json ReportToJson(const ConnectionReport& report);

// The programs stored in the flash file system (name, date, start address,
// data bytes), for the report written after each connection.
nlohmann::json FlashFileSystemToJson(const FlashFileSystem& flash);

std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace sim

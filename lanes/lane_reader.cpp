#include "lanes/lane_reader.h"

#include <variant>

#include "lanes/lane_record_scan.h"
#include "platform/console.h"
#include "platform/process_exit.h"

std::uint32_t LoadAddress = 0;

std::optional<LaneRecord> ReadLaneRecord(LaneSet& lanes, ErrorExit errorExit) {
  FileLaneLines x0(lanes.files[0]), x1(lanes.files[1]), x2(lanes.files[2]), x3(lanes.files[3]);
  LaneScan scan = ScanLaneRecord({&x0, &x1, &x2, &x3});
  if (const auto* error = std::get_if<LaneFormatError>(&scan)) {
    Print("%s", error->message.c_str());
    errorExit();
    EndProcess(2);  // an error exit that returned must not let the run go on
  }
  if (std::holds_alternative<EndOfLanes>(scan)) return std::nullopt;
  auto& record = std::get<LaneRecord>(scan);
  LoadAddress = record.loadAddress;
  return std::move(record);
}

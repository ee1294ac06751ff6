/*
 * Turns a finished connection's report, and the programs in the flash file system, into JSON
 * values held in memory. Both public converters build on one small helper per nested record and
 * share Blocks, so data blocks look alike in either result. Raw byte strings pass through
 * HexBytes, and values that may be missing through Optional. The functions keep no state between
 * calls, so they can be called in any order.
 */
#include "sim/server/report_json.h"

namespace sim {

namespace {

using nlohmann::json;

// A missing value becomes null and its key stays in the object, so a reader can tell a value of 0
// from one that never came.
template <typename T>
json Optional(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json Edges(const std::vector<LineEdge>& edges) {
  // Starting from json::array() makes an empty input come out as [], where a default-constructed
  // json would be null.
  json list = json::array();
  // The inner braces become an object because each of their pairs starts with a string key.
  for (const LineEdge& edge : edges) list.push_back({{"atMs", edge.atMs}, {"active", edge.active}});
  return list;
}

json Blocks(const std::vector<DataBlock>& blocks) {
  json list = json::array();
  for (const DataBlock& block : blocks) {
    list.push_back({{"address", block.address}, {"payload", HexBytes(block.payload)}});
  }
  return list;
}

json Command(const DecodedCommand& command) {
  return {{"code", command.code},
          {"kind", command.kind},
          {"bytes", HexBytes(command.bytes)},
          {"checksum", Optional(command.checksum)},
          {"result", Optional(command.result)},
          {"busyBytes", command.busyBytes},
          {"complete", command.complete}};
}

json Flash(const FlashSession& flash) {
  return {{"programName", Optional(flash.programName)},
          {"date", flash.date},
          {"finalByte", Optional(flash.finalByte)},
          {"blocks", Blocks(flash.blocks)},
          {"startAddress", Optional(flash.startAddress)},
          {"completionCode", Optional(flash.completionCode)},
          {"stored", flash.stored},
          {"startResult", Optional(flash.startResult)},
          {"closingByteSeen", flash.closingByteSeen},
          {"byteAfterStart", Optional(flash.byteAfterStart)}};
}

json Ram(const RamSession& ram) {
  // One entry per segment of the assembled image, beside the blocks listed separately below.
  json image = json::array();
  for (const auto& [address, bytes] : ram.image.Segments()) {
    image.push_back({{"address", address}, {"bytes", HexBytes(bytes)}});
  }
  return {{"blocks", Blocks(ram.blocks)},
          {"image", image},
          {"startAddress", Optional(ram.startAddress)},
          {"confirmation", Optional(ram.confirmation)},
          {"started", ram.started}};
}

}  // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  // Two digits and a blank per byte, one more than needed: three bytes reserve 9 characters and
  // fill 8.
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    // A blank goes before each byte but the first, so no input gives "" and nothing trails.
    if (!text.empty()) text.push_back(' ');
    // The high half comes first: 0x2F gives index 2, then 15, hence "2F".
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0F]);
  }
  return text;
}

json ReportToJson(const ConnectionReport& report) {
  json commands = json::array();
  for (const DecodedCommand& command : report.commands) commands.push_back(Command(command));
  // nlohmann::json sorts an object's keys by default, so the order here does not set the order in
  // the output.
  return {{"boardRate", report.boardRate},
          {"syncByte", Optional(report.syncByte)},
          {"syncPairsAnswered", report.syncPairsAnswered},
          {"commands", commands},
          {"flash", Flash(report.flash)},
          {"ram", Ram(report.ram)},
          {"rtsEdges", Edges(report.rtsEdges)},
          {"ctsEdges", Edges(report.ctsEdges)},
          {"wakePulses", report.wakePulses},
          {"finalHandshake", report.finalHandshake},
          {"finalRts", report.finalRts},
          {"finalHostRate", report.finalHostRate},
          {"fromHost", HexBytes(report.fromHost)},
          {"toHost", HexBytes(report.toHost)},
          {"garbledFromHost", report.garbledFromHost},
          {"ignoredFromHost", report.ignoredFromHost},
          {"receivedWhileCtsInactive", report.receivedWhileCtsInactive},
          {"disconnected", report.disconnected},
          {"faultsNeverApplied", report.faultsNeverApplied},
          {"bytesFromHost", report.bytesFromHost},
          {"bytesToHost", report.bytesToHost},
          {"overrunFromHost", report.overrunFromHost},
          {"overrunAtHost", report.overrunAtHost},
          {"truncated", report.budget.Truncated()}};
}

json FlashFileSystemToJson(const FlashFileSystem& flash) {
  json programs = json::array();
  for (const StoredProgram& program : flash.Programs()) {
    programs.push_back({{"name", program.name},
                        {"date", program.date},
                        {"finalByte", program.finalByte},
                        {"startAddress", program.startAddress},
                        {"blocks", Blocks(program.blocks)},
                        {"dataBytes", program.DataBytes()}});
  }
  return programs;
}

}  // namespace sim

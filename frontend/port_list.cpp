#include "frontend/port_list.h"

#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "platform/process_exit.h"

namespace frontend {

namespace {

using Json = nlohmann::ordered_json;

constexpr char NO_PORTS[] = "No serial ports found\n";
constexpr char COLUMN_GAP[] = "  ";

// A fact as the line shows it: a control byte in what a device tells of
// itself would break the line, so it shows as "?".
std::string OnOneLine(const std::string& text) {
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

std::string Facts(const platform::SerialPort& port) {
  std::string facts;
  auto add = [&facts](const std::string& label, const std::string& value) {
    if (value.empty()) return;
    if (!facts.empty()) facts += ", ";
    facts += label + OnOneLine(value);
  };
  if (!port.vendorId.empty() || !port.productId.empty())
    add("USB ", port.vendorId + ":" + port.productId);
  add("serial number ", port.serialNumber);
  add("maker ", port.manufacturer);
  add("product ", port.product);
  add("driver ", port.driver);
  return facts;
}

Json FactOrNull(const std::string& value) { return value.empty() ? Json() : Json(value); }

}  // namespace

std::string PortListText(std::span<const platform::SerialPort> ports) {
  if (ports.empty()) return NO_PORTS;
  std::string text;
  for (const platform::SerialPort& port : ports) {
    std::string line = OnOneLine(port.name) + COLUMN_GAP + OnOneLine(port.device);
    if (const std::string facts = Facts(port); !facts.empty()) line += COLUMN_GAP + facts;
    text += line + "\n";
  }
  return text;
}

std::string PortListJson(std::span<const platform::SerialPort> ports) {
  Json list = Json::array();
  for (const platform::SerialPort& port : ports) {
    list.push_back({{"port", port.name},
                    {"device", port.device},
                    {"usb_vendor_id", FactOrNull(port.vendorId)},
                    {"usb_product_id", FactOrNull(port.productId)},
                    {"serial_number", FactOrNull(port.serialNumber)},
                    {"manufacturer", FactOrNull(port.manufacturer)},
                    {"product", FactOrNull(port.product)},
                    {"driver", FactOrNull(port.driver)}});
  }
  return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void ShowPortList(bool asJson) {
  // The machine's own file tree: sysfs and /dev where Linux is asked.
  const std::vector<platform::SerialPort> ports = platform::ListSerialPorts("/");
  platform::PrintText(asJson ? PortListJson(ports) : PortListText(ports));
  platform::EndProcess(0);
}

}  // namespace frontend

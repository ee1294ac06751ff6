// The serial ports as Linux's sysfs shows them: every tty of /sys/class/tty
// with a device behind it, that device's driver, the USB device above it
// for an adapter, and the /dev/serial/by-id/ link that udev made for it.
// Only files are read; no device is opened.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/serial_ports.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A sysfs attribute's first line without its line end and trailing blanks;
// empty when it cannot be read.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// The name of the file a symbolic link points at ("ftdi_sio" for
// .../drivers/ftdi_sio); empty when the path is no link.
std::string LinkTargetName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// The driver of the port's device. Since Linux 6.5 a UART's tty hangs off a
// port and a controller of the serial-base bus, whose drivers ("port",
// "ctrl") say nothing of the UART: the one named then is the first driver
// above them ("serial" for a UART the firmware announced).
std::string DriverOf(const fs::path& sysFolder, fs::path folder) {
  for (; folder != sysFolder && folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(folder / "driver", error);
    if (error) return {};
    if (driver.parent_path().parent_path().filename() != "serial-base")
      return driver.filename().string();
  }
  return {};
}

// The serial8250 driver keeps a tty for each UART slot it has, with or
// without a UART behind it; an empty slot says its type is 0.
bool IsEmptyUartSlot(const fs::path& ttyFolder) { return Attribute(ttyFolder / "type") == "0"; }

// The USB device holding the port: the first folder above the port's
// device, within sysfs, that has a vendor id.
void AddUsbFacts(const fs::path& sysFolder, fs::path folder, SerialPort& port) {
  for (; folder != sysFolder && folder.has_relative_path(); folder = folder.parent_path()) {
    if (!fs::exists(folder / "idVendor")) continue;
    port.vendorId = Attribute(folder / "idVendor");
    port.productId = Attribute(folder / "idProduct");
    port.serialNumber = Attribute(folder / "serial");
    port.manufacturer = Attribute(folder / "manufacturer");
    port.product = Attribute(folder / "product");
    return;
  }
}

// The /dev/serial/by-id/ link that names the tty, the first by name when
// there are more; empty when there is none.
std::string ByIdLink(const fs::path& root, const std::string& tty) {
  std::error_code error;
  std::vector<std::string> links;
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "dev/serial/by-id", error))
    if (LinkTargetName(entry.path()) == tty) links.push_back(entry.path().filename().string());
  if (links.empty()) return {};
  return "/dev/serial/by-id/" + *std::min_element(links.begin(), links.end());
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const std::string& systemRoot) {
  const fs::path root(systemRoot);
  // As canonical as the devices' paths that are compared with it.
  const fs::path sysFolder = fs::weakly_canonical(root / "sys");
  std::vector<SerialPort> ports;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "sys/class/tty", error)) {
    const std::string tty = entry.path().filename().string();
    // Consoles and pseudo-terminals have no device behind them.
    std::error_code noDevice;
    const fs::path device = fs::canonical(entry.path() / "device", noDevice);
    if (noDevice || IsEmptyUartSlot(entry.path())) continue;

    SerialPort port;
    port.device = "/dev/" + tty;
    port.name = ByIdLink(root, tty);
    if (port.name.empty()) port.name = port.device;
    port.driver = DriverOf(sysFolder, device);
    AddUsbFacts(sysFolder, device, port);
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return a.name < b.name; });
  return ports;
}

}  // namespace platform

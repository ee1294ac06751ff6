#pragma once
// The serial ports of this machine, and what each says of itself, found
// without opening any of them (one file per system: Linux reads sysfs,
// Windows asks SetupAPI and the registry, macOS asks IOKit).

#include <string>
#include <vector>

namespace platform {

// One serial port. A fact the port does not tell is left empty.
struct SerialPort {
  std::string name;       // what --port= takes: on Linux the /dev/serial/by-id/ link where
                          // there is one, else the device; COM3 on Windows
  std::string device;     // the device itself: /dev/ttyUSB0, /dev/cu.usbserial-A10K1234, \\.\COM3
  std::string vendorId;   // a USB port's vendor id, four lower-case hex digits ("0403")
  std::string productId;  // and its product id ("6001")
  std::string serialNumber;
  std::string manufacturer;
  std::string product;
  std::string driver;  // the system's driver: "ftdi_sio", "serial8250", "usbser"
  bool operator==(const SerialPort&) const = default;
};

// The ports, ordered by name. systemRoot is the folder that stands for "/"
// where the system's own files are read (Linux: /sys/class/tty, the USB
// device above each port, /dev/serial/by-id): "/" on the machine, a fixture
// tree in tests; Windows and macOS ask the system and do not use it. Ports
// that exist only as a driver's placeholder (a built-in UART slot with no
// UART behind it) are left out. Nothing found is an empty list.
std::vector<SerialPort> ListSerialPorts(const std::string& systemRoot);

}  // namespace platform

// The serial ports as Linux's sysfs shows them, read from fixture trees laid
// out as the kernel and udev lay out the real ones: relative links from
// /sys/class/tty into /sys/devices, a driver link beside each device, the
// USB device's attributes some folders above the tty, /dev/serial/by-id.

#include "platform/serial_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using platform::SerialPort;

// A system's file tree in a scratch folder.
class Tree {
 public:
  std::string Root() const { return scratch.Path().string(); }

  void File(const std::string& path, const std::string& text) const {
    fs::create_directories((scratch.Path() / path).parent_path());
    std::ofstream(scratch.Path() / path) << text;
  }
  void Link(const std::string& path, const std::string& target) const {
    fs::create_directories((scratch.Path() / path).parent_path());
    fs::create_directory_symlink(target, scratch.Path() / path);
  }
  // The device's driver link to /sys/bus/<busDriver> ("usb/drivers/cdc_acm").
  void Driver(const std::string& device, const std::string& busDriver) const {
    const fs::path steps(device);
    std::string up = "../";  // from sys/devices/<device> up to sys/
    for (auto step = steps.begin(); step != steps.end(); ++step) up += "../";
    Link("sys/devices/" + device + "/driver", up + "bus/" + busDriver);
  }
  // A tty in /sys/devices/<device>/tty/<tty>, its device run by the driver,
  // and its link in /sys/class/tty.
  void Tty(const std::string& device, const std::string& tty, const std::string& busDriver) const {
    const std::string folder = "sys/devices/" + device + "/tty/" + tty;
    File(folder + "/dev", "188:0\n");
    Link(folder + "/device", "../../../" + fs::path(device).filename().string());
    Driver(device, busDriver);
    Link("sys/class/tty/" + tty, "../../devices/" + device + "/tty/" + tty);
  }
  void Usb(const std::string& device,
           const std::vector<std::pair<std::string, std::string>>& facts) const {
    for (const auto& [name, value] : facts)
      File("sys/devices/" + device + "/" + name, value + "\n");
  }
  void ById(const std::string& link, const std::string& tty) const {
    Link("dev/serial/by-id/" + link, "../../" + tty);
  }

 private:
  ScratchDirectory scratch;
};

constexpr char HUB[] = "pci0000:00/0000:00:14.0/usb1";

// An FTDI adapter: ftdi_sio makes a usb-serial port below the interface.
void AddFtdi(const Tree& tree) {
  const std::string device = std::string(HUB) + "/1-2";
  tree.Usb(device, {{"idVendor", "0403"},
                    {"idProduct", "6001"},
                    {"serial", "A10K1234"},
                    {"manufacturer", "FTDI"},
                    {"product", "FT232R USB UART"}});
  tree.Tty(device + "/1-2:1.0/ttyUSB0", "ttyUSB0", "usb-serial/drivers/ftdi_sio");
  tree.ById("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "ttyUSB0");
}

// A CP210x bridge: the same shape under its own driver.
void AddCp210x(const Tree& tree) {
  const std::string device = std::string(HUB) + "/1-3";
  tree.Usb(device, {{"idVendor", "10c4"},
                    {"idProduct", "ea60"},
                    {"serial", "0001"},
                    {"manufacturer", "Silicon Labs"},
                    {"product", "CP2102 USB to UART Bridge Controller"}});
  tree.Tty(device + "/1-3:1.0/ttyUSB1", "ttyUSB1", "usb-serial/drivers/cp210x");
  tree.ById("usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0", "ttyUSB1");
}

// A CDC-ACM board: the tty hangs straight off the interface, which
// cdc_acm drives; this one tells no serial number.
void AddCdcAcm(const Tree& tree) {
  const std::string device = std::string(HUB) + "/1-4";
  tree.Usb(device, {{"idVendor", "2e8a"}, {"idProduct", "000a"}, {"product", "Pico"}});
  tree.Tty(device + "/1-4:1.0", "ttyACM0", "usb/drivers/cdc_acm");
}

// A UART on the main board, and the empty slots serial8250 keeps beside it.
// Since Linux 6.5 the tty hangs off a port and a controller of the
// serial-base bus below the UART's own device.
void AddBuiltInUart(const Tree& tree) {
  tree.Tty("pnp0/00:00/00:00:0/00:00:0.0", "ttyS0", "serial-base/drivers/port");
  tree.Driver("pnp0/00:00/00:00:0", "serial-base/drivers/ctrl");
  tree.Driver("pnp0/00:00", "pnp/drivers/serial");
  tree.File("sys/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0/type", "4\n");
  tree.Tty("platform/serial8250", "ttyS1", "platform/drivers/serial8250");
  tree.File("sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
}

// Consoles and pseudo-terminals: no device behind them.
void AddVirtualTtys(const Tree& tree) {
  for (const char* tty : {"tty0", "console", "ptmx"}) {
    tree.File(std::string("sys/devices/virtual/tty/") + tty + "/dev", "4:0\n");
    tree.Link(std::string("sys/class/tty/") + tty, std::string("../../devices/virtual/tty/") + tty);
  }
}

const SerialPort FTDI{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0",
                      "/dev/ttyUSB0",
                      "0403",
                      "6001",
                      "A10K1234",
                      "FTDI",
                      "FT232R USB UART",
                      "ftdi_sio"};
const SerialPort CP210X{
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0",
    "/dev/ttyUSB1",
    "10c4",
    "ea60",
    "0001",
    "Silicon Labs",
    "CP2102 USB to UART Bridge Controller",
    "cp210x"};
const SerialPort CDC_ACM{"/dev/ttyACM0", "/dev/ttyACM0", "2e8a", "000a", "", "", "Pico", "cdc_acm"};
const SerialPort BUILT_IN{"/dev/ttyS0", "/dev/ttyS0", "", "", "", "", "", "serial"};

TEST(SerialPorts, EachKindOfPortTellsWhatSysfsHolds) {
  struct Case {
    const char* what;
    void (*add)(const Tree&);
    std::vector<SerialPort> expected;
  };
  const Case cases[] = {
      {"an FTDI adapter", AddFtdi, {FTDI}},
      {"a CP210x bridge", AddCp210x, {CP210X}},
      {"a CDC-ACM board without by-id link or serial number", AddCdcAcm, {CDC_ACM}},
      {"a built-in UART beside an empty slot", AddBuiltInUart, {BUILT_IN}},
      {"consoles and pseudo-terminals only", AddVirtualTtys, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tree tree;
    c.add(tree);
    EXPECT_EQ(platform::ListSerialPorts(tree.Root()), c.expected);
  }
}

TEST(SerialPorts, AllTogetherAreOrderedByName) {
  const Tree tree;
  for (auto add : {AddBuiltInUart, AddCdcAcm, AddVirtualTtys, AddCp210x, AddFtdi}) add(tree);
  EXPECT_EQ(platform::ListSerialPorts(tree.Root()),
            (std::vector<SerialPort>{FTDI, CP210X, CDC_ACM, BUILT_IN}));
}

TEST(SerialPorts, NoSysfsAtAllIsNoPorts) {
  const Tree tree;
  EXPECT_TRUE(platform::ListSerialPorts(tree.Root()).empty());
}

}  // namespace

// The port list as a user reads it and as a script takes it: every fact a
// port tells in its place, the ones it does not tell left out (null in
// JSON), and a control byte from a device that would break the line.

#include "frontend/port_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::SerialPort;

const std::vector<SerialPort> PORTS = {
    {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "/dev/ttyUSB0", "0403",
     "6001", "A10K1234", "FTDI", "FT232R USB UART", "ftdi_sio"},
    {"/dev/ttyACM0", "/dev/ttyACM0", "2e8a", "000a", "", "", "Pico\nW", "cdc_acm"},
    {"/dev/ttyS0", "/dev/ttyS0", "", "", "", "", "", "serial"},
    {"COM9", "\\\\.\\COM9", "", "", "", "", "", ""},
};

TEST(PortList, TextHasOneLinePerPort) {
  EXPECT_EQ(frontend::PortListText(PORTS),
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0  /dev/ttyUSB0  "
            "USB 0403:6001, serial number A10K1234, maker FTDI, product FT232R USB UART, "
            "driver ftdi_sio\n"
            "/dev/ttyACM0  /dev/ttyACM0  USB 2e8a:000a, product Pico?W, driver cdc_acm\n"
            "/dev/ttyS0  /dev/ttyS0  driver serial\n"
            "COM9  \\\\.\\COM9\n");
  EXPECT_EQ(frontend::PortListText({}), "No serial ports found\n");
}

TEST(PortList, JsonIsOneArrayWithNullsForUntoldFacts) {
  const std::vector<SerialPort> two(PORTS.begin() + 1, PORTS.begin() + 3);
  EXPECT_EQ(frontend::PortListJson(two),
            R"([
  {
    "port": "/dev/ttyACM0",
    "device": "/dev/ttyACM0",
    "usb_vendor_id": "2e8a",
    "usb_product_id": "000a",
    "serial_number": null,
    "manufacturer": null,
    "product": "Pico\nW",
    "driver": "cdc_acm"
  },
  {
    "port": "/dev/ttyS0",
    "device": "/dev/ttyS0",
    "usb_vendor_id": null,
    "usb_product_id": null,
    "serial_number": null,
    "manufacturer": null,
    "product": null,
    "driver": "serial"
  }
]
)");
  EXPECT_EQ(frontend::PortListJson({}), "[]\n");
  // A maker's name that is not UTF-8 still gives valid JSON.
  EXPECT_NE(frontend::PortListJson({{{"/dev/ttyUSB3", "/dev/ttyUSB3", "", "", "", "\xff", "", ""}}})
                .find("\"manufacturer\": \"\xEF\xBF\xBD\""),
            std::string::npos);
}

}  // namespace

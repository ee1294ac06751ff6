#pragma once
// --list-ports: the machine's serial ports (platform/serial_ports.h), one
// line each, or as one JSON array for a script.
//
// A line: the name to give --port=, two blanks, the device, two blanks, and
// what the port tells of itself, the facts it does not tell left out:
//
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0  /dev/ttyUSB0  USB 0403:6001,
//   serial number A10K1234, maker FTDI, product FT232R USB UART, driver ftdi_sio /dev/ttyS0
//   /dev/ttyS0  driver serial8250
//
// The JSON array holds one object per port, its keys always in this order,
// each fact a string or null when the port does not tell it:
//
//   port, device, usb_vendor_id, usb_product_id, serial_number,
//   manufacturer, product, driver

#include <span>
#include <string>

#include "platform/serial_ports.h"

namespace frontend {

// The lines, each ending in a line break; one line saying that there are
// none when there are none.
std::string PortListText(std::span<const platform::SerialPort> ports);

// The JSON array, with a line break at its end.
std::string PortListJson(std::span<const platform::SerialPort> ports);

// Prints the list of this machine's ports, as text or as JSON, and ends the
// process with exit code 0. No port is opened and no file written.
[[noreturn]] void ShowPortList(bool asJson);

}  // namespace frontend

// The serial ports as macOS's IOKit knows them: every IOSerialBSDClient,
// named by its callout device (/dev/cu.*, the one to open without waiting
// for carrier), with the USB device's properties found above it in the
// service plane, and the class of the driver that made it.
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/serial/IOSerialKeys.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace platform {

namespace {

std::string TextOf(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  const auto text = static_cast<CFStringRef>(value);
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return {};
  return buffer.data();
}

// A USB id as four lower-case hex digits.
std::string IdOf(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return {};
  int number = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number)) return {};
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(number) & 0xFFFFU);
  return text;
}

// A property of the service itself, or of the first service above it that
// has one; held while the object lives.
struct Property {
  Property(io_object_t service, const char* key, bool searchAbove) {
    const CFStringRef name =
        CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    value = searchAbove ? IORegistryEntrySearchCFProperty(
                              service, kIOServicePlane, name, kCFAllocatorDefault,
                              kIORegistryIterateRecursively | kIORegistryIterateParents)
                        : IORegistryEntryCreateCFProperty(service, name, kCFAllocatorDefault, 0);
    CFRelease(name);
  }
  ~Property() {
    if (value != nullptr) CFRelease(value);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  CFTypeRef value = nullptr;
};

std::string DriverClassOf(io_object_t service) {
  io_registry_entry_t parent = 0;
  if (IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent) != KERN_SUCCESS) return {};
  io_name_t name{};
  const bool known = IOObjectGetClass(parent, name) == KERN_SUCCESS;
  IOObjectRelease(parent);
  return known ? std::string(name) : std::string();
}

SerialPort PortOf(io_object_t service) {
  SerialPort port;
  port.device = TextOf(Property(service, kIOCalloutDeviceKey, false).value);
  port.name = port.device;
  port.vendorId = IdOf(Property(service, "idVendor", true).value);
  port.productId = IdOf(Property(service, "idProduct", true).value);
  port.serialNumber = TextOf(Property(service, "USB Serial Number", true).value);
  port.manufacturer = TextOf(Property(service, "USB Vendor Name", true).value);
  port.product = TextOf(Property(service, "USB Product Name", true).value);
  port.driver = DriverClassOf(service);
  return port;
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const std::string&) {
  std::vector<SerialPort> ports;
  io_iterator_t services = 0;
  // IOServiceGetMatchingServices takes the matching dictionary's reference.
  if (IOServiceGetMatchingServices(MACH_PORT_NULL, IOServiceMatching(kIOSerialBSDServiceValue),
                                   &services) != KERN_SUCCESS)
    return ports;
  while (const io_object_t service = IOIteratorNext(services)) {
    SerialPort port = PortOf(service);
    IOObjectRelease(service);
    if (!port.device.empty()) ports.push_back(std::move(port));
  }
  IOObjectRelease(services);
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return a.name < b.name; });
  return ports;
}

}  // namespace platform

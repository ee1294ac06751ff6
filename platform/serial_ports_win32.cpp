// The serial ports as Windows knows them: the devices of the Ports class
// that SetupAPI lists, each with its COM name, hardware id, maker,
// description and driver service; then any COM port in the registry's
// SERIALCOMM map that SetupAPI did not list (a port of a driver without a
// device node, or a system that answers only there, as wine does).
#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace platform {

namespace {

// The device setup class "Ports (COM & LPT)".
constexpr GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Most characters taken from a property or a registry value.
constexpr DWORD MOST_TEXT_CHARS = 1024;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// A wide text up to its first NUL (the first string of a multi-string too).
std::wstring UpToNul(const std::vector<wchar_t>& buffer) {
  return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<wchar_t> buffer(MOST_TEXT_CHARS + 1, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                         reinterpret_cast<BYTE*>(buffer.data()),
                                         MOST_TEXT_CHARS * sizeof(wchar_t), nullptr))
    return {};
  return Utf8(UpToNul(buffer));
}

// The REG_SZ value of an open key; nullopt when it has none of that type.
std::optional<std::wstring> TextValue(HKEY key, const wchar_t* name) {
  std::vector<wchar_t> buffer(MOST_TEXT_CHARS + 1, L'\0');
  DWORD type = 0;
  DWORD bytes = MOST_TEXT_CHARS * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return UpToNul(buffer);
}

bool IsComName(const std::string& name) { return name.rfind("COM", 0) == 0 && name.size() > 3; }

SerialPort PortNamed(const std::string& comName) {
  SerialPort port;
  port.name = comName;
  port.device = "\\\\.\\" + comName;
  return port;
}

// The four hex digits after key ("VID_") in a hardware id such as
// USB\VID_0403&PID_6001&REV_0600 or FTDIBUS\VID_0403+PID_6001+A10K1234A\0000.
std::string IdAfter(const std::string& hardwareId, const std::string& key) {
  const std::size_t at = hardwareId.find(key);
  if (at == std::string::npos || hardwareId.size() < at + key.size() + 4) return {};
  std::string id = hardwareId.substr(at + key.size(), 4);
  std::transform(id.begin(), id.end(), id.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return id;
}

// A USB device's instance id ends in its serial number
// (USB\VID_0403&PID_6001\A10K1234); one that Windows made up for a device
// without a serial number holds "&".
std::string SerialNumberOf(const std::string& instanceId) {
  if (instanceId.rfind("USB\\", 0) != 0) return {};
  const std::size_t last = instanceId.rfind('\\');
  const std::string serial = instanceId.substr(last + 1);
  return serial.find('&') == std::string::npos ? serial : std::string();
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<wchar_t> buffer(MOST_TEXT_CHARS + 1, L'\0');
  if (!SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(), MOST_TEXT_CHARS, nullptr))
    return {};
  return Utf8(UpToNul(buffer));
}

// The COM name under the device's own registry key; empty for an LPT port
// or a device without one.
std::string ComNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  const std::optional<std::wstring> name = TextValue(key, L"PortName");
  RegCloseKey(key);
  const std::string comName = name ? Utf8(*name) : std::string();
  return IsComName(comName) ? comName : std::string();
}

void AddSetupApiPorts(std::vector<SerialPort>& ports) {
  const HDEVINFO set = SetupDiGetClassDevsW(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string comName = ComNameOf(set, device);
    if (comName.empty()) continue;
    SerialPort port = PortNamed(comName);
    const std::string hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
    port.vendorId = IdAfter(hardwareId, "VID_");
    port.productId = IdAfter(hardwareId, "PID_");
    port.serialNumber = SerialNumberOf(InstanceId(set, device));
    port.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    port.product = DeviceProperty(set, device, SPDRP_DEVICEDESC);
    port.driver = DeviceProperty(set, device, SPDRP_SERVICE);
    ports.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(set);
}

void AddSerialCommPorts(std::vector<SerialPort>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    std::vector<wchar_t> name(MOST_TEXT_CHARS + 1, L'\0');
    std::vector<wchar_t> value(MOST_TEXT_CHARS + 1, L'\0');
    DWORD nameChars = MOST_TEXT_CHARS;
    DWORD valueBytes = MOST_TEXT_CHARS * sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                      reinterpret_cast<BYTE*>(value.data()), &valueBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string comName = Utf8(UpToNul(value));
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const SerialPort& port) { return port.name == comName; });
    if (IsComName(comName) && !listed) ports.push_back(PortNamed(comName));
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const std::string&) {
  std::vector<SerialPort> ports;
  AddSetupApiPorts(ports);
  AddSerialCommPorts(ports);
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return a.name < b.name; });
  return ports;
}

}  // namespace platform

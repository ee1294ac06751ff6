// comm_probe <step>: the port layer with the Win32 comm driver, one step per
// run, on COM1 (COM1=COMn names the device) at 115200 baud. The native tests
// of comm_driver_under_wine_test.cpp run it under wine with a pseudo-terminal
// behind COMn and act as the far end on its master side. What a step finds
// goes to standard output; a failing port operation ends it with its own
// message and exit code.
//
//   bytes    sends the 256 byte values in order, then reads 256 bytes and
//            prints them in hex
//   timeout  one read from a silent line: its result and how long it took
//   purge    sends 0x55 and waits until the far end's answer arrives, changes
//            the rate (which empties both queues), sends 0xAA and prints
//            whether input was waiting before and after the change and the
//            next byte read
//   rts      raises RTS
//   cts      reads CTS
//   hold     sends 'H' once the port is open and keeps it open until the
//            far end answers with a byte (or 8 reads' time-outs pass), then
//            prints "held"
//   open     only opens the port and prints "opened"

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/failed_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "serial/port.h"

namespace {

constexpr int RATE = 115200;

void PrintBytes(const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t byte : bytes) platform::Print(" %02X", byte);
  platform::PrintText("\n");
}

void SendAndReceiveEveryValue() {
  std::vector<std::uint8_t> bytes(256);
  for (int value = 0; value < 256; ++value) bytes[value] = static_cast<std::uint8_t>(value);
  serial::TransmitBlock(bytes);
  std::vector<std::uint8_t> received(256);
  received.resize(serial::ReceiveBlock(received));
  platform::Print("received %zu:", received.size());
  PrintBytes(received);
}

void ReadFromASilentLine() {
  const unsigned long start = platform::MillisecondsSinceStart();
  const int result = serial::ReceiveWait();
  platform::Print("result %d after %lu ms\n", result, platform::MillisecondsSinceStart() - start);
}

void PurgeWhatArrived() {
  serial::Transmit(0x55);
  for (unsigned long start = platform::MillisecondsSinceStart();
       !serial::InputPending() && platform::MillisecondsSinceStart() - start < 2000;) {
    platform::SleepMilliseconds(5);
  }
  platform::SleepMilliseconds(100);  // the rest of the far end's bytes
  const bool before = serial::InputPending();
  serial::SetBaudRate(RATE);
  const bool after = serial::InputPending();
  serial::Transmit(0xAA);
  const int next = serial::ReceiveWait();
  platform::Print("pending before %d, after %d, next %02X\n", before ? 1 : 0, after ? 1 : 0, next);
}

void Hold() {
  serial::Transmit('H');
  for (int wait = 0; wait < 8 && serial::ReceiveWait() == serial::NO_BYTE; ++wait) {
  }
  platform::PrintText("held\n");
}

void SayOpened() { platform::PrintText("opened\n"); }

void RaiseRts() { serial::SetRts(true); }

void ReadCts() { platform::Print("cts %d\n", serial::CtsActive() ? 1 : 0); }

struct Step {
  const char* name;
  void (*run)();
};

constexpr Step STEPS[] = {
    {"bytes", SendAndReceiveEveryValue},
    {"timeout", ReadFromASilentLine},
    {"purge", PurgeWhatArrived},
    {"rts", RaiseRts},
    {"cts", ReadCts},
    {"hold", Hold},
    {"open", SayOpened},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc == 2 ? argv[1] : "";
  for (const Step& step : STEPS) {
    if (name != step.name) continue;
    try {
      serial::OpenPort(1, RATE);
      frontend::RunEndingFailuresOnLine(step.run, nullptr);
      platform::FlushConsole();
      return 0;
    } catch (const platform::ProcessExit& exit) {
      return exit.code;
    }
  }
  platform::PrintText("usage: comm_probe bytes|timeout|purge|rts|cts|hold|open\n");
  return 2;
}

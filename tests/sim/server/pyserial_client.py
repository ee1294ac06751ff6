# pySerial's RFC 2217 client (Debian's python3-serial) against boardsim, run
# by boardsim_pyserial_test.cpp with /usr/bin/python3. Prints one line per
# step; the test compares them.
#
# Usage: pyserial_client.py URL talk|talk-rtscts|open
#   talk         the wake-up pulse, the sync pair, every byte value echoed,
#                a new rate and a purge, without flow control
#   talk-rtscts  the same with hardware flow control switched on after the
#                pulse, RTS left off as the pulse left it
#   open         opens and closes the port
import sys
import time

import serial

url, mode = sys.argv[1], sys.argv[2]

if mode == "open":
    try:
        serial.serial_for_url(url, baudrate=115200, timeout=1).close()
        print("opened")
    except serial.SerialException as error:
        print("failed: %s" % error)
    sys.exit(0)

port = serial.serial_for_url(url, baudrate=115200, timeout=2)
print("opened")
# Opening raised RTS; dropping it completes the wake pulse.
port.rts = False
if mode == "talk-rtscts":
    port.rtscts = True
deadline = time.monotonic() + 3
while not port.cts and time.monotonic() < deadline:
    time.sleep(0.01)
print("cts %s" % port.cts)
port.write(b"\x7f\x7f")
print("sync %s" % port.read(2).hex())
data = bytes([0]) + bytes(range(1, 256))
port.write(data)
echo = port.read(len(data))
print("echo %s" % ("complete" if echo == data else echo.hex()))
port.baudrate = 38400
port.reset_input_buffer()
print("purged")
port.close()

#pragma once
// The flash loader's commands to the board's resident loader: the program
// header opens an entry in the board's flash file system under the program's
// name and date, the data and start-address blocks fill it, the completion
// command closes it and the start command runs the stored program.
//
// Every byte sent is echoed by the board and compared before the next one
// goes out; after a command's body the board answers the checksum of its
// bytes, then a result byte. Each read waits at most 2000 ms. Nothing returns
// a failure: the routine that meets one prints its message and throws
// RunFailed, and the loading run first sends the start command (the flash
// loader's failure step), so that the board's loader is left running a
// program; failures inside the start command end the run without more.

#include <cstdint>
#include <string_view>
#include <vector>

#include "lanes/lane_set.h"
#include "protocol/command_frame.h"
#include "protocol/record_download.h"
#include "protocol/wait_rules.h"
#include "run/run_events.h"

namespace flash {

// Command bytes.
constexpr std::uint8_t CMD_START_DOWNLOAD = 0x00;  // body: the program header
constexpr std::uint8_t CMD_LOAD_START_ADDRESS = 0x01;
constexpr std::uint8_t CMD_LOAD_DATA = 0x02;
constexpr std::uint8_t CMD_FINISH_DOWNLOAD = 0x03;
constexpr std::uint8_t CMD_START_PROGRAM = 0x04;

// Sent in pairs while connecting; the board may send more of them before the
// echo of the header's command byte, and those are skipped.
constexpr std::uint8_t SYNC_BYTE = 0x7F;

using protocol::RECORD_KIND_DATA;

// Result byte after the checksum of the header, data, start-address and start
// commands: 1 accepts, 0 refuses.
constexpr std::uint8_t RESULT_OK = 1;
constexpr std::uint8_t RESULT_NAME_EXISTS = 0;           // header
constexpr std::uint8_t RESULT_FLASH_FULL = 0;            // data block
constexpr std::uint8_t RESULT_START_ADDRESS_FAILED = 0;  // start-address block
constexpr std::uint8_t RESULT_NOT_STARTED = 0;           // start command

// After the completion command's checksum: busy bytes, then one code.
constexpr std::uint8_t FINISH_BUSY = 0xFF;
constexpr std::uint8_t FINISH_DONE = 4;
constexpr std::uint8_t FINISH_BAD_START_DOWNLOAD = 0;  // the header's exchange was incomplete
constexpr std::uint8_t FINISH_BAD_START_ADDRESS = 1;   // the start address's exchange was
constexpr std::uint8_t FINISH_BAD_LOAD_DATA = 2;       // a data block's exchange was
constexpr std::uint8_t FINISH_TOO_MANY_PROGRAMS = 3;   // more than 63 programs in flash

// The last byte of the protocol, sent after the start command's result 1
// without waiting for an echo.
constexpr std::uint8_t CLOSING_BYTE = 0x0C;

// The header's last field; the loading run always passes it.
constexpr int HEADER_FINAL_BYTE = 1;

// CMD_START_DOWNLOAD, the name's characters, 0x00, then day, month, year (two
// digits), hour, minute, second and the final byte, each as its low 8 bits.
std::vector<std::uint8_t> BuildProgramHeader(std::string_view programName, int day, int month,
                                             int year, int hour, int minute, int second,
                                             int finalByte);

// Sends the header byte by byte and returns once the board has accepted it
// (result RESULT_OK). Refusals, echo and checksum errors fail the run.
void SendProgramHeader(std::string_view programName, int day, int month, int year, int hour,
                       int minute, int second, int finalByte);

// Sends every record of the lane files: a data record as a CMD_LOAD_DATA
// block, the termination record as a CMD_LOAD_START_ADDRESS block, each
// accepted by the board (result RESULT_OK); then prints the bytes loaded.
// Lane files without a termination record end the download after their last
// data record.
protocol::Download DownloadRecords(lanes::LaneSet& lanes, run::RunEvents& events = run::NoEvents());

// Closes the program entry: sends CMD_FINISH_DOWNLOAD and reads past the busy
// bytes to the completion code. Returns on FINISH_DONE; every other code
// fails the run. The board may stay busy for as long as it needs: a key, or
// the limit of protocol/board_wait.h, ends that wait as Ctrl-C does, with
// nothing more sent.
void FinishDownload(const protocol::WaitRules& rules = {},
                    run::RunEvents& events = run::NoEvents());

// Has the board start the stored program: sends CMD_START_PROGRAM and, after
// its result RESULT_OK, CLOSING_BYTE. Also the flash loader's failure step.
// Its own failures print their message and end the run with nothing more
// sent (RunFailed, AfterFailure::CloseLine).
void StartTargetProgram();

}  // namespace flash

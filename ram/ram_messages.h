#pragma once
// Every console text of the RAM loader's download, in one place. They are
// the program's contract with its users and their scripts: each is kept
// letter for letter as the loader has always printed it (the advice names
// the program "VOSKRAM", the checksum error has no line break at its end),
// on purpose.

namespace ram {

inline constexpr char CHECKSUM_ERROR_MESSAGE[] = "\nTARGET COMMUNICATION CHECKSUM ERROR";
inline constexpr char NOT_STARTED_MESSAGE[] =
    "\nERROR: No Start Address Record In .X0...X3 File, Program Loaded But Not Started\n\n";
inline constexpr char NOTHING_LOADED_MESSAGE[] =
    "\nERROR: No Start Address Record In .X0...X3 File, No Program Loaded\n\n";

// Fast mode's echo error: the byte sent, then what came back in its place
// ("0x.." or "NONE"), then the advice to use save mode.
inline constexpr char FAST_ECHO_ERROR_FORMAT[] =
    "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x%02x RECEIVED DATA:%s\n\n";
inline constexpr char NO_ECHO_BYTE[] = "NONE";
inline constexpr char SAVE_MODE_ADVICE[] =
    "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\"\n\n";

}  // namespace ram

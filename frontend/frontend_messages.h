#pragma once
// Every console text of the front end (banner, usage, settings notices, name
// prompt, date stamp, lane files, the loading run's report), in one place.
// They are the programs' contract with their users and their scripts: each is
// kept letter for letter as the loaders have always printed it, its spacing
// ("Using Port  : ") and wording included, on purpose.

namespace frontend {

// The banner after the profile's title.
inline constexpr char VERSION[] = "V 3.0";
inline constexpr char MAKERS_NOTICE[] = " - Portable Edition, No Warranty\n\n";
inline constexpr char BANNER_FORMAT[] = "%s%s%s";  // title, version, notice
inline constexpr char USING_PORT_FORMAT[] = "Using Port  : COM%d\n";

// The usage text, around the profile's usage line.
inline constexpr char USAGE_FORMAT_LINE[] = "Extended Tektronix Hex Object Format\n\n";
inline constexpr char USAGE_SOURCE[] =
    "Source  - Filename Without Extension\n"
    "         (Default Extension Is .X0...X3)\n";
inline constexpr char USAGE_PORT[] = "-C<n>   - Desired COM Port (1..4, Default = 1)\n\n";
inline constexpr char USAGE_MODE[] =
    "-M<n>   - Download Mode (s = Save, f = Fast; Default = s)\n\n"
    "Parameters -C<n> And -M<n> Are Saved On Disk\n\n";
inline constexpr char USAGE_RATES_FORMAT[] = "Autodetect Baudrate Is %d Or %d Baud\n\n";
inline constexpr char CURRENT_SETTINGS_WITH_MODE_FORMAT[] =
    "Current Settings: PORT = COM%d, BAUD = %d, MODE = %c\n\n";
inline constexpr char CURRENT_SETTINGS_FORMAT[] = "Current Settings: PORT = COM%d, BAUD = %d\n\n";

// Settings that could not be saved: the file last tried, or no place at all.
inline constexpr char SETTINGS_NOT_WRITTEN_HEAD[] = "\nSettings Not Saved: Can't Write File ";
inline constexpr char SETTINGS_NOT_WRITTEN_END[] = "\n";
inline constexpr char SETTINGS_NO_PLACE[] =
    "\nSettings Not Saved: The Program's Own Folder Was Not Found\n";

// The long options: the refusal's end, --help's section after the usage
// text, the port line of a run with --port.
inline constexpr char KNOWN_LONG_OPTIONS[] =
    " (known long options: --help, --version, --port=DEVICE, --settings=FILE, --settings=none,"
    " --timeout=SECONDS, --no-key, --result=FILE, --list-ports, --json)\n";
inline constexpr char USAGE_LONG_OPTIONS[] =
    "Long Options (Not Saved On Disk):\n"
    "--help            - This Text\n"
    "--version         - Program, Version And Build On One Line\n"
    "--port=DEVICE     - The Port Of This Run In Place Of -C<n> And COMn:\n"
    "                    A Device Path, COM7 Or rfc2217://host:port\n"
    "--settings=FILE   - Read And Write This Settings File\n"
    "--settings=none   - Read And Write No Settings File\n"
    "--timeout=SECONDS - End Each Wait For The Board (CTS, Sync Echo, Busy)\n"
    "                    After SECONDS With Exit Code 2\n"
    "--no-key          - Do Not Watch Standard Input For Keys\n"
    "--result=FILE     - Write How The Run Ended To FILE As JSON\n"
    "--list-ports      - List The Serial Ports Of This Machine And End\n"
    "--json            - With --list-ports: The List As JSON\n\n";
// The result file could not be written: the file, why.
inline constexpr char RESULT_NOT_WRITTEN_FORMAT[] = "\nNo Result File: cannot write %s: %s\n";
inline constexpr char USING_DEVICE_FORMAT[] = "Using Port  : %s\n";

// The program name.
inline constexpr char NAME_PROMPT[] = "File To Load : ";
inline constexpr char NAME_PROMPT_END[] = "\n";
inline constexpr char NAME_TOO_LONG_FORMAT[] =
    "\nFilename Too Long: At Most %d Characters Allowed\n";
inline constexpr char NAME_HAS_EXTENSION[] = "\nFilename Extension Is Not Allowed";

// The lane files and the .X0 file's date.
inline constexpr char CANT_OPEN_FILE_FORMAT[] = "\nCan't Open File %s\n";
inline constexpr char LOADING_FILE_FORMAT[] = "Loading File: %s\n";
inline constexpr char INVALID_HANDLE_FORMAT[] = "\nInvalid Handle At File %s\n";
inline constexpr char DATE_ERROR[] = "\nError At File Date In .X0 File\n";
inline constexpr char DAY_ERROR[] = "\nError At Day In .X0 File\n";
inline constexpr char HOUR_ERROR[] = "\nError At Hour In .X0 File\n";
inline constexpr char MINUTE_ERROR[] = "\nError At Minute In .X0 File\n";
inline constexpr char SECOND_ERROR[] = "\nError At Second In .X0 File\n";
inline constexpr char YEAR_ERROR[] = "\nError At Year In .X0 File\n";

// The loading run's report.
inline constexpr char CONNECTION_TIME_FORMAT[] =
    "\nTarget Connected In %3.0f Milliseconds, %d Attempt(s) Required\n";
inline constexpr char CONNECTED[] = "\nConnected To Target\n";
inline constexpr char STARTED_AT_FORMAT[] = "\n%s Started At Address %08lX(HEX)\n";
inline constexpr char DOWNLOAD_TIME_FORMAT[] = "\nDownload Time = %3.1f Seconds\n";

}  // namespace frontend

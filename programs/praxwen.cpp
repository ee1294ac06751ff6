// praxwen: stores a program in the flash file system of the board's resident
// loader under its name and date, and starts it.

#include "frontend/loader_profile.h"
#include "platform/console.h"
#include "platform/process_exit.h"

namespace {

void ShowUsageText(const LoaderSettings& settings) {
  Print("Extended Tektronix Hex Object Format\n\n");
  Print("Usage: PRAXWEN <Source> [-C<n>]\n\n");
  Print("Source  - Filename Without Extension\n");
  Print("         (Default Extension Is .X0...X3)\n");
  Print("-C<n>   - Desired COM Port (1..4, Default = 1)\n\n");
  Print("Autodetect Baudrate Is %d Or %d Baud\n\n", 38400, 115200);
  Print("Current Settings: PORT = COM%d, BAUD = %d\n\n", settings.portNumber, settings.baudRate);
}

void RunProtocolStages(LoadingRun&, LoaderSettings&) {}

const LoaderProfile kFlashLoader{
    .bannerTitle = "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ",
    .showUsageText = ShowUsageText,
    .hasDownloadMode = false,
    .takesDateStamp = true,
    .syncByte = 0x7F,
    .runProtocolStages = RunProtocolStages,
};

}  // namespace

int main(int argc, char** argv) {
  try {
    RunLoader(kFlashLoader, argc, argv);
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
}

// voskram: writes a program into the board's memory and starts it, in save
// mode (every byte echoed before the next) or fast mode (whole blocks).

#include "frontend/loader_profile.h"
#include "platform/console.h"
#include "platform/process_exit.h"

namespace {

void ShowUsageText(const LoaderSettings& settings) {
  Print("Extended Tektronix Hex Object Format\n\n");
  Print("Usage: VOSKRAm <Source> [-C<n>] [-M<n>]\n\n");
  Print("Source  - Filename Without Extension\n");
  Print("         (Default Extension Is .X0...X3)\n");
  Print("-C<n>   - Desired COM Port (1..4, Default = 1)\n\n");
  Print("-M<n>   - Download Mode (s = Save, f = Fast; Default = s)\n\n");
  Print("Parameters -C<n> And -M<n> Are Saved On Disk\n\n");
  Print("Autodetect Baudrate Is %d Or %d Baud\n\n", 38400, 115200);
  Print("Current Settings: PORT = COM%d, BAUD = %d, MODE = %c\n\n", settings.portNumber,
        settings.baudRate, settings.downloadMode);
}

void RunProtocolStages(LoadingRun&, LoaderSettings&) {}

const LoaderProfile kRamLoader{
    .bannerTitle = "\nHalvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ",
    .showUsageText = ShowUsageText,
    .hasDownloadMode = true,
    .takesDateStamp = false,
    .syncByte = 0x0F,
    .runProtocolStages = RunProtocolStages,
};

}  // namespace

int main(int argc, char** argv) {
  try {
    RunLoader(kRamLoader, argc, argv);
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
}

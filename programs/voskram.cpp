// voskram: writes a program into the board's memory and starts it, in save
// mode (every byte echoed before the next) or fast mode (whole blocks).

#include "frontend/loader_profile.h"
#include "platform/process_exit.h"
#include "ram/ram_download.h"

namespace {

// The start block at the end of the download starts the program.
void RunProtocolStages(LoadingRun& run, LoaderSettings& settings) {
  ram::DownloadRecords(run.lanes, ram::DownloadModeFromSetting(settings.downloadMode));
}

const LoaderProfile kRamLoader{
    .bannerTitle = "\nHalvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ",
    .usageLine = "Usage: VOSKRAm <Source> [-C<n>] [-M<n>]\n\n",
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

// voskram: writes a program into the board's memory and starts it, in save
// mode (every byte echoed before the next) or fast mode (whole blocks).

#include "frontend/loader_profile.h"
#include "platform/process_exit.h"
#include "ram/ram_download.h"

namespace {

// The start block at the end of the download starts the program.
protocol::Download RunProtocolStages(frontend::LoadingRun& run) {
  return ram::DownloadRecords(run.lanes, ram::DownloadModeFromSetting(run.settings.downloadMode),
                              *run.events);
}

const frontend::LoaderProfile RAM_LOADER{
    .name = "voskram",
    .bannerTitle = "\nHalvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ",
    .usageLine = "Usage: VOSKRAm <Source> [-C<n>] [-M<n>]\n\n",
    .hasDownloadMode = true,
    .takesDateStamp = false,
    .syncByte = 0x0F,
    .runProtocolStages = RunProtocolStages,
    .failureStep = nullptr,
};

}  // namespace

int main(int argc, char** argv) {
  try {
    RunLoader(RAM_LOADER, argc, argv);
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  }
}

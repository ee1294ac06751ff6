// praxwen: stores a program in the flash file system of the board's resident
// loader under its name and date, and starts it.

#include "frontend/loader_profile.h"
#include "platform/process_exit.h"

namespace {

void RunProtocolStages(LoadingRun&, LoaderSettings&) {}

const LoaderProfile kFlashLoader{
    .bannerTitle = "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ",
    .usageLine = "Usage: PRAXWEN <Source> [-C<n>]\n\n",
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

// praxwen: stores a program in the flash file system of the board's resident
// loader under its name and date, and starts it.

#include "flash/flash_protocol.h"
#include "frontend/loader_profile.h"
#include "platform/process_exit.h"

namespace {

// Opens the program entry under the name and the .X0 file's date, fills it,
// closes it and has the board start the program.
void RunProtocolStages(LoadingRun& run, LoaderSettings&) {
  const DateStamp& date = run.dateStamp;
  flash::SendProgramHeader(run.programName, date.day, date.month, date.year, date.hour, date.minute,
                           date.second, flash::HEADER_FINAL_BYTE);
  flash::DownloadRecords(run.lanes);
  flash::FinishDownload();
  flash::StartTargetProgram();
}

const LoaderProfile kFlashLoader{
    .bannerTitle = "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ",
    .usageLine = "Usage: PRAXWEN <Source> [-C<n>]\n\n",
    .hasDownloadMode = false,
    .takesDateStamp = true,
    .syncByte = flash::SYNC_BYTE,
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

// praxwen: stores a program in the flash file system of the board's resident
// loader under its name and date, and starts it.

#include "flash/flash_protocol.h"
#include "frontend/loader_profile.h"
#include "platform/process_exit.h"

namespace {

// Opens the program entry under the name and the .X0 file's date, fills it,
// closes it and has the board start the program.
protocol::Download RunProtocolStages(frontend::LoadingRun& run) {
  const frontend::DateStamp& date = run.dateStamp;
  flash::SendProgramHeader(run.programName, date.day, date.month, date.year, date.hour, date.minute,
                           date.second, flash::HEADER_FINAL_BYTE);
  const protocol::Download download = flash::DownloadRecords(run.lanes, *run.events);
  flash::FinishDownload(run.waits, *run.events);
  flash::StartTargetProgram();
  return download;
}

const frontend::LoaderProfile FLASH_LOADER{
    .name = "praxwen",
    .bannerTitle = "\nHalvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ",
    .usageLine = "Usage: PRAXWEN <Source> [-C<n>]\n\n",
    .hasDownloadMode = false,
    .takesDateStamp = true,
    .syncByte = flash::SYNC_BYTE,
    .runProtocolStages = RunProtocolStages,
    // The board's loader is left running a program whatever went wrong.
    .failureStep = flash::StartTargetProgram,
};

}  // namespace

int main(int argc, char** argv) {
  try {
    RunLoader(FLASH_LOADER, argc, argv);
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  }
}

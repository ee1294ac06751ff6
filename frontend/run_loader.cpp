#include "frontend/loader_profile.h"
#include "frontend/loading_run.h"
#include "platform/console.h"
#include "platform/process_exit.h"

// First half of the run: banner, settings, options, name, lane files.
// (Being built: for now only the banner and the usage text.)
void RunLoader(const LoaderProfile& profile, int, char**) {
  Print("%sV 3.0 - C6x loader\n\n", profile.bannerTitle);
  profile.showUsageText(loaderSettings);
  EndProcess(0);
}

#pragma once
// The second half of a run: port, connection, second settings write, drain,
// the profile's protocol stages, start-address line, download time, exit.

#include "frontend/loader_profile.h"
#include "frontend/run_record.h"

namespace frontend {

// The times of the connection and the download go into record; everything
// else the layers find out reaches run.events.
[[noreturn]] void CarryOutLoadingRun(const LoaderProfile& profile, LoadingRun& run,
                                     RunRecord& record);

}  // namespace frontend

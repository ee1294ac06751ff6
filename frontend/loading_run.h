#pragma once
// The second half of a run: port, connection, second settings write, drain,
// the profile's protocol stages, start-address line, download time, exit.

#include "frontend/loader_profile.h"

namespace frontend {

[[noreturn]] void CarryOutLoadingRun(const LoaderProfile& profile, LoadingRun& run,
                                     LoaderSettings& settings);

}  // namespace frontend

#pragma once
// The files that belong to a run, which nothing the run writes besides them
// (its wire transcript) may land on: compared as files, so that another
// name or a link for one of them is caught too.

#include <array>
#include <string>
#include <vector>

#include "frontend/settings_path.h"
#include "lanes/lane_set.h"
#include "platform/file_system.h"

namespace frontend {

// The four lane files as opened, the settings file where it is read and
// where it is written (those that exist), and the program's own executable.
std::vector<platform::KeptFile> RunOwnFiles(const std::array<std::string, 4>& laneFileNames,
                                            const lanes::LaneSet& lanes,
                                            const SettingsFile& settings);

}  // namespace frontend

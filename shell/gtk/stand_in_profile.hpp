// A stand-in for a data folder the web engine cannot write in: a private copy of what the pages
// stored, so that they read it as before while the folder itself stays untouched.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// Makes the folder `<prefix><this process's id>` for the first prefix that takes it and copies
// the engine's local storage from `data_folder` into it (nothing when there is none). Stand-ins
// of earlier runs that have ended are removed first. The folder's path, or nothing when no
// prefix took it.
std::optional<std::string> make_stand_in(const std::string& data_folder,
                                         const std::vector<std::string>& prefixes);

// Removes a stand-in once the run is over: what was written there is not kept.
void remove_stand_in(const std::string& folder);

// Removes the stand-ins of runs that have ended: the engine's helper processes outlive the
// application for a moment and may still have written into the one it removed.
void remove_ended_stand_ins(const std::vector<std::string>& prefixes);

}  // namespace shell

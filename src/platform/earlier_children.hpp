// The restart after an update replaces the process image and keeps the process, so the children of
// the image before (WebKit's network and web processes) stay its children. They end once the new
// image starts, since their connections to the old one close, but nothing in the new image knows
// them: without a wait for them they would stay behind as zombies until the program ends.
#pragma once

#include <sys/types.h>

#include <vector>

namespace penmar::platform {

// The processes whose parent is this process.
std::vector<pid_t> child_processes();

// Reaps every child this process has now once it ends, from GLib's main loop. Called at start,
// before the program starts any child of its own, so each of them belongs to an earlier image.
void reap_children_of_earlier_image();

}  // namespace penmar::platform

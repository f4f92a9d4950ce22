// Children the program does not wait for (a helper it ended, the short-lived
// shell that starts the desktop's opener) are reaped from the event loop
// once they have ended, so none is left a zombie and no thread of ours
// waits on any.
#pragma once

#include <sys/types.h>

namespace vsu {

void reapWhenEnded(pid_t pid);

} // namespace vsu

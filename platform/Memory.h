// How the program's heap gives memory back. A download's body may reach the
// body cap (16 MiB) and a picture's pixels several megabytes; glibc would
// otherwise raise its threshold for mapping a block of its own after the
// first such block is freed, and the next ones would then stay in the heap,
// resident, long after they were freed.
#pragma once

namespace vsu {

// Every block of a mebibyte or more gets a mapping of its own, returned to
// the system the moment it is freed. Call once, at start.
void returnLargeBlocksAtOnce();

} // namespace vsu

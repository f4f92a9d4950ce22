// Hands the memory the program has freed back to the system. The C library
// keeps freed blocks for reuse, and after one large block it raises the size
// it hands out directly from the system, so a single 16 MiB response would
// otherwise stay in the resident size for the rest of the session.
#pragma once

namespace vsu {

void returnFreeMemory();

} // namespace vsu

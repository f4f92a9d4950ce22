// What the test process holds in memory, for tests that require it to come
// back after hostile or long runs.
#pragma once

#include <QtGlobal>

namespace vsu::test {

// The resident size from /proc/self/statm.
qint64 residentBytes();
// What the program itself holds: under AddressSanitizer the live heap (the
// resident size there mostly measures the sanitizer's own bookkeeping, which
// never shrinks), elsewhere the resident size after the C library has been
// asked to hand its free memory back.
qint64 memoryInUse();
bool measuresLiveHeap();

} // namespace vsu::test

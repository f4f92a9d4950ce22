/*
 * Measures the process's memory by one of two means, chosen when the program is compiled.
 */
#include "support/Memory.h"

#include <QFile>
#include <QList>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define VSU_ASAN 1
#endif

namespace vsu::test {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field counts resident pages: 3000 pages of 4096 bytes make 12288000. An
    // unreadable file gives -1 instead.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

qint64 memoryInUse()
{
#ifdef VSU_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    malloc_trim(0);
    return residentBytes();
#endif
}

// Tells a test which of the two measures memoryInUse returns.
bool measuresLiveHeap()
{
#ifdef VSU_ASAN
    return true;
#else
    return false;
#endif
}

} // namespace vsu::test

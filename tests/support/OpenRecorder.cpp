/*
 * Defines the C library's open functions anew: each notes its path, then calls the real function
 * with the same arguments. The flag and the list belong to the whole process, not to a recorder
 * object, so recorders must not overlap: a second would clear the first one's paths, and the end
 * of either stops the recording.
 */
#include "support/OpenRecorder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_recording{false};
std::mutex g_mutex;
std::vector<std::string> g_paths;

void note(const char *path)
{
    // The flag is tested before the lock, so opens cost little when nothing records. The path is
    // copied, since the caller's buffer may not outlive the call.
    if (!g_recording.load(std::memory_order_acquire) || !path)
        return;
    std::lock_guard lock(g_mutex);
    g_paths.emplace_back(path);
}

template <typename F>
F next(const char *name)
{
    // RTLD_NEXT looks past this definition to the next one of that name; calling the name directly
    // would come back to the wrapper without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeFrom(int flags, va_list args)
{
    // O_TMPFILE includes O_DIRECTORY: a plain directory open has no mode.
    const bool takesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    // The mode may be read only when the flags promise one, as va_arg on an absent argument is
    // undefined. Otherwise 0 is passed on, which open ignores.
    return takesMode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

// The wrappers: the program's libraries bind to these before the C library.
extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeFrom(flags, args);
    va_end(args);
    // Noted before the real call, so a failed open is kept too.
    note(path);
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeFrom(flags, args);
    va_end(args);
    note(path);
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeFrom(flags, args);
    va_end(args);
    // The path is kept as given: a relative one is not joined to the folder that dir stands for.
    note(path);
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeFrom(flags, args);
    va_end(args);
    note(path);
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}

FILE *fopen(const char *path, const char *how)
{
    note(path);
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, how);
}

FILE *fopen64(const char *path, const char *how)
{
    note(path);
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, how);
}

} // extern "C"

namespace vsu::test {

OpenRecorder::OpenRecorder()
{
    std::lock_guard lock(g_mutex);
    g_paths.clear();
    g_recording.store(true, std::memory_order_release);
}

OpenRecorder::~OpenRecorder()
{
    g_recording.store(false, std::memory_order_release);
}

QStringList OpenRecorder::paths() const
{
    // Other threads may be adding paths meanwhile, so the list is copied under the lock.
    std::lock_guard lock(g_mutex);
    QStringList list;
    for (const std::string &path : g_paths)
        list.append(QString::fromStdString(path));
    return list;
}

} // namespace vsu::test

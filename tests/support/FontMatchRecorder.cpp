#include "support/FontMatchRecorder.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<bool> g_recording{false};
std::atomic<int> g_matches{0};
std::atomic<int> g_sorts{0};

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The wrappers: Qt binds to these before fontconfig's own. The types are
// fontconfig's, given here as pointers and ints so that its header is not
// needed (the calls are passed on unchanged).
extern "C" {

void *FcFontMatch(void *config, void *pattern, int *result)
{
    if (g_recording.load(std::memory_order_acquire))
        ++g_matches;
    static const auto real = next<void *(*)(void *, void *, int *)>("FcFontMatch");
    return real(config, pattern, result);
}

void *FcFontSort(void *config, void *pattern, int trim, void **charset, int *result)
{
    if (g_recording.load(std::memory_order_acquire))
        ++g_sorts;
    static const auto real = next<void *(*)(void *, void *, int, void **, int *)>("FcFontSort");
    return real(config, pattern, trim, charset, result);
}

} // extern "C"

namespace vsu::test {

FontMatchRecorder::FontMatchRecorder()
{
    g_matches = 0;
    g_sorts = 0;
    g_recording.store(true, std::memory_order_release);
}

FontMatchRecorder::~FontMatchRecorder()
{
    g_recording.store(false, std::memory_order_release);
}

int FontMatchRecorder::matches() const
{
    return g_matches.load();
}

int FontMatchRecorder::sorts() const
{
    return g_sorts.load();
}

} // namespace vsu::test

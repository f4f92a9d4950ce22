/*
 * Binds to libcurl at run time by filling a table of function pointers, so the program needs no
 * link to it. Both the worker started ahead and a direct caller go through the same accessor,
 * whose one-time initialisation runs the loading. Callers get either the complete table or
 * nullptr, and must check before using it.
 */
#include "net/Curl.h"

#include <QtConcurrent/QtConcurrentRun>

#include <dlfcn.h>

namespace vsu {

namespace {

// F is deduced from the pointer passed in, so dlsym's untyped address takes the type declared in
// libcurl's header.
template <typename F>
bool resolve(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Curl *load()
{
    // Static because the returned pointer must outlive this call.
    static Curl api;
    void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_version_info) versionInfo = nullptr;
    // The chain stops at the first missing symbol, leaving later pointers null.
    const bool complete = resolve(library, "curl_global_init", globalInit)
        && resolve(library, "curl_version_info", versionInfo)
        && resolve(library, "curl_easy_init", api.easy_init)
        && resolve(library, "curl_easy_setopt", api.easy_setopt)
        && resolve(library, "curl_easy_getinfo", api.easy_getinfo)
        && resolve(library, "curl_easy_cleanup", api.easy_cleanup)
        && resolve(library, "curl_multi_init", api.multi_init)
        && resolve(library, "curl_multi_setopt", api.multi_setopt)
        && resolve(library, "curl_multi_add_handle", api.multi_add_handle)
        && resolve(library, "curl_multi_remove_handle", api.multi_remove_handle)
        && resolve(library, "curl_multi_socket_action", api.multi_socket_action)
        && resolve(library, "curl_multi_info_read", api.multi_info_read)
        && resolve(library, "curl_multi_cleanup", api.multi_cleanup)
        && resolve(library, "curl_slist_append", api.slist_append)
        && resolve(library, "curl_slist_free_all", api.slist_free_all);
    // The library stays loaded for the program's life.
    if (!complete)
        return nullptr;
    const curl_version_info_data *version = versionInfo(CURLVERSION_NOW);
    // Global initialisation comes last, so a library that is too old is never initialised.
    if (!version || !isUsableCurlVersion(version->version_num) || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &api;
}

} // namespace

// For example, 7.86.0 is 0x075600 and fails, while 7.88.1 is 0x075801 and passes.
bool isUsableCurlVersion(unsigned versionNumber)
{
    // 7.87 brought the options every download sets: the protocol lists as
    // text and the quick exit from a pending name lookup.
    return versionNumber >= 0x075700;
}

void loadCurlAhead()
{
    (void)QtConcurrent::run([] { (void)curl(); });
}

const Curl *curl()
{
    // Concurrent first callers wait for one load; a nullptr result is kept too, so failure is not
    // retried.
    static const Curl *const loaded = load();
    return loaded;
}

} // namespace vsu

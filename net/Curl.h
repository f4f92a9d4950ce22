// libcurl, loaded at run time on a worker once the main window is up (or by
// the first download, if that comes first). The library brings some thirty
// others with it (two TLS libraries, Kerberos, LDAP, SSH, RTMP...) whose
// loading costs milliseconds: neither the start-up nor the window's thread
// pays for it.
#pragma once

#include <curl/curl.h>

namespace vsu {

struct Curl {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The library, loaded and initialised on the first call; nullptr when it
// cannot be loaded, lacks a function or is older than 7.87 (every download
// then fails, saying so).
const Curl *curl();

// Loads and initialises the library on a worker, so that the first
// download does not do it on the window's thread (it waits for the worker
// only if that has not finished yet).
void loadCurlAhead();

// libcurl's version number (0xXXYYZZ) is one the program can use.
bool isUsableCurlVersion(unsigned versionNumber);

} // namespace vsu

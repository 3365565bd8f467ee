// libcurl is loaded when the FTP file system first uses it, not with the module: most comparisons reach
// only local files, and libcurl with the libraries it needs takes longer to load than a small folder
// comparison takes to run. The module defines the functions of libcurl it calls; each finds its
// counterpart in the library, which the first call loads. When the library cannot be loaded the calls
// fail as libcurl's calls fail (no handle, CURLE_FAILED_INIT).

#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

struct CurlFunctions {
    bool loaded = false;
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_easy_pause) easyPause = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
};

template <class Function> bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library, loaded once; never unloaded (it keeps global state of its own).
const CurlFunctions& Curl() {
    static CurlFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return;
        }
        CurlFunctions found;
        found.loaded = Find(library, "curl_global_init", found.globalInit) &&
                       Find(library, "curl_easy_init", found.easyInit) &&
                       Find(library, "curl_easy_cleanup", found.easyCleanup) &&
                       Find(library, "curl_easy_reset", found.easyReset) &&
                       Find(library, "curl_easy_setopt", found.easySetopt) &&
                       Find(library, "curl_easy_getinfo", found.easyGetinfo) &&
                       Find(library, "curl_easy_strerror", found.easyStrerror) &&
                       Find(library, "curl_easy_pause", found.easyPause) &&
                       Find(library, "curl_slist_append", found.slistAppend) &&
                       Find(library, "curl_slist_free_all", found.slistFreeAll) &&
                       Find(library, "curl_multi_init", found.multiInit) &&
                       Find(library, "curl_multi_cleanup", found.multiCleanup) &&
                       Find(library, "curl_multi_add_handle", found.multiAddHandle) &&
                       Find(library, "curl_multi_remove_handle", found.multiRemoveHandle) &&
                       Find(library, "curl_multi_perform", found.multiPerform) &&
                       Find(library, "curl_multi_poll", found.multiPoll) &&
                       Find(library, "curl_multi_info_read", found.multiInfoRead);
        if (found.loaded) {
            functions = found;
        }
    });
    return functions;
}

} // namespace

// The functions' signatures are libcurl's: the last named parameter of the two variadic ones is an
// enumeration, whose values need more than 16 bits, so it is passed as an int unchanged; clang warns
// about any enumeration there.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlFunctions& curl = Curl();
    return curl.loaded ? curl.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlFunctions& curl = Curl();
    return curl.loaded ? curl.easyInit() : nullptr;
}

// Handles and lists exist only once the library is loaded: the calls on them go straight through.
void curl_easy_cleanup(CURL* handle) {
    if (handle) {
        Curl().easyCleanup(handle);
    }
}

void curl_easy_reset(CURL* handle) {
    Curl().easyReset(handle);
}

// The one argument after the option has the type the option's number range says.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlFunctions& curl = Curl();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl.easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = curl.easySetopt(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl.easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl.easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// The one argument after the item is a pointer to where the item's value goes, of the item's type.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlFunctions& curl = Curl();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    CURLcode result = CURLE_OK;
    switch (info & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING:
        result = curl.easyGetinfo(handle, info, va_arg(arguments, char**));
        break;
    case CURLINFO_LONG:
        result = curl.easyGetinfo(handle, info, va_arg(arguments, long*));
        break;
    case CURLINFO_DOUBLE:
        result = curl.easyGetinfo(handle, info, va_arg(arguments, double*));
        break;
    case CURLINFO_OFF_T:
        result = curl.easyGetinfo(handle, info, va_arg(arguments, curl_off_t*));
        break;
    default: // CURLINFO_SLIST, CURLINFO_PTR and CURLINFO_SOCKET hold pointers or socket numbers through a
             // pointer
        result = curl.easyGetinfo(handle, info, va_arg(arguments, void*));
        break;
    }
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlFunctions& curl = Curl();
    return curl.loaded ? curl.easyStrerror(code) : "libcurl could not be loaded";
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    return Curl().easyPause(handle, bitmask);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const CurlFunctions& curl = Curl();
    return curl.loaded ? curl.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list) {
        Curl().slistFreeAll(list);
    }
}

CURLM* curl_multi_init() {
    const CurlFunctions& curl = Curl();
    return curl.loaded ? curl.multiInit() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return multi ? Curl().multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return Curl().multiAddHandle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return Curl().multiRemoveHandle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return Curl().multiPerform(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ready) {
    return Curl().multiPoll(multi, extra, extraCount, timeoutMs, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return Curl().multiInfoRead(multi, queued);
}

} // extern "C"

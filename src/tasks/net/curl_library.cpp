// libcurl, loaded when the launcher first uses it instead of when the process starts.
//
// libcurl brings some thirty libraries of its own (TLS, Kerberos, LDAP, SSH, IDN and their
// dependencies); mapping and relocating them was the larger part of starting `olvex invoke`,
// which mostly sends nothing. The executable is therefore not linked with libcurl: the functions
// of its interface are defined here, each resolving the library's own function on its first call
// and forwarding to it. The driver calls libcurl as it would when linked; nothing of it runs
// before the first transfer (the global initialisation waits for it already).
//
// When the library cannot be loaded every function answers as libcurl does when it cannot
// initialise (a null handle, CURLE_FAILED_INIT and the like), so a transfer fails with an error
// instead of the launcher not starting at all.
//
// The definitions are hidden: were the executable to export them, libcurl's calls to its own
// interface could bind to these forwarders instead of to itself.

#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include <cstdarg>

#include "utils/lazy_library.hpp"

namespace {

// Under the name of the library's binary interface, unchanged since libcurl 7.16.
constinit olvex::utils::LazyLibrary kCurl("libcurl.so.4");
constexpr const char* kNotLoaded = "libcurl could not be loaded";

#define OLVEX_CURL_REAL(name) OLVEX_LAZY_REAL(kCurl, name)
#define OLVEX_CURL_FORWARD(ret, name, fallback, params, args) \
  OLVEX_LAZY_FORWARD(kCurl, ret, name, fallback, params, args)
#define OLVEX_CURL_FORWARD_VOID(name, params, args) OLVEX_LAZY_FORWARD_VOID(kCurl, name, params, args)

// One variadic option value, taken as the type its option number says, as libcurl itself reads it.
enum class OptionArg { Long, Pointer, Function, OffT };

OptionArg option_arg(int option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return OptionArg::Long;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return OptionArg::Pointer;
  if (option < CURLOPTTYPE_OFF_T) return OptionArg::Function;
  if (option < CURLOPTTYPE_BLOB) return OptionArg::OffT;
  return OptionArg::Pointer;
}

using AnyFunction = void (*)();

template <class Code, class Handle, class Option, class Real>
Code set_option(Real* real, Code fallback, Handle* handle, Option option, va_list values) {
  if (real == nullptr) return fallback;
  switch (option_arg(static_cast<int>(option))) {
    case OptionArg::Long:
      return real(handle, option, va_arg(values, long));
    case OptionArg::Function:
      return real(handle, option, va_arg(values, AnyFunction));
    case OptionArg::OffT:
      return real(handle, option, va_arg(values, curl_off_t));
    case OptionArg::Pointer:
      break;
  }
  return real(handle, option, va_arg(values, void*));
}

}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_CURL_FORWARD(CURLcode, curl_global_init, CURLE_FAILED_INIT, (long flags), (flags))
OLVEX_CURL_FORWARD(CURLcode, curl_global_init_mem, CURLE_FAILED_INIT,
                   (long flags, curl_malloc_callback m, curl_free_callback f, curl_realloc_callback r,
                    curl_strdup_callback s, curl_calloc_callback c),
                   (flags, m, f, r, s, c))
OLVEX_CURL_FORWARD_VOID(curl_global_cleanup, (void), ())
OLVEX_CURL_FORWARD(char*, curl_version, const_cast<char*>(kNotLoaded), (void), ())
OLVEX_CURL_FORWARD(curl_version_info_data*, curl_version_info, nullptr, (CURLversion stamp), (stamp))
OLVEX_CURL_FORWARD(time_t, curl_getdate, -1, (const char* p, const time_t* unused), (p, unused))

OLVEX_CURL_FORWARD(struct curl_slist*, curl_slist_append, nullptr, (struct curl_slist* list, const char* text),
                   (list, text))

OLVEX_CURL_FORWARD(CURL*, curl_easy_init, nullptr, (void), ())
OLVEX_CURL_FORWARD(CURLcode, curl_easy_perform, CURLE_FAILED_INIT, (CURL* curl), (curl))
OLVEX_CURL_FORWARD(CURL*, curl_easy_duphandle, nullptr, (CURL* curl), (curl))
OLVEX_CURL_FORWARD_VOID(curl_easy_reset, (CURL* curl), (curl))
OLVEX_CURL_FORWARD(CURLcode, curl_easy_pause, CURLE_FAILED_INIT, (CURL* handle, int bitmask), (handle, bitmask))
OLVEX_CURL_FORWARD(CURLcode, curl_easy_recv, CURLE_FAILED_INIT, (CURL* curl, void* buffer, size_t length, size_t* n),
                   (curl, buffer, length, n))
OLVEX_CURL_FORWARD(CURLcode, curl_easy_send, CURLE_FAILED_INIT,
                   (CURL* curl, const void* buffer, size_t length, size_t* n), (curl, buffer, length, n))
OLVEX_CURL_FORWARD(CURLcode, curl_easy_upkeep, CURLE_FAILED_INIT, (CURL* curl), (curl))
OLVEX_CURL_FORWARD(const char*, curl_easy_strerror, kNotLoaded, (CURLcode code), (code))
OLVEX_CURL_FORWARD(char*, curl_easy_escape, nullptr, (CURL* handle, const char* text, int length),
                   (handle, text, length))
OLVEX_CURL_FORWARD(char*, curl_easy_unescape, nullptr, (CURL* handle, const char* text, int length, int* out),
                   (handle, text, length, out))

// Releasing nothing is a no-op in libcurl: destructors that hold no list or handle (a client
// that never made a transfer) must not load the library for it.
void curl_free(void* p) {
  if (p == nullptr) return;
  OLVEX_CURL_REAL(curl_free);
  if (real != nullptr) real(p);
}

void curl_slist_free_all(struct curl_slist* list) {
  if (list == nullptr) return;
  OLVEX_CURL_REAL(curl_slist_free_all);
  if (real != nullptr) real(list);
}

void curl_easy_cleanup(CURL* curl) {
  if (curl == nullptr) return;
  OLVEX_CURL_REAL(curl_easy_cleanup);
  if (real != nullptr) real(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  OLVEX_CURL_REAL(curl_easy_setopt);
  va_list values;
  va_start(values, option);
  const CURLcode code = set_option(real, CURLE_FAILED_INIT, curl, option, values);
  va_end(values);
  return code;
}

// Every value of curl_easy_getinfo is a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  OLVEX_CURL_REAL(curl_easy_getinfo);
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  void* out = va_arg(values, void*);
  va_end(values);
  return real(curl, info, out);
}

OLVEX_CURL_FORWARD(CURLM*, curl_multi_init, nullptr, (void), ())
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_add_handle, CURLM_INTERNAL_ERROR, (CURLM * multi, CURL* easy), (multi, easy))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, CURLM_INTERNAL_ERROR, (CURLM * multi, CURL* easy),
                   (multi, easy))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_perform, CURLM_INTERNAL_ERROR, (CURLM * multi, int* running),
                   (multi, running))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_wait, CURLM_INTERNAL_ERROR,
                   (CURLM * multi, struct curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready),
                   (multi, extra, count, timeout_ms, ready))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_poll, CURLM_INTERNAL_ERROR,
                   (CURLM * multi, struct curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready),
                   (multi, extra, count, timeout_ms, ready))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_wakeup, CURLM_INTERNAL_ERROR, (CURLM * multi), (multi))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_fdset, CURLM_INTERNAL_ERROR,
                   (CURLM * multi, fd_set* read, fd_set* write, fd_set* except, int* max_fd),
                   (multi, read, write, except, max_fd))
OLVEX_CURL_FORWARD(CURLMsg*, curl_multi_info_read, nullptr, (CURLM * multi, int* queued), (multi, queued))
OLVEX_CURL_FORWARD(const char*, curl_multi_strerror, kNotLoaded, (CURLMcode code), (code))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_socket_action, CURLM_INTERNAL_ERROR,
                   (CURLM * multi, curl_socket_t s, int mask, int* running), (multi, s, mask, running))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_timeout, CURLM_INTERNAL_ERROR, (CURLM * multi, long* timeout_ms),
                   (multi, timeout_ms))
OLVEX_CURL_FORWARD(CURLMcode, curl_multi_assign, CURLM_INTERNAL_ERROR, (CURLM * multi, curl_socket_t s, void* data),
                   (multi, s, data))

CURLMcode curl_multi_cleanup(CURLM* multi) {
  if (multi == nullptr) return CURLM_BAD_HANDLE;
  OLVEX_CURL_REAL(curl_multi_cleanup);
  return real != nullptr ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  OLVEX_CURL_REAL(curl_multi_setopt);
  va_list values;
  va_start(values, option);
  const CURLMcode code = set_option(real, CURLM_INTERNAL_ERROR, multi, option, values);
  va_end(values);
  return code;
}

OLVEX_CURL_FORWARD(CURLSH*, curl_share_init, nullptr, (void), ())
OLVEX_CURL_FORWARD(CURLSHcode, curl_share_cleanup, CURLSHE_NOT_BUILT_IN, (CURLSH * share), (share))
OLVEX_CURL_FORWARD(const char*, curl_share_strerror, kNotLoaded, (CURLSHcode code), (code))

// The data kinds to share are ints, the lock functions function pointers, the user data a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  OLVEX_CURL_REAL(curl_share_setopt);
  if (real == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list values;
  va_start(values, option);
  CURLSHcode code = CURLSHE_BAD_OPTION;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      code = real(share, option, va_arg(values, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      code = real(share, option, va_arg(values, AnyFunction));
      break;
    default:
      code = real(share, option, va_arg(values, void*));
      break;
  }
  va_end(values);
  return code;
}

}  // extern "C"
#pragma GCC visibility pop

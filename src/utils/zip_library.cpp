// libzip, loaded when the launcher first reads or writes an archive (utils/lazy_library.hpp):
// the executable is not linked with it, and these forwarders define the part of its interface
// the launcher calls. A function the launcher starts to use needs a line here. Linked, libzip
// also brought libcrypto and libbzip2 into every start.
//
// Without the library an archive fails to open as libzip reports it (ZIP_ER_INTERNAL through the
// caller's error code or error record, whose text then says that libzip is missing); a caller's
// own error record and statistics record are still initialised, so its error path runs as usual.
// Everything else is reached only through an open archive, so with the library loaded.

#include <cstring>

// The header marks its functions exported; these definitions must stay hidden, or libzip's calls
// to its own interface could bind to them.
#define ZIP_EXTERN
#pragma GCC visibility push(hidden)
#include <zip.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {

constinit olvex::utils::LazyLibrary kZip("libzip.so.4");
constexpr const char* kNotLoaded = "libzip could not be loaded";

void set_error_code(int* code) {
  if (code != nullptr) *code = ZIP_ER_INTERNAL;
}

void set_error(zip_error_t* error) {
  if (error == nullptr) return;
  error->zip_err = ZIP_ER_INTERNAL;
  error->sys_err = 0;
  error->str = nullptr;
}

}  // namespace

#define OLVEX_ZIP_FORWARD(ret, name, fallback, params, args) OLVEX_LAZY_FORWARD(kZip, ret, name, fallback, params, args)
#define OLVEX_ZIP_FORWARD_VOID(name, params, args) OLVEX_LAZY_FORWARD_VOID(kZip, name, params, args)

#pragma GCC visibility push(hidden)
extern "C" {

// Opening: the failures the caller already handles.
zip_t* zip_open(const char* path, int flags, int* error) {
  OLVEX_LAZY_REAL(kZip, zip_open);
  if (real != nullptr) return real(path, flags, error);
  set_error_code(error);
  return nullptr;
}

zip_t* zip_fdopen(int fd, int flags, int* error) {
  OLVEX_LAZY_REAL(kZip, zip_fdopen);
  if (real != nullptr) return real(fd, flags, error);
  set_error_code(error);
  return nullptr;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freep, zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_source_buffer_create);
  if (real != nullptr) return real(data, length, freep, error);
  set_error(error);
  return nullptr;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_open_from_source);
  if (real != nullptr) return real(source, flags, error);
  set_error(error);
  return nullptr;
}

// Error and statistics records the caller owns.
void zip_error_init(zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_error_init);
  if (real != nullptr) return real(error);
  error->zip_err = ZIP_ER_OK;
  error->sys_err = 0;
  error->str = nullptr;
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  OLVEX_LAZY_REAL(kZip, zip_error_init_with_code);
  if (real != nullptr) return real(error, code);
  error->zip_err = code;
  error->sys_err = 0;
  error->str = nullptr;
}

void zip_error_fini(zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_error_fini);
  if (real != nullptr) real(error);
}

int zip_error_code_zip(const zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_error_code_zip);
  return real != nullptr ? real(error) : error->zip_err;
}

int zip_error_code_system(const zip_error_t* error) {
  OLVEX_LAZY_REAL(kZip, zip_error_code_system);
  return real != nullptr ? real(error) : error->sys_err;
}

OLVEX_ZIP_FORWARD(const char*, zip_error_strerror, kNotLoaded, (zip_error_t * error), (error))

void zip_stat_init(zip_stat_t* stat) {
  OLVEX_LAZY_REAL(kZip, zip_stat_init);
  if (real != nullptr) return real(stat);
  std::memset(stat, 0, sizeof *stat);
}

// Freeing nothing is a no-op in libzip.
void zip_source_free(zip_source_t* source) {
  if (source == nullptr) return;
  OLVEX_LAZY_REAL(kZip, zip_source_free);
  if (real != nullptr) real(source);
}

// Reached only with an open archive.
OLVEX_ZIP_FORWARD(int, zip_close, -1, (zip_t * archive), (archive))
OLVEX_ZIP_FORWARD_VOID(zip_discard, (zip_t * archive), (archive))
OLVEX_ZIP_FORWARD(zip_error_t*, zip_get_error, nullptr, (zip_t * archive), (archive))
OLVEX_ZIP_FORWARD(const char*, zip_strerror, kNotLoaded, (zip_t * archive), (archive))
OLVEX_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, -1, (zip_t * archive, zip_flags_t flags), (archive, flags))
OLVEX_ZIP_FORWARD(const char*, zip_get_name, nullptr, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
OLVEX_ZIP_FORWARD(zip_int64_t, zip_name_locate, -1, (zip_t * archive, const char* name, zip_flags_t flags),
                  (archive, name, flags))
OLVEX_ZIP_FORWARD(int, zip_stat_index, -1,
                  (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                  (archive, index, flags, stat))
OLVEX_ZIP_FORWARD(zip_file_t*, zip_fopen_index, nullptr, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
OLVEX_ZIP_FORWARD(zip_int64_t, zip_fread, -1, (zip_file_t * file, void* buffer, zip_uint64_t length),
                  (file, buffer, length))
OLVEX_ZIP_FORWARD(int, zip_fclose, ZIP_ER_INTERNAL, (zip_file_t * file), (file))
OLVEX_ZIP_FORWARD(zip_error_t*, zip_file_get_error, nullptr, (zip_file_t * file), (file))
OLVEX_ZIP_FORWARD(const char*, zip_file_strerror, kNotLoaded, (zip_file_t * file), (file))
OLVEX_ZIP_FORWARD(int, zip_file_get_external_attributes, -1,
                  (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys,
                   zip_uint32_t* attributes),
                  (archive, index, flags, opsys, attributes))
OLVEX_ZIP_FORWARD(int, zip_file_set_external_attributes, -1,
                  (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t opsys, zip_uint32_t attributes),
                  (archive, index, flags, opsys, attributes))
OLVEX_ZIP_FORWARD(int, zip_file_set_mtime, -1, (zip_t * archive, zip_uint64_t index, time_t mtime, zip_flags_t flags),
                  (archive, index, mtime, flags))
OLVEX_ZIP_FORWARD(zip_int64_t, zip_file_add, -1,
                  (zip_t * archive, const char* name, zip_source_t* source, zip_flags_t flags),
                  (archive, name, source, flags))
OLVEX_ZIP_FORWARD(zip_int64_t, zip_dir_add, -1, (zip_t * archive, const char* name, zip_flags_t flags),
                  (archive, name, flags))
OLVEX_ZIP_FORWARD(int, zip_set_file_compression, -1,
                  (zip_t * archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level),
                  (archive, index, method, level))
OLVEX_ZIP_FORWARD(zip_source_t*, zip_source_filep, nullptr,
                  (zip_t * archive, FILE* file, zip_uint64_t start, zip_int64_t length), (archive, file, start, length))
OLVEX_ZIP_FORWARD(zip_source_t*, zip_source_zip, nullptr,
                  (zip_t * archive, zip_t* source, zip_uint64_t index, zip_flags_t flags, zip_uint64_t start,
                   zip_int64_t length),
                  (archive, source, index, flags, start, length))

}  // extern "C"
#pragma GCC visibility pop

// ICU's common library, loaded when the launcher first converts a legacy text encoding, folds a
// text's case or maps a host name to ASCII (utils/lazy_library.hpp): the executable is not
// linked with it, and these forwarders define the part of its interface the launcher calls. A
// function the launcher starts to use needs a line here.
//
// ICU renames every function after its version (ucnv_open is ucnv_open_72), in the headers and
// so here: the forwarders and the names looked up carry the version the launcher was built with.
// Without the library each function reports U_MISSING_RESOURCE_ERROR, as ICU does without its
// data.

#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "utils/lazy_library.hpp"

namespace {

constinit olvex::utils::LazyLibrary kIcu("libicuuc.so." U_ICU_VERSION_SHORT);

// The failure of a function that could not be reached, where the caller has not failed already.
void missing(UErrorCode* status) {
  if (status != nullptr && U_SUCCESS(*status)) *status = U_MISSING_RESOURCE_ERROR;
}

}  // namespace

// A function whose last parameter is the status: without the library it sets the status and
// gives `fallback`.
#define OLVEX_ICU_FORWARD(ret, name, fallback, params, args, status) \
  ret name params {                                                  \
    OLVEX_LAZY_REAL(kIcu, name);                                     \
    if (real == nullptr) {                                           \
      missing(status);                                               \
      return fallback;                                               \
    }                                                                \
    return real args;                                                \
  }

extern "C" {

OLVEX_ICU_FORWARD(UConverter*, ucnv_open, nullptr, (const char* name, UErrorCode* status), (name, status), status)
OLVEX_LAZY_FORWARD_VOID(kIcu, ucnv_close, (UConverter * converter), (converter))
OLVEX_ICU_FORWARD(void, ucnv_setToUCallBack, void(),
                  (UConverter * converter, UConverterToUCallback action, const void* context,
                   UConverterToUCallback* old_action, const void** old_context, UErrorCode* status),
                  (converter, action, context, old_action, old_context, status), status)
OLVEX_ICU_FORWARD(void, ucnv_toUnicode, void(),
                  (UConverter * converter, UChar** target, const UChar* target_limit, const char** source,
                   const char* source_limit, int32_t* offsets, UBool flush, UErrorCode* status),
                  (converter, target, target_limit, source, source_limit, offsets, flush, status), status)
OLVEX_ICU_FORWARD(void, ucnv_cbToUWriteUChars, void(),
                  (UConverterToUnicodeArgs * args, const UChar* source, int32_t length, int32_t offset,
                   UErrorCode* status),
                  (args, source, length, offset, status), status)
OLVEX_ICU_FORWARD(char*, u_strToUTF8WithSub, nullptr,
                  (char* dest, int32_t capacity, int32_t* length, const UChar* src, int32_t src_length,
                   UChar32 substitute, int32_t* substitutions, UErrorCode* status),
                  (dest, capacity, length, src, src_length, substitute, substitutions, status), status)
OLVEX_ICU_FORWARD(UCaseMap*, ucasemap_open, nullptr, (const char* locale, uint32_t options, UErrorCode* status),
                  (locale, options, status), status)
OLVEX_ICU_FORWARD(int32_t, ucasemap_utf8ToLower, 0,
                  (const UCaseMap* map, char* dest, int32_t capacity, const char* src, int32_t src_length,
                   UErrorCode* status),
                  (map, dest, capacity, src, src_length, status), status)
OLVEX_ICU_FORWARD(UIDNA*, uidna_openUTS46, nullptr, (uint32_t options, UErrorCode* status), (options, status),
                  status)
OLVEX_LAZY_FORWARD_VOID(kIcu, uidna_close, (UIDNA * idna), (idna))
OLVEX_ICU_FORWARD(int32_t, uidna_nameToASCII_UTF8, 0,
                  (const UIDNA* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                   UIDNAInfo* info, UErrorCode* status),
                  (idna, name, length, dest, capacity, info, status), status)

}  // extern "C"

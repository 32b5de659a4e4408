// fontconfig, loaded when the launcher first lists the installed fonts (utils/lazy_library.hpp):
// the executable is not linked with it (nor with FreeType and Expat behind it), and these
// forwarders define the part of its interface the launcher calls. A function the launcher
// starts to use needs a line here.
//
// Without the library no configuration can be loaded, and the listing is empty.

#include <cstdarg>

#pragma GCC visibility push(hidden)
#include <fontconfig/fontconfig.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kFontconfig("libfontconfig.so.1");
}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_LAZY_FORWARD(kFontconfig, FcConfig*, FcInitLoadConfigAndFonts, nullptr, (void), ())
OLVEX_LAZY_FORWARD_VOID(kFontconfig, FcConfigDestroy, (FcConfig * config), (config))
OLVEX_LAZY_FORWARD(kFontconfig, FcPattern*, FcPatternCreate, nullptr, (void), ())
OLVEX_LAZY_FORWARD_VOID(kFontconfig, FcPatternDestroy, (FcPattern * pattern), (pattern))
OLVEX_LAZY_FORWARD(kFontconfig, FcBool, FcPatternAddBool, FcFalse, (FcPattern * pattern, const char* object, FcBool b),
                   (pattern, object, b))
OLVEX_LAZY_FORWARD(kFontconfig, FcResult, FcPatternGetString, FcResultNoMatch,
                   (const FcPattern* pattern, const char* object, int n, FcChar8** out), (pattern, object, n, out))
OLVEX_LAZY_FORWARD(kFontconfig, FcResult, FcPatternGetCharSet, FcResultNoMatch,
                   (const FcPattern* pattern, const char* object, int n, FcCharSet** out), (pattern, object, n, out))
OLVEX_LAZY_FORWARD(kFontconfig, FcBool, FcCharSetHasChar, FcFalse, (const FcCharSet* set, FcChar32 c), (set, c))
OLVEX_LAZY_FORWARD(kFontconfig, FcObjectSet*, FcObjectSetVaBuild, nullptr, (const char* first, va_list rest),
                   (first, rest))
OLVEX_LAZY_FORWARD_VOID(kFontconfig, FcObjectSetDestroy, (FcObjectSet * set), (set))
OLVEX_LAZY_FORWARD(kFontconfig, FcFontSet*, FcFontList, nullptr,
                   (FcConfig * config, FcPattern* pattern, FcObjectSet* objects), (config, pattern, objects))
OLVEX_LAZY_FORWARD_VOID(kFontconfig, FcFontSetDestroy, (FcFontSet * set), (set))

// The names end with a null pointer; the library's own list builder takes them as they are.
FcObjectSet* FcObjectSetBuild(const char* first, ...) {
  va_list rest;
  va_start(rest, first);
  FcObjectSet* set = FcObjectSetVaBuild(first, rest);
  va_end(rest);
  return set;
}

}  // extern "C"
#pragma GCC visibility pop

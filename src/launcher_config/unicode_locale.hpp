#pragma once
// The C library's UTF-8 locale, where the configuration's text rules take their Unicode case
// data; without it only ASCII has case.

#include <locale.h>

namespace olvex::launcher_config {

locale_t unicode_locale();

}  // namespace olvex::launcher_config

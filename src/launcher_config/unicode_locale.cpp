#include "launcher_config/unicode_locale.hpp"

namespace olvex::launcher_config {

locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace olvex::launcher_config

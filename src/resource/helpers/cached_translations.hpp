#pragma once
// Search results show the descriptions translated earlier in the run without a request of their
// own: each CurseForge or Modrinth record without a translated description takes the one the
// process-wide translation cache holds for its platform and id.

#include <optional>
#include <span>

#include "resource/helpers/translation_cache.hpp"
#include "resource/models/other_resource.hpp"

namespace olvex::resource::helpers {

// CurseForge and Modrinth have translations; the other sources have none.
std::optional<TranslationPlatform> translation_platform_of(models::OtherResourceSource source) noexcept;

// A record whose translated description is set keeps it; a cached "no translation" or a missing
// entry leaves the record as it is. The translated name is never touched.
void fill_translations_from_cache(std::span<models::OtherResourceInfo> records);

}  // namespace olvex::resource::helpers

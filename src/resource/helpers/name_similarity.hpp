#pragma once
// How well a name of the mod database matches a search text, for ranking: long runs of the
// query found in the name, near where they stand in the query, score high; short names are
// preferred over long ones. Letter case and spaces do not count.

#include <string_view>

namespace olvex::resource::helpers {

// 0 when either text is empty after lower-casing and removing spaces; otherwise > 0 when a
// code point is shared.
double resource_name_similarity(std::string_view candidate, std::string_view query);

}  // namespace olvex::resource::helpers

#pragma once
// How well a name of the mod database matches a search text, for ranking: long runs of the
// query found in the name, near where they stand in the query, score high; short names are
// preferred over long ones. Letter case and spaces do not count.

#include <cstddef>
#include <string_view>
#include <vector>

namespace olvex::resource::helpers {

// 0 when either text is empty after lower-casing and removing spaces; otherwise > 0 when a
// code point is shared.
double resource_name_similarity(std::string_view candidate, std::string_view query);

// A text in the form the comparison works on (lower case, U+0020 removed, as code points, with
// its length in UTF-8 bytes), for callers that compare one text with many: made once, the
// comparison allocates nothing beyond one working copy.
struct SimilarityText {
  std::vector<char32_t> chars;
  std::size_t bytes = 0;
};
SimilarityText similarity_text(std::string_view text);
double resource_name_similarity(const SimilarityText& candidate, const SimilarityText& query);

}  // namespace olvex::resource::helpers

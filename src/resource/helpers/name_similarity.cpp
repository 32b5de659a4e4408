#include "resource/helpers/name_similarity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_config/local_mod_order.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers {
namespace {

// Lower case, U+0020 removed; other white space stays.
std::string normalised(std::string_view text) {
  std::string lower = launcher_config::unicode_lowercase(text);
  std::erase(lower, ' ');
  return lower;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    out.push_back(utils::next_utf8(text, pos).value_or(U'\uFFFD'));
  }
  return out;
}

struct Run {
  std::size_t at = 0;
  std::size_t length = 0;
};

// The longest run of `candidate` that agrees with `query` from `from` on; the first of equal
// runs wins, and scanning resumes after a partial match rather than inside it.
Run longest_run(const std::vector<char32_t>& candidate, const std::vector<char32_t>& query, std::size_t from) {
  Run best;
  for (std::size_t i = 0; i < candidate.size();) {
    std::size_t m = 0;
    while (i + m < candidate.size() && from + m < query.size() && candidate[i + m] == query[from + m]) ++m;
    if (m > best.length) best = {i, m};
    i += m == 0 ? 1 : m;
  }
  return best;
}

}  // namespace

SimilarityText similarity_text(std::string_view text) {
  const std::string norm = normalised(text);
  return SimilarityText{code_points(norm), norm.size()};
}

double resource_name_similarity(std::string_view candidate_text, std::string_view query_text) {
  return resource_name_similarity(similarity_text(candidate_text), similarity_text(query_text));
}

double resource_name_similarity(const SimilarityText& candidate_text, const SimilarityText& query_text) {
  const std::vector<char32_t>& query = query_text.chars;
  if (candidate_text.chars.empty() || query.empty()) return 0;
  // Matched runs are taken out of the candidate as the query is walked.
  thread_local std::vector<char32_t> candidate;
  candidate.assign(candidate_text.chars.begin(), candidate_text.chars.end());
  double sum = 0;
  for (std::size_t f = 0; f < query.size();) {
    if (candidate.empty()) {
      ++f;
      continue;
    }
    const Run run = longest_run(candidate, query, f);
    if (run.length == 0) {
      ++f;
      continue;
    }
    candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(run.at),
                    candidate.begin() + static_cast<std::ptrdiff_t>(run.at + run.length));
    const double distance = std::abs(static_cast<double>(f) - static_cast<double>(run.at));
    const double nearness = 1 + 0.3 * std::max(3 - distance, 0.0);
    const double length = std::max(std::pow(1.4, static_cast<int>(run.length + 3)) - 3.6, 0.0);
    sum += nearness * length;
    f += run.length;
  }
  const double query_bytes = static_cast<double>(query_text.bytes);
  const double weight = query_text.bytes > 2 ? 1 : 3 - query_bytes;
  return 3 / std::sqrt(static_cast<double>(candidate_text.bytes) + 15) * (sum / query_bytes) * weight;
}

}  // namespace olvex::resource::helpers

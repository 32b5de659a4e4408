/*
 * A search text passes through stages that each fall back on the next. It is normalised first and
 * answered as it is when it holds no ideograph. Otherwise select_rows scores the database rows
 * under the lock and hands out copies, clear_winner looks for one row good enough to answer alone,
 * and without such a row keywords weighs the slug words of all selected rows. The normalised query
 * is the last answer, also when the lock is poisoned or the table is not loaded. The name forms
 * are the one thing written to the shared database, and only under that lock.
 */
#include "resource/helpers/mod_db/name_matching.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "launcher_config/local_mod_order.hpp"
#include "resource/helpers/name_similarity.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers::mod_db {

namespace {

constexpr std::size_t kSelected = 10;
constexpr std::size_t kSelectedLoose = 5;
// Counted in code points, unlike kLongKeyword, which is compared with a size in bytes.
constexpr std::size_t kAnswerChars = 24;
constexpr double kClearWinner = 0.9;
constexpr std::size_t kLongKeyword = 15;
constexpr std::string_view kStopWords[] = {"a", "of", "the", "for", "mod", "and", "ftb", "with"};

// The pieces are views into the text, so the text must outlive them. Bytes that do not decode to a
// character count as part of a piece.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    // Taken before next_utf8 moves pos, so a piece ends in front of the blank even when that blank
    // is several bytes long.
    const std::size_t at = pos;
    const auto c = utils::next_utf8(text, pos);
    const bool blank = c && utils::is_unicode_white_space(*c);
    if (blank && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string without_spaces(std::string_view text) {
  std::string out(text);
  std::erase(out, ' ');
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) (void)utils::next_utf8(text, pos);
  return count;
}

std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) (void)utils::next_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

double threshold_for(std::size_t chars) {
  if (chars <= 1) return 0.15;
  if (chars == 2) return 0.12;
  if (chars <= 4) return 0.08;
  return 0.05;
}

// Equal sizes are the sign that the forms are built, which holds because the records no longer
// change after the load. The caller must hold the lock, since this writes to the shared database.
void ensure_name_forms(ModDataBase& database) {
  if (database.name_forms.size() == database.records.size()) return;
  database.name_forms.clear();
  database.name_forms.reserve(database.records.size());
  for (const ModDataRecord& record : database.records) {
    database.name_forms.push_back(
        NameForms{launcher_config::unicode_lowercase(without_spaces(record.name)), similarity_text(record.name)});
  }
}

struct Candidate {
  std::size_t row = 0;
  double score = 0;
};

// Highest score first; equal scores in file order.
bool ranks_before(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.row < b.row;
}

void keep_best(std::vector<Candidate>& candidates, std::size_t count) {
  // Without this limit the middle iterator of partial_sort would pass the end when there are fewer
  // candidates than asked for.
  count = std::min(count, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end(),
                    ranks_before);
  candidates.resize(count);
}

struct Selected {
  ModDataRecord record;
  double score = 0;
};

// Rows whose name holds every word of the query come first, then at most five others that
// score at least the threshold; ten at most. Copies, so the lock goes before the rest.
std::optional<std::vector<Selected>> select_rows(ManagedModDataBase& managed, std::string_view query) {
  auto locked = managed.lock();
  if (!locked) return std::nullopt;
  ModDataBase& database = **locked;
  if (!database.loaded) return std::nullopt;
  ensure_name_forms(database);

  // Words are searched for in names stripped of spaces, so word order and spacing do not matter.
  // The list is never empty here, as the query holds an ideograph; with no words all_of would be
  // true for each row.
  std::vector<std::string> words;
  for (std::string_view word : split_white_space(query)) words.push_back(launcher_config::unicode_lowercase(word));
  const SimilarityText query_form = similarity_text(query);

  std::vector<Candidate> contained;
  std::vector<Candidate> loose;
  const double threshold = threshold_for(code_point_count(without_spaces(query)));
  for (std::size_t row = 0; row < database.records.size(); ++row) {
    const NameForms& forms = database.name_forms[row];
    const double score = resource_name_similarity(forms.similarity, query_form);
    const bool holds_all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
      return forms.spaceless_lower.find(word) != std::string::npos;
    });
    if (holds_all) {
      contained.push_back({row, score});
    } else if (score >= threshold) {
      loose.push_back({row, score});
    }
  }
  keep_best(contained, kSelected);
  // The contained rows must be cut first: with at most ten left the subtraction cannot wrap. Eight
  // contained rows leave room for two loose ones; three leave room for the full five, eight rows
  // in all.
  keep_best(loose, std::min(kSelectedLoose, kSelected - contained.size()));

  std::vector<Selected> selected;
  for (const auto* group : {&contained, &loose}) {
    for (const Candidate& candidate : *group) selected.push_back({database.records[candidate.row], candidate.score});
  }
  return selected;
}

// An empty field names nothing: sending it would search for everything.
const std::string* usable(const std::optional<std::string>& text) {
  return text && !text->empty() ? &*text : nullptr;
}

// The pointer leads into the record and is valid only as long as the record. On other platforms
// there is no slug, so only a subname can make a row win.
const std::string* slug_for(const ModDataRecord& record, OtherResourceSource platform) {
  if (platform == OtherResourceSource::Modrinth) return usable(record.modrinth_slug);
  if (platform == OtherResourceSource::CurseForge) return usable(record.curseforge_slug);
  return nullptr;
}

// The subname, else the slug, of the best row when it wins clearly or is named exactly.
std::optional<std::string> clear_winner(const std::vector<Selected>& selected, std::string_view query,
                                        OtherResourceSource platform) {
  const std::string spaceless_query = without_spaces(query);
  const Selected* best = nullptr;
  for (const Selected& entry : selected) {
    // A row with nothing to send is passed over here, so a lower-scoring row that has a subname or
    // slug can still become the best.
    if (usable(entry.record.subname) == nullptr && slug_for(entry.record, platform) == nullptr) continue;
    // The strict comparison leaves a tie with the earlier entry, and so with a row that holds all
    // the words.
    if (best == nullptr || entry.score > best->score) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  // Compared without spaces but with case kept. A best row scoring 0.6 wins only through this
  // equality, one scoring 0.9 wins without it.
  const bool exact = without_spaces(best->record.name) == spaceless_query;
  if (best->score < kClearWinner && !exact) return std::nullopt;
  const std::string* text = usable(best->record.subname);
  if (text == nullptr) text = slug_for(best->record, platform);
  if (text == nullptr) return std::nullopt;
  return first_code_points(*text, kAnswerChars);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The decimal floating-point syntax: a sign, digits with a point somewhere (at least one
// digit), an exponent; or inf, infinity, nan in any case.
bool reads_as_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (equals_ignoring_ascii_case(text, word)) return true;
  }
  std::size_t pos = 0;
  // Digits on both sides of the point are counted together, so "1." and ".5" are numbers while "."
  // is not.
  std::size_t digits = 0;
  while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent_start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    if (pos == exponent_start) return false;
  }
  // Anything left over makes it a word: "1.20.1" stops at its second point and "3d" at the letter,
  // so both stay as slug words.
  return pos == text.size();
}

// Brackets need not match in kind or number, and a piece made only of them comes out empty, which
// slug_words then drops.
std::string_view strip_brackets(std::string_view piece) {
  constexpr std::string_view kOpen = "[{(\"";
  constexpr std::string_view kClose = "]})\"";
  while (!piece.empty() && kOpen.find(piece.front()) != std::string_view::npos) piece.remove_prefix(1);
  while (!piece.empty() && kClose.find(piece.back()) != std::string_view::npos) piece.remove_suffix(1);
  return piece;
}

// The words of a slug that say something: no stop words, no numbers, each once.
std::vector<std::string> slug_words(std::string_view slug) {
  std::vector<std::string> words;
  // Kept in a variable because the pieces are views into it and must stay valid through the loop.
  const std::string spaced = tasks::replace_chars_with_space(slug, U"-/_,");
  for (std::string_view piece : split_white_space(spaced)) {
    std::string word = launcher_config::unicode_lowercase(strip_brackets(piece));
    if (word.empty() || reads_as_number(word)) continue;
    if (std::find(std::begin(kStopWords), std::end(kStopWords), word) != std::end(kStopWords)) continue;
    // Dropping repeats within a slug makes the count in keywords a number of rows, not of
    // occurrences.
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> keywords(const std::vector<Selected>& selected, OtherResourceSource platform) {
  struct Keyword {
    std::string word;
    std::size_t count = 0;
    double weight = 0;
  };
  // In order of first appearance, so equal weights always come out the same way.
  std::vector<Keyword> found;
  std::map<std::string, std::size_t, std::less<>> at;
  for (const Selected& entry : selected) {
    const std::string* slug = slug_for(entry.record, platform);
    if (slug == nullptr) continue;
    for (std::string& word : slug_words(*slug)) {
      // The map gets its own copy of the word, so the word can still be moved into found. A word
      // seen before keeps its old position.
      auto [where, inserted] = at.try_emplace(word, found.size());
      if (inserted) found.push_back(Keyword{std::move(word), 0, 0});
      ++found[where->second].count;
    }
  }
  if (found.empty()) return std::nullopt;
  // Rows without a usable slug count here too, so they lower the weight of each word.
  const double n = static_cast<double>(selected.size());
  for (Keyword& keyword : found) {
    const double length = static_cast<double>(keyword.word.size());
    // The share of rows is scaled by 1 to 2 for length, full at ten bytes. In five of ten rows a
    // word of six bytes weighs 0.5 * 1.6 = 0.8, one of twelve bytes 0.5 * 2 = 1.0.
    keyword.weight = (static_cast<double>(keyword.count) / n) * (1 + std::min(length / 10, 1.0));
  }
  std::stable_sort(found.begin(), found.end(), [](const Keyword& a, const Keyword& b) { return a.weight > b.weight; });
  const Keyword& first = found.front();
  std::string answer = first.word;
  if (first.word.size() > kLongKeyword) return answer;
  // Ten rows ask for a second word found in four of them; three rows give 1.2, rounded down to
  // one.
  const double needed = std::floor(std::max(0.4 * n, 1.0));
  const double first_weight = std::max(first.weight, 0.000001);
  for (std::size_t i = 1; i < found.size(); ++i) {
    // At most one word is added. The search goes on past a word that is too rare, because a long
    // rare word can outweigh a shorter, more common one further down.
    if (static_cast<double>(found[i].count) >= needed && found[i].weight / first_weight >= 0.5) {
      answer += " " + found[i].word;
      break;
    }
  }
  return answer;
}

}  // namespace

std::string normalise_search_text(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

std::string match_mod_database_by_name(ManagedModDataBase& database, std::string_view text,
                                       OtherResourceSource platform) {
  // Kept whole through all the stages, since each of them may end by answering it.
  std::string query = normalise_search_text(text);
  if (!holds_chinese_ideograph(query)) return query;
  const auto selected = select_rows(database, query);
  if (!selected || selected->empty()) return query;
  if (auto winner = clear_winner(*selected, query, platform)) return std::move(*winner);
  if (auto words = keywords(*selected, platform)) return std::move(*words);
  return query;
}

std::string match_mod_database_by_name(const shell::AppHandle& app, std::string_view text,
                                       OtherResourceSource platform) {
  return match_mod_database_by_name(app.state<ManagedModDataBase>(), text, platform);
}

}  // namespace olvex::resource::helpers::mod_db

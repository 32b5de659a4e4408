/*
 * Feeds a loader, an optional component list, files and rules into one SHA-1 as separated text
 * lines. Files and rules are sorted first, so the order in which a caller collected them does not
 * alter the hash unless entries tie. Changing a label, a separator or the order of the sections
 * changes the resulting hashes, which then no longer match ones stored earlier.
 */
#include "instance/modpack_update/content_hash.hpp"

#include <algorithm>
#include <utility>

#include "utils/full_lowercase.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/json/writer.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {

namespace {

// Keeps neighbouring fields apart: without it "ab" followed by "c" would hash like "a" followed by
// "bc".
constexpr char kNul = '\0';

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Sha1 {
 public:
  void add(std::string_view bytes) { stream_.update(bytes); }
  // Takes a single char so that a NUL is really hashed; as a C string it would become an empty
  // view.
  void add(char byte) { add(std::string_view(&byte, 1)); }
  std::string hex() { return stream_.finish_hex(); }

 private:
  utils::Sha1Stream stream_;
};

std::string compact_sorted(const json::Value& value) {
  std::string text;
  json::Writer writer(text);
  json::write_sorted(writer, value);
  return text;
}

}  // namespace

std::string content_hash(std::string_view loader_type, std::string_view loader_version,
                         const std::optional<json::Value>& components, std::vector<HashedFile> files,
                         const std::vector<HashedRule>& rules) {
  Sha1 sha;
  sha.add("loader");
  sha.add(kNul);
  sha.add(lower_ascii(loader_type));
  sha.add(kNul);
  sha.add(loader_version);
  sha.add('\n');
  if (components) {
    sha.add("components");
    sha.add(kNul);
    sha.add(compact_sorted(*components));
    sha.add('\n');
  }

  // Sorts the function's own copy of the list. The comparison is bytewise, so "B" comes before
  // "a".
  std::stable_sort(files.begin(), files.end(),
                   [](const HashedFile& a, const HashedFile& b) { return a.path < b.path; });
  for (const HashedFile& file : files) {
    sha.add("file");
    sha.add(kNul);
    sha.add(file.path);
    sha.add(kNul);
    sha.add(file.sha1);
    sha.add(kNul);
    sha.add(std::to_string(file.size));
    if (file.disabled) {
      sha.add(kNul);
      sha.add("disabled");
    }
    if (file.once) {
      sha.add(kNul);
      sha.add("once");
    }
    sha.add('\n');
  }

  std::vector<std::pair<std::string, const HashedRule*>> sorted_rules;
  sorted_rules.reserve(rules.size());
  for (const HashedRule& rule : rules) sorted_rules.emplace_back(utils::full_lowercase(rule.path), &rule);
  // "Mods" and "mods" share the lowered key "mods"; the second comparison then puts "Mods" first,
  // whatever order they came in.
  std::stable_sort(sorted_rules.begin(), sorted_rules.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->path < b.second->path;
  });
  for (const auto& [lowered, rule] : sorted_rules) {
    sha.add("rule");
    sha.add(kNul);
    sha.add(rule->path);
    sha.add(kNul);
    sha.add(rule->dir ? "dir" : "file");
    sha.add(kNul);
    sha.add(rule->ignore ? "ignore" : "delete");
    sha.add('\n');
  }
  return sha.hex();
}

}  // namespace olvex::instance::modpack_update

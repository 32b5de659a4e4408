#include "instance/version/library_names.hpp"

#include <cstdio>
#include <cstdint>

#include "instance/models/instance_error.hpp"
#include "instance/version/safe_names.hpp"
#include "utils/split_views.hpp"

namespace olvex::instance::version {
namespace {

utils::OlvexError invalid_source_path() { return utils::OlvexError(InstanceError::InvalidSourcePath); }

// The pieces of a name as views into it (the group with its dots), for the callers that only
// compare or copy them.
struct MavenPieces {
  std::string_view group;
  std::string_view artifact;
  std::string_view version;
  std::optional<std::string_view> classifier;
  std::string_view extension = "jar";
};

std::optional<MavenPieces> maven_pieces(std::string_view name, const std::optional<std::string>& extra_classifier) {
  MavenPieces out;
  std::string_view coordinate = name;
  const std::size_t at = name.find('@');
  if (at != std::string_view::npos) {
    coordinate = name.substr(0, at);
    const std::string_view rest = name.substr(at + 1);
    out.extension = rest.substr(0, rest.find('@'));
  }
  // The first four pieces between colons are all that is read; more than four are allowed.
  std::string_view parts[4];
  std::size_t count = 0;
  for (std::size_t from = 0; count < 4;) {
    const std::size_t colon = coordinate.find(':', from);
    parts[count++] = coordinate.substr(from, colon == std::string_view::npos ? colon : colon - from);
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (count < 3) return std::nullopt;
  if (extra_classifier && count == 3) parts[count++] = *extra_classifier;
  out.group = parts[0];
  out.artifact = parts[1];
  out.version = parts[2];
  if (count > 3) out.classifier = parts[3];
  return out;
}

void append_group_path(std::string& out, std::string_view group) {
  for (char c : group) out.push_back(c == '.' ? '/' : c);
}

// What makes two names the same library for a merge: the group (dots and slashes alike), the
// artifact, the extension and the classifier, or its absence.
std::size_t key_hash(const MavenPieces& pieces) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (char c : pieces.group) mix(static_cast<unsigned char>(c == '.' ? '/' : c));
  for (std::string_view part : {pieces.artifact, pieces.extension}) {
    mix(0);
    for (char c : part) mix(static_cast<unsigned char>(c));
  }
  mix(pieces.classifier ? 1 : 2);
  if (pieces.classifier) {
    for (char c : *pieces.classifier) mix(static_cast<unsigned char>(c));
  }
  return static_cast<std::size_t>(h ^ (h >> 32));
}

bool same_key(const MavenPieces& a, const MavenPieces& b) {
  if (a.artifact != b.artifact || a.extension != b.extension || a.classifier != b.classifier) return false;
  if (a.group.size() != b.group.size()) return false;
  for (std::size_t i = 0; i < a.group.size(); ++i) {
    const char x = a.group[i] == '.' ? '/' : a.group[i];
    const char y = b.group[i] == '.' ? '/' : b.group[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

utils::Result<MavenCoordinate, utils::OlvexError> parse_maven_coordinate(
    std::string_view name, const std::optional<std::string>& extra_classifier) {
  const std::optional<MavenPieces> pieces = maven_pieces(name, extra_classifier);
  if (!pieces) return utils::fail(invalid_source_path());
  MavenCoordinate out;
  append_group_path(out.group, pieces->group);
  out.artifact = std::string(pieces->artifact);
  out.version = std::string(pieces->version);
  out.extension = std::string(pieces->extension);
  if (pieces->classifier) out.classifier = std::string(*pieces->classifier);
  return out;
}

utils::Result<std::string, utils::OlvexError> convert_library_name_to_path(
    std::string_view name, const std::optional<std::string>& extra_classifier) {
  const std::optional<MavenPieces> c = maven_pieces(name, extra_classifier);
  if (!c) return utils::fail(invalid_source_path());
  std::string out;
  out.reserve(name.size() * 2 + 8);
  append_group_path(out, c->group);
  out += '/';
  out += c->artifact;
  out += '/';
  out += c->version;
  out += '/';
  const std::size_t file = out.size();
  for (std::string_view part : {c->artifact, c->version, c->classifier.value_or(std::string_view())}) {
    if (part.empty()) continue;
    if (out.size() != file) out += '-';
    out += part;
  }
  out += '.';
  out += c->extension;
  return out;
}

utils::Result<std::filesystem::path, utils::OlvexError> library_path_under(const std::filesystem::path& root,
                                                                           std::string_view relative) {
  auto joined = path_under_root(root, relative);
  if (!joined) return utils::fail(invalid_source_path());
  return std::move(joined).value();
}

utils::Result<std::filesystem::path, utils::OlvexError> library_path_under(utils::RootJoiner& root,
                                                                           std::string_view relative) {
  auto joined = root.join(relative);
  if (!joined) return utils::fail(invalid_source_path());
  return std::move(joined).value();
}

LibraryVersion parse_library_version(std::string_view text) {
  if (auto direct = utils::parse_semver(text)) return std::move(*direct);
  auto parts = utils::split_views(text, '.');
  while (parts.size() < 3) parts.emplace_back("0");
  const std::string padded = std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]);
  if (auto padded_version = utils::parse_semver(padded)) return std::move(*padded_version);
  return LibraryVersion{.major = 0, .minor = 1, .patch = 0, .pre = {}, .build = {}};
}

std::strong_ordering compare_library_versions(const LibraryVersion& a, const LibraryVersion& b) {
  return utils::compare_semver(a, b);
}

std::vector<LibrariesValue> merge_libraries_keep_newest(const std::vector<LibrariesValue>& first,
                                                        const std::vector<LibrariesValue>& second) {
  return merge_libraries_keep_newest(std::vector<LibrariesValue>(first), std::vector<LibrariesValue>(second));
}

std::vector<LibrariesValue> merge_libraries_keep_newest(std::vector<LibrariesValue>&& first,
                                                        std::vector<LibrariesValue>&& second) {
  std::vector<LibrariesValue> result;
  result.reserve(first.size() + second.size());
  // Open addressing over the kept entries (index + 1; 0 is free), at most half full. The key
  // is read again from the kept entry's name when two hashes meet: no key is copied.
  std::size_t capacity = 16;
  while (capacity < 2 * (first.size() + second.size())) capacity *= 2;
  std::vector<std::uint32_t> slots(capacity, 0);
  auto take = [&](LibrariesValue& library) {
    const std::optional<MavenPieces> parsed = maven_pieces(library.name, std::nullopt);
    if (!parsed) return;
    for (std::size_t at = key_hash(*parsed) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
      if (slots[at] == 0) {
        slots[at] = static_cast<std::uint32_t>(result.size() + 1);
        result.push_back(std::move(library));
        return;
      }
      LibrariesValue& kept = result[slots[at] - 1];
      const std::optional<MavenPieces> held = maven_pieces(kept.name, std::nullopt);
      if (!same_key(*held, *parsed)) continue;
      const auto order = compare_library_versions(parse_library_version(parsed->version), parse_library_version(held->version));
      if (order >= 0) kept = std::move(library);
      return;
    }
  };
  for (LibrariesValue& library : first) take(library);
  for (LibrariesValue& library : second) take(library);
  return result;
}

}  // namespace olvex::instance::version

#include "instance/version/library_names.hpp"

#include <cstdio>
#include <unordered_map>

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
  std::vector<std::string> kept_versions;
  std::unordered_map<std::string, std::size_t> positions;
  result.reserve(first.size() + second.size());
  kept_versions.reserve(first.size() + second.size());
  positions.reserve(first.size() + second.size());
  std::string key;
  auto take = [&](LibrariesValue& library) {
    const std::optional<MavenPieces> parsed = maven_pieces(library.name, std::nullopt);
    if (!parsed) return;
    // NUL cannot occur in a name read from JSON text as a separator of our own making.
    key.clear();
    append_group_path(key, parsed->group);
    for (std::string_view part : {parsed->artifact, parsed->extension}) {
      key += '\0';
      key += part;
    }
    if (parsed->classifier) {
      key.append("\0c", 2);
      key += *parsed->classifier;
    } else {
      key.append("\0n", 2);
    }
    auto [it, inserted] = positions.try_emplace(key, result.size());
    if (inserted) {
      kept_versions.emplace_back(parsed->version);
      result.push_back(std::move(library));
      return;
    }
    const auto order =
        compare_library_versions(parse_library_version(parsed->version), parse_library_version(kept_versions[it->second]));
    if (order >= 0) {
      kept_versions[it->second] = std::string(parsed->version);
      result[it->second] = std::move(library);
    }
  };
  for (LibrariesValue& library : first) take(library);
  for (LibrariesValue& library : second) take(library);
  return result;
}

}  // namespace olvex::instance::version

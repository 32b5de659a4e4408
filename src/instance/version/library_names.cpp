#include "instance/version/library_names.hpp"

#include <cstdio>
#include <unordered_map>

#include "instance/models/instance_error.hpp"
#include "instance/version/safe_names.hpp"
#include "utils/split_views.hpp"

namespace olvex::instance::version {
namespace {

utils::OlvexError invalid_source_path() { return utils::OlvexError(InstanceError::InvalidSourcePath); }

}  // namespace

utils::Result<MavenCoordinate, utils::OlvexError> parse_maven_coordinate(
    std::string_view name, const std::optional<std::string>& extra_classifier) {
  MavenCoordinate out;
  std::string_view coordinate = name;
  const std::size_t at = name.find('@');
  if (at != std::string_view::npos) {
    coordinate = name.substr(0, at);
    const std::string_view rest = name.substr(at + 1);
    out.extension = std::string(rest.substr(0, rest.find('@')));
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
  if (count < 3) return utils::fail(invalid_source_path());
  if (extra_classifier && count == 3) parts[count++] = *extra_classifier;
  out.group = std::string(parts[0]);
  for (char& c : out.group) {
    if (c == '.') c = '/';
  }
  out.artifact = std::string(parts[1]);
  out.version = std::string(parts[2]);
  if (count > 3) out.classifier = std::string(parts[3]);
  return out;
}

utils::Result<std::string, utils::OlvexError> convert_library_name_to_path(
    std::string_view name, const std::optional<std::string>& extra_classifier) {
  auto parsed = parse_maven_coordinate(name, extra_classifier);
  if (!parsed) return utils::fail(std::move(parsed).error());
  const MavenCoordinate& c = *parsed;
  std::string file;
  for (const std::string* part : {&c.artifact, &c.version, c.classifier ? &*c.classifier : nullptr}) {
    if (part == nullptr || part->empty()) continue;
    if (!file.empty()) file += '-';
    file += *part;
  }
  file += '.';
  file += c.extension;
  return c.group + "/" + c.artifact + "/" + c.version + "/" + file;
}

utils::Result<std::filesystem::path, utils::OlvexError> library_path_under(const std::filesystem::path& root,
                                                                           std::string_view relative) {
  auto joined = path_under_root(root, relative);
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
    auto parsed = parse_maven_coordinate(library.name);
    if (!parsed) return;
    // NUL cannot occur in a name read from JSON text as a separator of our own making.
    key = parsed->group;
    for (const std::string* part : {&parsed->artifact, &parsed->extension}) {
      key += '\0';
      key += *part;
    }
    key += parsed->classifier ? std::string("\0c", 2) + *parsed->classifier : std::string("\0n", 2);
    auto [it, inserted] = positions.try_emplace(key, result.size());
    if (inserted) {
      result.push_back(std::move(library));
      kept_versions.push_back(std::move(parsed->version));
      return;
    }
    const auto order =
        compare_library_versions(parse_library_version(parsed->version), parse_library_version(kept_versions[it->second]));
    if (order >= 0) {
      result[it->second] = std::move(library);
      kept_versions[it->second] = std::move(parsed->version);
    }
  };
  for (LibrariesValue& library : first) take(library);
  for (LibrariesValue& library : second) take(library);
  return result;
}

}  // namespace olvex::instance::version

/*
 * Turns names from version files into relative paths, or refuses them with a message that quotes
 * the name. Hashes must match a strict pattern, while index ids and the parts of a library
 * coordinate go through the path component check. The path builders return text with forward
 * slashes and touch no disk; joining such text to a real folder is a separate last step, which
 * checks the whole path again.
 */
#include "instance/version/safe_names.hpp"

#include <vector>

#include "utils/hex.hpp"
#include "utils/path_guard.hpp"
#include "utils/split_views.hpp"

namespace olvex::instance::version {
namespace {

UnsafeName from_guard(const utils::PathGuardError& error) { return UnsafeName{utils::olvex_message(error)}; }

}  // namespace

bool is_object_hash(std::string_view hash) noexcept { return utils::is_sha1_hex(hash, utils::Sha1HexRule::strict_lower); }

utils::Result<void, UnsafeName> check_object_hash(std::string_view hash) {
  if (is_object_hash(hash)) return utils::ok;
  return utils::fail(UnsafeName{"invalid asset object hash: " + std::string(hash)});
}

utils::Result<void, UnsafeName> check_asset_index_id(std::string_view id) {
  if (auto checked = utils::check_path_component(id); !checked) {
    return utils::fail(UnsafeName{"unsafe asset index id: " + std::string(id)});
  }
  return utils::ok;
}

utils::Result<std::string, UnsafeName> asset_object_relative_path(std::string_view hash) {
  // Checked before the split: the first two characters become the folder, so a hash starting with
  // "ab" gives "ab/" and then all 40 characters.
  OLVEX_CHECK(check_object_hash(hash));
  return std::string(hash.substr(0, 2)) + "/" + std::string(hash);
}

// For example, "a.b:c:1.0:x@zip" splits into the body "a.b:c:1.0:x" and the extension "zip", and
// gives "a/b/c/1.0/c-1.0-x.zip".
utils::Result<std::string, UnsafeName> maven_relative_path(std::string_view coordinate) {
  const auto refuse = [&] { return utils::fail(UnsafeName{"invalid library name: " + std::string(coordinate)}); };
  std::string_view body = coordinate;
  std::string_view extension = "jar";
  if (const std::size_t at = coordinate.find('@'); at != std::string_view::npos) {
    body = coordinate.substr(0, at);
    extension = coordinate.substr(at + 1);
  }
  const auto parts = utils::split_views(body, ':');
  if (parts.size() < 3 || parts.size() > 4) return refuse();
  const std::string_view group = parts[0], artifact = parts[1], version = parts[2];
  std::string file = std::string(artifact) + "-" + std::string(version);
  if (parts.size() == 4) file += "-" + std::string(parts[3]);
  file += "." + std::string(extension);

  std::string relative;
  for (const std::string_view folder : utils::split_views(group, '.')) {
    if (!utils::check_path_component(folder)) return refuse();
    relative.append(folder).append("/");
  }
  // The composed file name is checked as well as its parts, because the classifier and the
  // extension enter the path only through it.
  for (const std::string_view part : {artifact, version, std::string_view(file)}) {
    if (!utils::check_path_component(part)) return refuse();
  }
  relative.append(artifact).append("/").append(version).append("/").append(file);
  return relative;
}

utils::Result<std::filesystem::path, UnsafeName> path_under_root(const std::filesystem::path& root,
                                                                 std::string_view relative) {
  auto joined = utils::join_under_root(root, relative);
  if (!joined) return utils::fail(from_guard(joined.error()));
  return std::move(joined).value();
}

}  // namespace olvex::instance::version

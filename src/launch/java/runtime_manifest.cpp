/*
 * Turns the runtime list and a component's manifest into work: downloads, links and files to mark
 * executable. A platform key and a component name lead to the manifest address, and each manifest
 * path is joined under the runtime folder before it is used. Unusable entries are dropped one by
 * one, while a manifest without a "files" object fails as a whole. finish_runtime_files applies
 * the links and marks, and belongs after the downloads have ended.
 */
#include "launch/java/runtime_manifest.hpp"

#include <algorithm>
#include <system_error>

#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch::java {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "app_lib::launch::java";

// Null goes in and comes out, and a value that is not an object gives null too, so lookups can be
// nested without a check at each level.
const json::Value* member(const json::Value* value, std::string_view key) {
  return value != nullptr && value->is_object() ? value->find(key) : nullptr;
}

// The pointer refers into the JSON value and must not outlive it.
const std::string* string_member(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

// The target read from the link's own folder, without touching the disk.
bool target_stays_inside(std::string_view relative_link, std::string_view target) {
  if (target.empty()) return false;
  const fs::path given(std::string{target});
  if (given.is_absolute()) return false;
  // Link bin/java with target ../lib/java gives lib/java, which stays inside; ../../java gives
  // ../java, which does not.
  const fs::path resolved = (fs::path(std::string{relative_link}).parent_path() / given).lexically_normal();
  // Normalising leaves any surplus ".." at the front, so looking at the first part is enough. The
  // empty check comes first because an empty path has no first part to read.
  return resolved.empty() || *resolved.begin() != "..";
}

void add_file(RuntimeFiles& files, const fs::path& dest, const json::Value& entry) {
  const json::Value* raw = member(member(&entry, "downloads"), "raw");
  const std::string* url = string_member(raw, "url");
  const std::string* sha1 = string_member(raw, "sha1");
  // Entries without a raw download, such as directories, end here without a message.
  if (url == nullptr || sha1 == nullptr) return;
  auto src = utils::url::Url::parse(*url);
  if (!src) return;
  tasks::net::DownloadParam param;
  param.src = std::move(*src);
  param.dest = dest;
  param.sha1 = *sha1;
  files.downloads.push_back(std::move(param));
  const json::Value* executable = member(&entry, "executable");
  // Reached only once the download is queued, so no mark is noted for a file that was skipped.
  if (executable != nullptr && executable->is_bool() && executable->as_bool()) files.executables.push_back(dest);
}

}  // namespace

// The results are string literals, so the views do not depend on the arguments staying alive.
std::string_view java_runtime_platform_key(std::string_view os_type, std::string_view arch) noexcept {
  if (os_type == "windows") {
    if (arch == "x86_64") return "windows-x64";
    if (arch == "aarch64") return "windows-arm64";
    return "windows-x86";
  }
  if (os_type == "macos") return arch == "aarch64" ? "mac-os-arm64" : "mac-os";
  if (os_type == "linux" && arch == "x86_64") return "linux";
  return "linux-i386";
}

std::string_view java_runtime_component(std::string_view version) noexcept {
  if (version == "8") return "jre-legacy";
  if (version == "21") return "java-runtime-delta";
  if (version == "25") return "java-runtime-epsilon";
  // Version 17 lands here, as does any other version not named above.
  return "java-runtime-gamma";
}

std::optional<std::string> java_runtime_manifest_url(const json::Value& runtime_list, std::string_view platform_key,
                                                     std::string_view component) {
  const json::Value* entries = member(member(&runtime_list, platform_key), component);
  // front() below needs a non-empty array; a component listed with no entries counts as not
  // available.
  if (entries == nullptr || !entries->is_array() || entries->as_array().empty()) return std::nullopt;
  const std::string* url = string_member(member(&entries->as_array().front(), "manifest"), "url");
  if (url == nullptr) return std::nullopt;
  return *url;
}

utils::Result<RuntimeFiles, std::string> runtime_files_from_manifest(const json::Value& manifest,
                                                                     const fs::path& runtime_dir) {
  const json::Value* entries = member(&manifest, "files");
  if (entries == nullptr || !entries->is_object()) return utils::fail(std::string(kInvalidFilesData));

  // Holds pointers into the manifest instead of copies. Sorting by path makes the order of
  // downloads, links and warnings independent of how the JSON object iterates.
  std::vector<const json::Value::Object::value_type*> sorted;
  for (const auto& item : entries->as_object()) sorted.push_back(&item);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  RuntimeFiles files;
  for (const auto* item : sorted) {
    const auto& [relative, entry] = *item;
    auto dest = utils::join_under_root(runtime_dir, relative);
    if (!dest) {
      OLVEX_LOG_WARN(kLogTarget, "Skipped a Java runtime entry: {}", utils::olvex_message(dest.error()));
      continue;
    }
    const std::string* type = string_member(&entry, "type");
    if (type != nullptr && *type == "link") {
      const std::string* target = string_member(&entry, "target");
      if (target == nullptr) continue;
      if (!target_stays_inside(relative, *target)) {
        OLVEX_LOG_WARN(kLogTarget, "Skipped a Java runtime link that leads out of its folder: {} -> {}", relative,
                       *target);
        continue;
      }
      // The target is stored as written, not resolved, so the link stays relative to its own
      // folder.
      files.links.push_back({std::move(*dest), *target});
      continue;
    }
    add_file(files, *dest, entry);
  }
  return files;
}

void finish_runtime_files(const RuntimeFiles& files) {
  std::error_code ec;
  for (const RuntimeLink& link : files.links) {
    // Looks at the link itself without following it, so a link whose target is missing is still
    // recognised as one.
    const fs::file_status present = fs::symlink_status(link.path, ec);
    if (fs::is_symlink(present)) {
      // Both the run's own watcher and the completion action finish a runtime; a link already
      // right stays, so it is never missing while the other one looks.
      if (fs::read_symlink(link.path, ec) == link.target && !ec) continue;
      // The link points elsewhere or could not be read, so it is cleared for the new one.
      fs::remove(link.path, ec);
    } else if (fs::exists(present)) {
      // A real file or folder already in the link's place is left as it is.
      continue;
    }
    // A folder that holds nothing but links was not created by any download.
    fs::create_directories(link.path.parent_path(), ec);
    fs::create_symlink(link.target, link.path, ec);
    // Each filesystem call resets `ec`, so this reports create_symlink alone; a parent folder that
    // could not be made shows up here as a failed link.
    if (ec) OLVEX_LOG_WARN(kLogTarget, "Failed to link {}: {}", link.path.string(), ec.message());
  }
  for (const fs::path& path : files.executables) {
    // Setting permissions would follow a link and change its target, so links are passed over, as
    // are files that never arrived.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
    fs::permissions(path, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
    if (ec) OLVEX_LOG_WARN(kLogTarget, "Failed to mark {} executable: {}", path.string(), ec.message());
  }
}

}  // namespace olvex::launch::java

/*
 * Prepares a component instance's data for publishing: patches are written as JSON into a staging
 * folder and hashed, local libraries are checked and hashed where they lie, and the configuration
 * is reduced to a fixed set of keys. The result holds digests, sizes and paths, so the files must
 * stay unchanged until they have been used. The first refused name or failed file ends the run,
 * and patch files staged before it remain.
 */
#include "instance/helpers/modpack/publish_staging.hpp"

#include <array>
#include <system_error>

#include "instance/helpers/modpack/file_digest.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/json/writer.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::helpers::modpack {

namespace fs = std::filesystem;

namespace {

// Both limits count bytes and are inclusive: a configuration value of 4096 bytes passes, one of
// 4097 does not.
constexpr std::size_t kMaxSegment = 200;
constexpr std::size_t kMaxCfgValue = 4096;

}  // namespace

// Accepts a name only if it can stand as one path component. Dots inside are fine, so
// "net.minecraft" passes, while "a/b", "a b" and any non-ASCII letter are refused. The ranges are
// spelled out so that the answer does not depend on the locale.
bool is_safe_name_segment(std::string_view name) {
  if (name.empty() || name.size() > kMaxSegment || name == "." || name == "..") return false;
  for (char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.' || c == '_';
    if (!safe) return false;
  }
  return true;
}

bool is_publishable_cfg_entry(std::string_view key, std::string_view value) {
  static constexpr std::array<std::string_view, 10> kKeys{"name",        "notes",       "IconKey",     "InstanceType",
                                                          "OverrideMemory", "MinMemAlloc", "MaxMemAlloc", "PermGen",
                                                          "OverrideJavaArgs", "JvmArgs"};
  bool known = false;
  // The comparison is exact, case included: "IconKey" is known, "iconkey" is not.
  for (std::string_view k : kKeys) known = known || k == key;
  if (!known || value.size() > kMaxCfgValue) return false;
  // The explicit length 3 is needed because the set starts with a NUL; without it the view would
  // be empty and nothing would be refused.
  return value.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

utils::Result<StagedComponentFile, std::string> hash_component_file(const fs::path& path) {
  auto digest = sha1_file_hex(path);
  if (!digest) return utils::fail(digest.error().to_string());
  return StagedComponentFile{std::move(digest->hex), digest->size, path};
}

utils::Result<StagedComponents, std::string> stage_publish_components(
    const std::map<std::string, codec::SortedValue>& local_patches, const std::vector<LocalLibrary>& local_libraries,
    const std::map<std::string, std::string>& instance_cfg, const codec::SortedValue& mmc_pack,
    const fs::path& libraries_folder, const fs::path& staging_folder, utils::FileOps& ops) {
  if (auto made = utils::create_dir_all(staging_folder, ops); !made) {
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), staging_folder).to_string());
  }
  StagedComponents out;
  for (const auto& [uid, patch] : local_patches) {
    // Must come before the path is built, since the uid becomes the file name: "net.minecraft" is
    // staged as "net.minecraft.json".
    if (!is_safe_name_segment(uid)) return utils::fail("Unsupported component id: " + uid);
    std::string text;
    json::Writer writer(text, json::Writer::Style::Pretty);
    json::write_sorted(writer, patch.value);
    const fs::path file = staging_folder / (uid + ".json");
    if (auto written = utils::write_file_atomically(file, text, ops); !written) {
      return utils::fail(utils::wrap_file_fault(std::move(written).error(), file).to_string());
    }
    // Hashes the file as read back from disk, so digest and size describe the stored bytes.
    auto measured = hash_component_file(file);
    if (!measured) return utils::fail(std::move(measured).error());
    out.patches.emplace(uid, std::move(*measured));
  }
  for (const LocalLibrary& library : local_libraries) {
    // The path may have several segments and gets the path check, while the filename must be a
    // single segment because it forms the published name.
    if (auto safe = utils::sanitize_file_name(library.path); !safe) return utils::fail(std::move(safe).error());
    if (!is_safe_name_segment(library.filename)) return utils::fail("Unsupported library name: " + library.filename);
    const fs::path file = libraries_folder / library.path;
    std::error_code error;
    // The error-code overload keeps a failed lookup from throwing; a missing file, a folder and an
    // unreadable entry all give the same message.
    if (!fs::is_regular_file(fs::status(file, error)) || error) {
      return utils::fail("Local library " + library.filename + " is missing from the libraries directory");
    }
    auto measured = hash_component_file(file);
    if (!measured) return utils::fail(std::move(measured).error());
    // When two libraries share a filename, the later one replaces the earlier.
    out.libraries.insert_or_assign("libraries/" + library.filename, std::move(*measured));
  }
  for (const auto& [key, value] : instance_cfg) {
    // Unlike a bad uid or library name, a refused entry is dropped silently and does not stop the
    // run.
    if (is_publishable_cfg_entry(key, value)) out.instance_cfg.emplace(key, value);
  }
  out.mmc_pack = mmc_pack;
  return out;
}

}  // namespace olvex::instance::helpers::modpack

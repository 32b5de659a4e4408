#pragma once
// The MultiMC component state of an instance made ready for publishing: each local patch
// written as a file of its own into the publish job's staging folder and measured, each local
// library checked and measured where it lies, the configuration cut down to the keys a
// published pack may carry, and the pack's component list as it is. Blocking.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

struct StagedComponentFile {
  std::string sha1;  // 40 lower-case hex digits
  std::uint64_t size = 0;
  std::filesystem::path path;
  friend bool operator==(const StagedComponentFile&, const StagedComponentFile&) = default;
};

struct StagedComponents {
  codec::SortedValue mmc_pack;
  std::map<std::string, std::string> instance_cfg;
  std::map<std::string, StagedComponentFile> patches;    // by uid
  std::map<std::string, StagedComponentFile> libraries;  // by "libraries/<filename>"
  friend bool operator==(const StagedComponents&, const StagedComponents&) = default;
};

// 1 to 200 bytes of ASCII letters, digits, "+", "-", "." and "_", and not "." or "..".
bool is_safe_name_segment(std::string_view name);

// One of name, notes, IconKey, InstanceType, OverrideMemory, MinMemAlloc, MaxMemAlloc,
// PermGen, OverrideJavaArgs, JvmArgs, with a value of at most 4096 bytes holding no NUL, CR or
// LF. Everything else (the command keys among them) stays on the maintainer's machine.
bool is_publishable_cfg_entry(std::string_view key, std::string_view value);

// SHA-1 and size of the file, or the text of the error.
utils::Result<StagedComponentFile, std::string> hash_component_file(const std::filesystem::path& path);

// Fails with the first refused uid ("Unsupported component id: <uid>"), library path
// ("MultiMC: unsafe relative path: <path>"), library name ("Unsupported library name: <name>"),
// missing library ("Local library <name> is missing from the libraries directory") or file
// error; what was staged until then stays.
utils::Result<StagedComponents, std::string> stage_publish_components(
    const std::map<std::string, codec::SortedValue>& local_patches, const std::vector<LocalLibrary>& local_libraries,
    const std::map<std::string, std::string>& instance_cfg, const codec::SortedValue& mmc_pack,
    const std::filesystem::path& libraries_folder, const std::filesystem::path& staging_folder,
    utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::modpack

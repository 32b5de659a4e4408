#pragma once
// Mojang's Java runtimes as published: the runtime list (platform key, then component name,
// then a list whose first entry names the component's file manifest) and the file manifest
// (relative path to entry). Reading them decides what a download of one runtime is: one
// download per file that carries a raw URL and SHA-1, and, so that the runtime can run here,
// the files to mark executable and the links to make once the downloads have ended.
//
// Every path of a manifest is outside input: it must be a relative path that stays in the
// runtime folder, and a link is made only when its target stays there too. Entries that fail
// either test are left out (and logged), like entries without a usable download.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/net/download_param.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::launch::java {

inline constexpr std::string_view kInvalidFilesData = "Invalid files data";

// The runtime list's key for a platform from the configuration's `osType` and `arch`.
std::string_view java_runtime_platform_key(std::string_view os_type, std::string_view arch) noexcept;
// The component for a requested major, compared as the exact text: "8", "21" and "25" have
// their own, everything else takes "java-runtime-gamma".
std::string_view java_runtime_component(std::string_view version) noexcept;

// list[platform][component][0]["manifest"]["url"] when every step is there with its type.
std::optional<std::string> java_runtime_manifest_url(const json::Value& runtime_list, std::string_view platform_key,
                                                     std::string_view component);

struct RuntimeLink {
  std::filesystem::path path;
  // As the manifest gives it, relative to the link's folder.
  std::string target;
  friend bool operator==(const RuntimeLink&, const RuntimeLink&) = default;
};

struct RuntimeFiles {
  // In the byte order of the manifest's paths.
  std::vector<tasks::net::DownloadParam> downloads;
  // Downloaded files the manifest marks executable.
  std::vector<std::filesystem::path> executables;
  std::vector<RuntimeLink> links;
};

// The manifest's "files" read against the runtime folder; kInvalidFilesData when "files" is
// not an object.
utils::Result<RuntimeFiles, std::string> runtime_files_from_manifest(const json::Value& manifest,
                                                                     const std::filesystem::path& runtime_dir);

// After the downloads: the links (a link already there is replaced, anything else at its
// place is left alone) and mode 0755 for each executable that is a regular file by then.
// Failures are logged and skipped.
void finish_runtime_files(const RuntimeFiles& files);

}  // namespace olvex::launch::java

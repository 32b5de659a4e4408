#pragma once
// Text baselines: byte-for-byte copies of installed mergeable text files, kept in
// ".olvex-update/base" under the SHA-1 of their content, the common ancestor of later
// three-way merges. Files with the same content share one copy.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

inline constexpr std::string_view kInvalidTextBaseline = "invalid text baseline";

struct TextBaselineEntry {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
};

// A mergeable text type by name (cfg, conf, ini, json, lang, properties, toml, txt) of at most
// 2 MiB, without a NUL byte, valid UTF-8 (a byte order mark is fine).
bool is_mergeable_text(std::string_view path, std::string_view bytes);

// Stores `bytes` as "base/<sha1>" when they are mergeable text whose lower-case SHA-1 and
// length are exactly the entry's; otherwise nothing is written and the answer is the
// invalid-data error "invalid text baseline". The copy is written to a temporary name beside
// it (a fresh UUID), flushed and renamed into place, so a reader finds the old copy, the new
// one or none, never a part. File failures carry a file fault naming the step's path, with the
// instance directory as root.
utils::Result<void, utils::IoError> store_text_baseline(const std::filesystem::path& instance_dir,
                                                        const TextBaselineEntry& entry, std::string_view bytes,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::apply

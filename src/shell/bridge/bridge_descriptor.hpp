#pragma once
// The bridge descriptor: where a running launcher's bridge listens and the secret that opens
// it, for the user's own tools. It is one JSON object,
//
//   {"origin":"http://127.0.0.1:41234","socket":"ws://127.0.0.1:41234/__olvex/bridge",
//    "port":41234,"secret":"<64 hex digits>","pid":1234}
//
// written atomically with mode 0600 to "bridge.json" in "$XDG_RUNTIME_DIR/<identifier>" (the
// user's private runtime folder), or in the application's local data folder when there is no
// runtime folder. It is removed when the launcher ends.

#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class AppPaths;
class Environment;
}  // namespace olvex::platform

namespace olvex::shell::bridge {

class Bridge;

inline constexpr std::string_view kDescriptorFileName = "bridge.json";

utils::Result<std::filesystem::path, std::string> descriptor_path(const platform::Environment& env,
                                                                  const platform::AppPaths& paths);

// The descriptor's text for this bridge and process.
std::string descriptor_text(const Bridge& bridge, long pid);

// Creates the folder when missing and writes the file; the file is never readable by anyone
// but the user, not even while it is being written.
utils::Result<void, std::string> write_descriptor(const std::filesystem::path& path, std::string_view text,
                                                  utils::FileOps& ops = utils::system_file_ops());

// What a client needs of a descriptor.
struct DescriptorInfo {
  std::uint16_t port = 0;
  std::string secret;
  long pid = 0;
};

// Reads a descriptor; fails when the file is missing, unreadable or not a descriptor.
utils::Result<DescriptorInfo, std::string> read_descriptor(const std::filesystem::path& path);

void remove_descriptor(const std::filesystem::path& path) noexcept;

}  // namespace olvex::shell::bridge

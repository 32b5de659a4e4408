#pragma once
// The running executable's own path and its folder, fixed once per run.

#include <filesystem>

namespace olvex::platform {

// The full path of the running executable as the kernel reports it. Asked on first use and
// kept; a process that cannot tell its own path cannot find its resources, so that stops it.
struct ExePath {
  const std::filesystem::path& get() const;
};
inline constexpr ExePath EXE_PATH{};

// The folder that holds the executable: the parent of EXE_PATH.
struct CurrentDir {
  const std::filesystem::path& get() const;
};
inline constexpr CurrentDir CURRENT_DIR{};

}  // namespace olvex::platform

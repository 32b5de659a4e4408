#pragma once
// The presence client identifier: the name of this installation at the platform's presence
// service, kept in "olvex.vkelm-client-id" in the data folder and held in memory after its
// first use. A file whose trimmed text is not 8 to 64 ASCII letters, digits, "-" or "_" (a
// byte-order mark, invalid UTF-8, another character) is replaced by a new version 4 UUID,
// written atomically.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kClientIdFileName = "olvex.vkelm-client-id";

// This application's once-only cell, registered on first use (tests register one with file
// operations of their own first).
struct VkelmClientIdCell {
  std::mutex mutex;
  std::optional<std::string> id;
  utils::FileOps* ops = &utils::system_file_ops();
};

// Whether the (trimmed) text may serve as an identifier.
bool is_usable_client_id(std::string_view text);

// The identifier; "SAVE_ERROR" without a data folder or when a new one cannot be written (the
// next call tries again). Blocking file work.
utils::Result<std::string, utils::OlvexError> get_or_create_vkelm_client_id(const shell::AppHandle& app);

}  // namespace olvex::account::helpers::vkelm

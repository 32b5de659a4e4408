#pragma once
// The pages' two commands on memory suggestions: listing the open ones of every instance, and
// answering one (accepting it gives the instance its own fixed maximum memory). Both run their
// file work on the blocking pool and hold the instance map only to copy or change a record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/ignore_records.hpp"
#include "platform/system_resources.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// Where the commands take the machine's memory from; managed by tests that need set totals.
// Without it (or with an empty query) the system is asked.
struct MemoryInfoQuery {
  std::function<utils::Result<platform::MemoryInfo, std::string>()> query;
};

// The open suggestions the instances still fall short of, by "packName" then "instanceId" (byte
// order). A failed memory query fails the command with its text ("Failed to retrieve memory
// info"); the poisoned-lock text of the instance map.
boost::asio::awaitable<utils::Result<std::vector<MemorySuggestionItem>, utils::OlvexError>> list_memory_suggestions(
    shell::AppHandle app);

// Answers the instance's suggestion of `suggested_mb`: nothing happens when the instance has no
// suggestion or one of another amount. Dismissing marks it answered; accepting first saves the
// instance with its own settings at the capped amount ("olvexcfg.json"; a failed save answers the
// I/O error's text and leaves the suggestion open). Errors: "INSTANCE_NOT_FOUND_BY_ID",
// "FILE_OPERATION_ERROR", the memory query's text, the poisoned-lock text.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> answer_memory_suggestion(shell::AppHandle app,
                                                                                        std::string instance_id,
                                                                                        std::uint32_t suggested_mb,
                                                                                        bool apply);

void register_memory_suggestion_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands

#pragma once
// The two Java list commands: retrieve_java_list (refreshes, then answers the whole list) and
// validate_java (null when a version can be learnt for the path, else "JAVA_EXEC_INVALID").
// Both are spawned: they probe on the blocking pool.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/java/java_list.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
class CommandRegistry;
}  // namespace olvex::shell

namespace olvex::launcher_config::java {

boost::asio::awaitable<utils::Result<JavaList, utils::OlvexError>> retrieve_java_list(shell::AppHandle app);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> validate_java(std::string java_path);

void register_java_list_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launcher_config::java

#pragma once
// The launcher's command vocabulary: every command the pages may call, with its argument keys
// in extraction order, each argument's type, and whether the command runs inside the call (on
// the thread that delivers it, the main thread) or is spawned as a task on the shell's runtime.
// The table is data; the handlers live with the modules that own the commands and register
// themselves through shell::CommandRegistry (shell/command_registry.hpp), where the
// dispatcher checks each registration's parameter types against the row of its name.
//
// A row whose command has no registered handler (its module is not built yet) is answered
// like an unknown name: "Command <name> not found".
//
// Argument types are spelled as the registration spells them: "string", "path" (a string
// read as a file path), "boolean", "u32", "u64", "channel", a record or enumeration name
// ("GameDirectory", "PlayerType"), and the forms "optional X", "list of X",
// "map of path to X".

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace olvex::lib {

enum class RunMode : std::uint8_t { InCall, Spawned };

// Marks an argument whose value becomes a file path (a string, or strings and keys inside a
// list, map or record): the dispatcher refuses such a value when any of its texts holds
// U+0000, which no path may hold and which would cut the path short where the system reads it.
// A record with texts of other kinds names its path members (ArgSpec::path_members).
inline constexpr bool kPath = true;

struct ArgSpec {
  std::string_view key;
  std::string_view type;
  bool path = false;
  // For a record argument (or lists and maps of records) that holds texts of other kinds too:
  // the members that become paths, wherever such a record sits in the value. Empty: every text
  // of the argument is a path.
  std::span<const std::string_view> path_members = {};
};

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  RunMode mode = RunMode::Spawned;
  // The subsystem that owns the handler.
  std::string_view owner;
};

// All commands, grouped by owner.
std::span<const CommandSpec> command_table() noexcept;
// The row of exactly this name (byte for byte, case-sensitive), or null. Allocates nothing.
const CommandSpec* find_command(std::string_view name) noexcept;
// The row's position in command_table().
std::size_t command_index(const CommandSpec& spec) noexcept;

}  // namespace olvex::lib

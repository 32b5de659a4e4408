/*
 * Stores command registrations for lookup by name and does the parts of argument decoding that
 * need no templates. For a payload argument, decode_arg calls look_up to get the JSON, then
 * holds_nul_in_path, then the codec; the text functions here word the failures. A decoding error
 * passes through undecodable_arg_text, which swaps the values it counts as secret for their kind.
 * In the registry, entries_ keeps registration order while by_name_ holds positions sorted by
 * name, and both find and insert rely on that sorting.
 */
#include "shell/command_registry.hpp"

#include <algorithm>
#include <vector>

#include "shell/window.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::shell {

std::shared_ptr<Window> CommandContext::window() const { return app.get_window(window_label); }

// Command `save` and key `path` give "invalid args `path` for command `save`: command save missing
// required key path".
std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: command ");
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" expected a value for key ").append(key);
  text.append(" but the IPC call used a bytes payload");
  return text;
}

// A state parameter has no payload key, so decode_arg passes the name of the state's type as
// `key`.
std::string state_not_managed_text(std::string_view command, std::string_view key) {
  std::string text = "state not managed for field `";
  text.append(key).append("` on command `").append(command);
  text.append("`. You must call `.manage()` before using this command");
  return text;
}

std::string nul_in_path_text(std::string_view command, std::string_view key) {
  return invalid_arg_text(command, key, "a path may not hold the character U+0000");
}

namespace {

// "token", "password" and "secret" count anywhere in the name, but "key" only at its end: `apiKey`
// matches and `keyboard` does not. Lowering the name first makes the test ignore ASCII case.
bool is_secret_name(std::string_view name) {
  const std::string lower = utils::ascii_lower(name);
  return lower.find("token") != std::string::npos || lower.find("password") != std::string::npos ||
         lower.find("secret") != std::string::npos || lower.ends_with("key");
}

// Takes every non-null plain value at any depth, for a value whose name already marked it as
// secret. The pointers lead into `value`, which must stay alive and unchanged while `out` is in
// use.
void collect_scalars(const json::Value& value, std::vector<const json::Value*>& out) {
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) collect_scalars(element, out);
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.as_object()) collect_scalars(member, out);
  } else if (!value.is_null()) {
    out.push_back(&value);
  }
}

// Looks for secrets below a name that is not itself secret. {"user":"a","auth":{"apiKey":"b"}}
// yields only "b", and ["a",{"user":"c"}] only "a". A plain value passed in directly adds nothing.
void collect_secrets(const json::Value& value, std::vector<const json::Value*>& out) {
  if (value.is_array()) {
    // A record may come as an array of its members in order: nothing there names a member, so
    // any of its values may be a secret (and a short array puts a token where another member
    // was expected). Every plain value of an array is named by its kind alone; an object in it
    // names its members itself.
    for (const json::Value& element : value.as_array()) {
      if (element.is_array() || element.is_object()) {
        collect_secrets(element, out);
      } else if (!element.is_null()) {
        out.push_back(&element);
      }
    }
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.as_object()) {
      if (is_secret_name(name)) {
        collect_scalars(member, out);
      } else {
        collect_secrets(member, out);
      }
    }
  }
}

std::string_view kind_word(const json::Unexpected& found) {
  switch (found.kind) {
    case json::Unexpected::Kind::Bool: return "boolean";
    case json::Unexpected::Kind::Unsigned:
    case json::Unexpected::Kind::Signed: return "integer";
    case json::Unexpected::Kind::Float: return "floating point";
    case json::Unexpected::Kind::Str: return "string";
    default: return "";
  }
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty text matches everywhere and the loop would
// not end.
void replace_all(std::string& text, const std::string& from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string undecodable_arg_text(std::string_view command, std::string_view key, const json::Value& value,
                                 std::string reason) {
  std::vector<const json::Value*> secrets;
  // A secret argument name covers the whole value; otherwise the member names inside it decide.
  // With neither, the list stays empty and the reason goes out as it came.
  if (is_secret_name(key)) {
    collect_scalars(value, secrets);
  } else {
    collect_secrets(value, secrets);
  }
  for (const json::Value* secret : secrets) {
    const json::Unexpected found = secret->unexpected();
    // This works by matching text: json::describe must spell the value just as the decoder did in
    // `reason`, or nothing is replaced.
    replace_all(reason, json::describe(found), kind_word(found));
    // An enumeration quotes the spelling it did not know.
    if (secret->is_string()) replace_all(reason, "unknown variant `" + secret->as_string() + "`", "unknown variant");
  }
  return invalid_arg_text(command, key, reason);
}

bool holds_nul(const json::Value& value) noexcept {
  // Searching for a char matters here: the literal "\0" passed as a C string would be an empty
  // text, which is found in every string.
  constexpr char kNul = '\0';
  if (value.is_string()) return value.as_string().find(kNul) != std::string::npos;
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) {
      if (holds_nul(element)) return true;
    }
    return false;
  }
  if (value.is_object()) {
    for (const auto& [name, member] : value.as_object()) {
      if (name.find(kNul) != std::string::npos || holds_nul(member)) return true;
    }
  }
  return false;
}

namespace {

// Passes through lists and unmarked members until it meets a marked name, then checks everything
// beneath it. With `oldFilePath` marked, a U+0000 in [{"oldFilePath":...}] counts, while one in a
// sibling `name` does not. Text outside any marked member is ignored.
bool holds_nul_in_members(const json::Value& value, std::span<const std::string_view> members) noexcept {
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) {
      if (holds_nul_in_members(element, members)) return true;
    }
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.as_object()) {
      const bool marked = std::find(members.begin(), members.end(), name) != members.end();
      if (marked ? holds_nul(member) : holds_nul_in_members(member, members)) return true;
    }
  }
  return false;
}

}  // namespace

// A position beyond the end of path_args counts as no path. An empty member list means the whole
// argument is checked, object keys included.
bool holds_nul_in_path(const ArgumentSource& source, std::size_t position, const json::Value& value) noexcept {
  if (source.path_args == nullptr || position >= source.path_args->size() || !(*source.path_args)[position]) {
    return false;
  }
  if (source.path_members != nullptr && position < source.path_members->size() &&
      !(*source.path_members)[position].empty()) {
    return holds_nul_in_members(value, (*source.path_members)[position]);
  }
  return holds_nul(value);
}

namespace detail {

json::Value error_value(const utils::OlvexError& error) { return json::Value(error.message); }

// An absent key is a success holding a null pointer, because only decode_arg knows whether the
// parameter is optional. The position is checked first, since the bytes payload text needs the
// key. The pointer returned leads into the call's payload.
utils::Result<ArgLookup, std::string> look_up(const ArgumentSource& source, std::size_t position) {
  const std::string& command = source.context->command;
  if (position >= source.keys->size()) {
    return utils::fail("command " + command + " has no argument key at position " + std::to_string(position));
  }
  const std::string& key = (*source.keys)[position];
  if (source.call->raw_payload) return utils::fail(bytes_payload_text(command, key));
  const json::Value& payload = source.call->payload;
  // A payload that is not an object holds no keys; every required argument is then missing.
  return ArgLookup{payload.find(key)};
}

}  // namespace detail

// Binary search over by_name_, comparing through entries_, so each stored position must be valid
// and the names in ascending order. With entries "b", "a" by_name_ is {1, 0}, and searching "b"
// gives its second element.
std::vector<std::size_t>::const_iterator CommandRegistry::first_not_before(std::string_view name) const {
  return std::lower_bound(by_name_.begin(), by_name_.end(), name,
                          [this](std::size_t i, std::string_view n) { return entries_[i].name < n; });
}

// The pointer leads into the entries_ vector, so a later insert may leave it dangling.
const CommandRegistration* CommandRegistry::find(std::string_view name) const {
  const auto at = first_not_before(name);
  if (at == by_name_.end() || entries_[*at].name != name) return nullptr;
  return &entries_[*at];
}

// The first registration of a name wins. Each later one only adds its name to duplicates_, so a
// name registered three times is listed there twice.
void CommandRegistry::insert(CommandRegistration entry) {
  const auto at = first_not_before(entry.name);
  if (at != by_name_.end() && entries_[*at].name == entry.name) {
    duplicates_.push_back(entry.name);
    return;
  }
  // entries_.size() is the position the entry is about to take, so this must come before the
  // push_back.
  by_name_.insert(at, entries_.size());
  entries_.push_back(std::move(entry));
}

}  // namespace olvex::shell

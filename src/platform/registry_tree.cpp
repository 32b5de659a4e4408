#include "platform/registry_tree.hpp"

#include <charconv>
#include <cstdio>

namespace olvex::platform {
namespace {

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `rest` and moves past it.
std::optional<std::string> take_quoted(std::string_view& rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  while (i < rest.size()) {
    const char c = rest[i++];
    if (c == '"') {
      rest.remove_prefix(i);
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= rest.size()) return std::nullopt;
    const char e = rest[i++];
    switch (e) {
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      case 'x': {
        if (i + 2 > rest.size()) return std::nullopt;
        const int high = hex_digit(rest[i]);
        const int low = hex_digit(rest[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<RegistryValue> parse_value(std::string_view text) {
  const auto number = [&](std::string_view prefix, RegistryValueKind kind) -> std::optional<RegistryValue> {
    auto value = parse_hex32(text.substr(prefix.size()));
    if (!value) return std::nullopt;
    return RegistryValue{kind, {}, *value};
  };
  const auto quoted = [&](std::string_view prefix, RegistryValueKind kind) -> std::optional<RegistryValue> {
    std::string_view rest = text.substr(prefix.size());
    auto value = take_quoted(rest);
    if (!value || !rest.empty()) return std::nullopt;
    return RegistryValue{kind, std::move(*value), 0};
  };
  if (text.starts_with("dword:")) return number("dword:", RegistryValueKind::dword);
  if (text.starts_with("dword-be:")) return number("dword-be:", RegistryValueKind::dword_big_endian);
  if (text.starts_with("expand:")) return quoted("expand:", RegistryValueKind::expand_string);
  if (text.starts_with("multi:")) return quoted("multi:", RegistryValueKind::multi_string);
  return quoted("", RegistryValueKind::string);
}

void append_value(std::string& out, const RegistryValue& value) {
  char hex[9];
  switch (value.kind) {
    case RegistryValueKind::string: break;
    case RegistryValueKind::expand_string: out += "expand:"; break;
    case RegistryValueKind::multi_string: out += "multi:"; break;
    case RegistryValueKind::dword:
    case RegistryValueKind::dword_big_endian:
      out += value.kind == RegistryValueKind::dword ? "dword:" : "dword-be:";
      std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(value.number));
      out += hex;
      return;
  }
  append_quoted(out, value.text);
}

}  // namespace

std::optional<std::string> RegistryValue::as_text() const {
  switch (kind) {
    case RegistryValueKind::string:
    case RegistryValueKind::expand_string:
    case RegistryValueKind::multi_string: return text;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> RegistryValue::as_number() const {
  if (kind == RegistryValueKind::dword || kind == RegistryValueKind::dword_big_endian) return number;
  return std::nullopt;
}

std::string fold_registry_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool is_valid_key_path(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  if (path.find("\\\\") != std::string_view::npos) return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string format_registry_tree(const RegistryTree& tree) {
  std::string out = "# Olvex per-user registry\n";
  for (const auto& [folded, key] : tree) {
    out += "[" + key.path + "]\n";
    for (const auto& [folded_name, entry] : key.values) {
      append_quoted(out, entry.first);
      out.push_back('=');
      append_value(out, entry.second);
      out.push_back('\n');
    }
  }
  return out;
}

utils::Result<RegistryTree, std::string> parse_registry_tree(std::string_view text) {
  RegistryTree tree;
  RegistryKey* current = nullptr;
  std::size_t line_number = 0;
  std::size_t start = 0;
  const auto bad = [&](std::string_view what) {
    return utils::fail("line " + std::to_string(line_number) + ": " + std::string(what));
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[') {
      if (line.back() != ']') return bad("unterminated key");
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!is_valid_key_path(path)) return bad("invalid key path");
      auto [it, inserted] = tree.try_emplace(fold_registry_name(path), RegistryKey{std::string(path), {}});
      if (!inserted) return bad("key listed twice");
      current = &it->second;
      continue;
    }
    if (current == nullptr) return bad("value outside a key");
    std::string_view rest = line;
    auto name = take_quoted(rest);
    if (!name || rest.empty() || rest.front() != '=') return bad("malformed value name");
    rest.remove_prefix(1);
    auto value = parse_value(rest);
    if (!value) return bad("malformed value");
    const auto [it, inserted] =
        current->values.try_emplace(fold_registry_name(*name), std::move(*name), std::move(*value));
    if (!inserted) return bad("value listed twice");
  }
  // A file written by hand may leave out a parent; the tree always has them.
  RegistryTree parents;
  for (const auto& [folded, key] : tree) {
    for (std::size_t cut = key.path.rfind('\\'); cut != std::string::npos && cut > 0;
         cut = key.path.rfind('\\', cut - 1)) {
      const std::string parent = key.path.substr(0, cut);
      if (!tree.contains(fold_registry_name(parent))) {
        parents.try_emplace(fold_registry_name(parent), RegistryKey{parent, {}});
      }
    }
  }
  tree.merge(parents);
  return tree;
}

}  // namespace olvex::platform

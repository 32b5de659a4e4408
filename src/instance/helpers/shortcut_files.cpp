/*
 * Builds the label, link and file texts of a shortcut as strings and touches no disk. The label
 * starts from instance_label, then loses forbidden characters, device names and trailing dots or
 * spaces before it is cut to length. The desktop entry escapes its values itself, while the
 * Internet Shortcut takes link and icon path as given.
 */
#include "instance/helpers/shortcut_files.hpp"

#include <algorithm>

#include "platform/desktop_entry.hpp"
#include "utils/url/url.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/windows_file_name.hpp"

namespace olvex::instance::helpers {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

std::string without_forbidden_characters(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const auto c = utils::next_utf8(text, pos);
    if (!c) {
      out += utils::kReplacementCharacter;
      continue;
    }
    if (*c <= 0x1F || (*c >= 0x80 && *c <= 0x9F)) continue;
    // The range test must come before the narrowing cast: U+012F would otherwise shrink to 0x2F, a
    // "/", and be dropped.
    if (*c < 0x80 && std::string_view("/?<>\\:*|\"").find(static_cast<char>(*c)) != std::string_view::npos) continue;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

// The longest prefix of at most `limit` bytes that ends between two characters.
std::string cut_to_bytes(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // If byte 255 continues a character, the cut moves back to that character's first byte: 254
  // ASCII letters and a two-byte "é" are cut to 254 bytes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

// The reference points into `instance`, so it must not outlive it.
const std::string& instance_label(const Instance& instance) {
  return utils::is_unicode_blank(instance.display_name) ? instance.name : instance.display_name;
}

std::string shortcut_file_label(const Instance& instance) {
  std::string safe = without_forbidden_characters(instance_label(instance));
  if (std::all_of(safe.begin(), safe.end(), [](char c) { return c == '.'; })) safe.clear();
  if (utils::is_windows_device_name(safe)) safe.clear();
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  safe = cut_to_bytes(std::move(safe), kMaxNameBytes);
  if (utils::is_unicode_blank(safe)) return instance.name;
  return safe;
}

std::string launch_link(std::string_view instance_id) {
  std::string encoded = utils::url::form_urlencode(instance_id);
  // A "+" in the value is encoded as "%2B", so every "+" left stands for a space.
  std::string out;
  for (char c : encoded) out += c == '+' ? std::string("%20") : std::string(1, c);
  return "olvex://launch?id=" + out;
}

// Neither argument is escaped, so a line break in one would start a new line of the file.
std::string internet_shortcut_text(std::string_view link, const std::filesystem::path& icon) {
  std::string text = "[InternetShortcut]\n";
  text += "URL=" + std::string(link) + "\n";
  text += "IconFile=" + icon.string() + "\n";
  text += "IconIndex=0\n";
  return text;
}

std::string desktop_entry_text(std::string_view name, const std::filesystem::path& executable, std::string_view link,
                               const std::filesystem::path& icon) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + platform::desktop_entry_value(name) + "\n";
  // Each argument is quoted on its own, so a space in the path does not split it; the joined line
  // is then escaped once more as a value, the layer a reader removes first.
  text += "Exec=" +
          platform::desktop_entry_value(platform::desktop_entry_exec_argument(executable.string()) + " " +
                                        platform::desktop_entry_exec_argument(link)) +
          "\n";
  text += "Icon=" + platform::desktop_entry_value(icon.string()) + "\n";
  text += "Terminal=false\n";
  return text;
}

}  // namespace olvex::instance::helpers

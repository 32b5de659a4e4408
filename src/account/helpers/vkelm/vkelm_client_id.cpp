#include "account/helpers/vkelm/vkelm_client_id.hpp"

#include <cstdint>
#include <utility>

#include "account/account_error.hpp"
#include "platform/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/uuid.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length in bytes (the text is valid UTF-8).
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
  const std::uint32_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F), 2};
  if (lead < 0xF0) return {((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F), 3};
  return {((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F),
          4};
}

utils::Result<std::string, utils::OlvexError> save_error() {
  return utils::fail(utils::OlvexError(AccountError::SaveError));
}

VkelmClientIdCell& client_id_cell(const shell::AppHandle& app) {
  if (VkelmClientIdCell* cell = app.try_state<VkelmClientIdCell>()) return *cell;
  app.managed().emplace<VkelmClientIdCell>();
  return app.state<VkelmClientIdCell>();
}

}  // namespace

bool is_usable_client_id(std::string_view text) {
  if (text.size() < 8 || text.size() > 64) return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    auto [c, length] = code_point_at(text, 0);
    if (!is_unicode_space(c)) break;
    text.remove_prefix(length);
  }
  for (;;) {
    if (text.empty()) return text;
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [c, length] = code_point_at(text, start);
    if (!is_unicode_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

utils::Result<std::string, utils::OlvexError> get_or_create_vkelm_client_id(const shell::AppHandle& app) {
  VkelmClientIdCell& cell = client_id_cell(app);
  {
    std::lock_guard lock(cell.mutex);
    if (cell.id) return *cell.id;
  }
  auto data_dir = app.paths().app_data_dir();
  if (!data_dir) return save_error();
  const std::filesystem::path path = *data_dir / kClientIdFileName;
  std::string id;
  if (auto text = utils::read_text_file(path)) {
    const std::string_view trimmed = trim_unicode_space(*text);
    if (is_usable_client_id(trimmed)) id = std::string(trimmed);
  }
  if (id.empty()) {
    id = utils::Uuid::v4().hyphenated();
    if (!utils::write_file_atomically(path, id, *cell.ops)) return save_error();
  }
  std::lock_guard lock(cell.mutex);
  if (!cell.id) cell.id = id;
  return id;
}

}  // namespace olvex::account::helpers::vkelm

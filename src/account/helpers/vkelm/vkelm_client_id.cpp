#include "account/helpers/vkelm/vkelm_client_id.hpp"

#include <cstdint>
#include <utility>

#include "account/account_error.hpp"
#include "platform/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/uuid.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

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
    const std::string_view trimmed = utils::trim_unicode_white_space(*text);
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

#include "platform/user_registry.hpp"

#include "platform/app_paths.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using utils::IoError;
using utils::IoErrorKind;

IoError invalid_key(std::string_view key) {
  return IoError::custom(IoErrorKind::InvalidInput, "invalid registry key path: " + std::string(key));
}

void add_key_with_ancestors(RegistryTree& tree, std::string_view key) {
  for (std::size_t cut = key.find('\\');; cut = key.find('\\', cut + 1)) {
    const std::string_view prefix = key.substr(0, cut);
    tree.try_emplace(fold_registry_name(prefix), RegistryKey{std::string(prefix), {}});
    if (cut == std::string_view::npos) return;
  }
}

}  // namespace

utils::Result<std::unique_ptr<FileUserRegistry>, IoError> FileUserRegistry::open(fs::path file) {
  auto text = utils::read_file(file);
  // No file yet (or no folder for it yet) is an empty registry.
  if (!text && text.error().kind() != IoErrorKind::NotFound &&
      text.error().kind() != IoErrorKind::NotADirectory) {
    return utils::fail(text.error());
  }
  RegistryTree tree;
  if (text) {
    auto parsed = parse_registry_tree(*text);
    if (!parsed) {
      return utils::fail(IoError::custom(
          IoErrorKind::InvalidData, "unreadable registry file " + file.string() + ": " + parsed.error()));
    }
    tree = std::move(*parsed);
  }
  return std::unique_ptr<FileUserRegistry>(new FileUserRegistry(std::move(file), std::move(tree)));
}

FileUserRegistry::FileUserRegistry(fs::path file, RegistryTree tree)
    : file_(std::move(file)), tree_(std::move(tree)) {}

utils::Result<void, IoError> FileUserRegistry::commit(RegistryTree next) {
  OLVEX_CHECK(utils::create_dir_all(file_.parent_path()));
  OLVEX_CHECK(utils::write_file_atomically(file_, format_registry_tree(next)));
  tree_ = std::move(next);
  return utils::ok;
}

bool FileUserRegistry::key_exists(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return tree_.contains(fold_registry_name(key));
}

utils::Result<void, IoError> FileUserRegistry::create_key(std::string_view key) {
  if (!is_valid_key_path(key)) return utils::fail(invalid_key(key));
  std::lock_guard lock(mutex_);
  if (tree_.contains(fold_registry_name(key))) return utils::ok;
  RegistryTree next = tree_;
  add_key_with_ancestors(next, key);
  return commit(std::move(next));
}

std::optional<RegistryValue> FileUserRegistry::get_value(std::string_view key,
                                                         std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto k = tree_.find(fold_registry_name(key));
  if (k == tree_.end()) return std::nullopt;
  const auto v = k->second.values.find(fold_registry_name(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

utils::Result<void, IoError> FileUserRegistry::set_value(std::string_view key, std::string_view name,
                                                         RegistryValue value) {
  if (!is_valid_key_path(key)) return utils::fail(invalid_key(key));
  std::lock_guard lock(mutex_);
  RegistryTree next = tree_;
  add_key_with_ancestors(next, key);
  auto& values = next.at(fold_registry_name(key)).values;
  const std::string folded = fold_registry_name(name);
  const auto existing = values.find(folded);
  // Like the registry, a rewritten value keeps the name it was first written with.
  std::string stored_name = existing != values.end() ? existing->second.first : std::string(name);
  if (existing != values.end() && existing->second.second == value) return utils::ok;
  values.insert_or_assign(folded, std::pair{std::move(stored_name), std::move(value)});
  return commit(std::move(next));
}

utils::Result<bool, IoError> FileUserRegistry::delete_value(std::string_view key,
                                                            std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto k = tree_.find(fold_registry_name(key));
  if (k == tree_.end() || !k->second.values.contains(fold_registry_name(name))) return false;
  RegistryTree next = tree_;
  next.at(k->first).values.erase(fold_registry_name(name));
  OLVEX_CHECK(commit(std::move(next)));
  return true;
}

utils::Result<bool, IoError> FileUserRegistry::delete_key_tree(std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::string folded = fold_registry_name(key);
  if (!tree_.contains(folded)) return false;
  RegistryTree next = tree_;
  const std::string below = folded + "\\";
  std::erase_if(next, [&](const auto& entry) {
    return entry.first == folded || entry.first.starts_with(below);
  });
  OLVEX_CHECK(commit(std::move(next)));
  return true;
}

utils::Result<fs::path, std::string> user_registry_file(const AppPaths& paths) {
  OLVEX_TRY(fs::path dir, paths.app_config_dir());
  return dir / "user-registry.txt";
}

}  // namespace olvex::platform

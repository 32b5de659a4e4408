#include "platform/user_registry.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/app_paths.hpp"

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

// The file's bytes; nothing when it does not exist.
utils::Result<std::optional<std::string>, IoError> read_text_file_if_present(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::optional<std::string>();
    return utils::fail(IoError::from_errno(errno != 0 ? errno : EIO));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return utils::fail(IoError::from_errno(EIO));
  return std::optional<std::string>(std::move(text));
}

// TEMPORARY until the shared atomic writer lands.
utils::Result<void, IoError> write_text_file_atomically(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return utils::fail(IoError::from_error_code(ec));
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return utils::fail(IoError::from_errno(EIO));
  }
  fs::rename(temp, file, ec);
  if (ec) return utils::fail(IoError::from_error_code(ec));
  return utils::ok;
}

}  // namespace

utils::Result<std::unique_ptr<FileUserRegistry>, IoError> FileUserRegistry::open(fs::path file) {
  OLVEX_TRY(std::optional<std::string> text, read_text_file_if_present(file));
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
  OLVEX_CHECK(write_text_file_atomically(file_, format_registry_tree(next)));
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

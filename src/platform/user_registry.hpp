#pragma once
// A stand-in for the Windows per-user registry (HKEY_CURRENT_USER), kept in one file under the
// application's config folder. It holds what the launcher writes there on Windows: the
// deep-link scheme's keys below Software\Classes and the proxy values below
// Software\Microsoft\Windows\CurrentVersion\Internet Settings. Every change is written to the
// file before the call returns, atomically, so a crash leaves the old or the new contents.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_tree.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {

class AppPaths;

class UserRegistry {
 public:
  virtual ~UserRegistry() = default;

  virtual bool key_exists(std::string_view key) const = 0;
  // Creates the key and its missing ancestors; an existing key is left as it is.
  virtual utils::Result<void, utils::IoError> create_key(std::string_view key) = 0;
  // Nothing when the key or the value does not exist. The empty name is the default value.
  virtual std::optional<RegistryValue> get_value(std::string_view key,
                                                 std::string_view name) const = 0;
  // Creates the key as needed and replaces a value of the same name, whatever its kind.
  virtual utils::Result<void, utils::IoError> set_value(std::string_view key, std::string_view name,
                                                        RegistryValue value) = 0;
  // Answers whether there was such a value.
  virtual utils::Result<bool, utils::IoError> delete_value(std::string_view key,
                                                           std::string_view name) = 0;
  // The key with all its subkeys and values; answers whether the key existed.
  virtual utils::Result<bool, utils::IoError> delete_key_tree(std::string_view key) = 0;
};

class FileUserRegistry final : public UserRegistry {
 public:
  // Reads the file; a missing file is an empty registry. A file that cannot be read or
  // understood is an error, and is never overwritten.
  static utils::Result<std::unique_ptr<FileUserRegistry>, utils::IoError> open(
      std::filesystem::path file);

  bool key_exists(std::string_view key) const override;
  utils::Result<void, utils::IoError> create_key(std::string_view key) override;
  std::optional<RegistryValue> get_value(std::string_view key, std::string_view name) const override;
  utils::Result<void, utils::IoError> set_value(std::string_view key, std::string_view name,
                                                RegistryValue value) override;
  utils::Result<bool, utils::IoError> delete_value(std::string_view key,
                                                   std::string_view name) override;
  utils::Result<bool, utils::IoError> delete_key_tree(std::string_view key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  FileUserRegistry(std::filesystem::path file, RegistryTree tree);
  // Writes `next` and, once it is on disk, makes it the current tree.
  utils::Result<void, utils::IoError> commit(RegistryTree next);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  RegistryTree tree_;
};

// "user-registry.txt" in the application's config folder.
utils::Result<std::filesystem::path, std::string> user_registry_file(const AppPaths& paths);

}  // namespace olvex::platform

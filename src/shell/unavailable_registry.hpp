#pragma once
// Stands in for the per-user registry when its file cannot be opened: reads find nothing and
// every change fails with the reason the file could not be opened, so the launcher still starts
// and the features that write there report why they could not.

#include <string>

#include "platform/user_registry.hpp"

namespace olvex::shell {

class UnavailableRegistry final : public platform::UserRegistry {
 public:
  explicit UnavailableRegistry(std::string reason) : reason_(std::move(reason)) {}

  bool key_exists(std::string_view) const override { return false; }
  utils::Result<void, utils::IoError> create_key(std::string_view) override { return refuse(); }
  std::optional<platform::RegistryValue> get_value(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
  utils::Result<void, utils::IoError> set_value(std::string_view, std::string_view,
                                                platform::RegistryValue) override {
    return refuse();
  }
  utils::Result<bool, utils::IoError> delete_value(std::string_view, std::string_view) override {
    return refuse();
  }
  utils::Result<bool, utils::IoError> delete_key_tree(std::string_view) override { return refuse(); }

 private:
  utils::Unexpected<utils::IoError> refuse() const {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, reason_));
  }
  std::string reason_;
};

}  // namespace olvex::shell

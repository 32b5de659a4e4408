/*
 * Decides whether the stored account may publish or delete, by looking up its group through
 * PublisherAccess and testing it. Both checks run the same steps in check_group and differ only in
 * the predicate and the refusal text.
 */
#include "instance/modpack_publish/role_check.hpp"

#include <optional>
#include <string>

namespace olvex::instance::modpack_publish {

using utils::OlvexError;

namespace {

using GroupTest = bool (*)(std::string_view) noexcept;

utils::Result<void, OlvexError> check_group(const shell::AppHandle& app, const PublisherAccess& access,
                                            GroupTest allowed, std::string_view refusal) {
  if (!access.user_group) return utils::fail(OlvexError(kSignInFirst));
  auto group = access.user_group(app);
  // The result has two layers: a failed lookup passes its own error on, while a successful one
  // without a group means signed out. An empty group name is still a group, so it reaches the
  // predicate and gets the refusal text.
  if (!group) return utils::fail(std::move(group).error());
  if (!*group) return utils::fail(OlvexError(kSignInFirst));
  if (!allowed(**group)) return utils::fail(OlvexError(refusal));
  return utils::ok;
}

}  // namespace

bool is_publisher_group(std::string_view group) noexcept {
  return group == "admin" || group == "super_admin" || group == "server_manager" || group == "platform_manager";
}

bool is_administrator_group(std::string_view group) noexcept { return group == "admin" || group == "super_admin"; }

utils::Result<void, OlvexError> check_publisher_role(const shell::AppHandle& app, const PublisherAccess& access) {
  return check_group(app, access, &is_publisher_group, kNoModpackRights);
}

utils::Result<void, OlvexError> check_administrator_role(const shell::AppHandle& app, const PublisherAccess& access) {
  return check_group(app, access, &is_administrator_group, kOnlyAdminsDelete);
}

}  // namespace olvex::instance::modpack_publish

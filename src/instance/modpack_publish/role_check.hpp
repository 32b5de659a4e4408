#pragma once
// Who may change the community's modpack channel: the stored vKelm account's user group decides,
// as the launcher last fetched it (no request is sent; a group changed on the platform counts
// once the account is fetched again). Groups compare byte for byte.

#include <string_view>

#include "instance/modpack_publish/service_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish {

// "Sign in to the Kelmcraft account first."
inline constexpr std::string_view kSignInFirst = "请先登录Kelmcraft账号";
// "The current Kelmcraft account has no modpack management rights."
inline constexpr std::string_view kNoModpackRights = "当前Kelmcraft账号没有整合包管理权限";
// "Only administrators can delete campus modpacks."
inline constexpr std::string_view kOnlyAdminsDelete = "只有管理员可以删除校内整合包";

// "admin", "super_admin", "server_manager", "platform_manager".
bool is_publisher_group(std::string_view group) noexcept;
// "admin", "super_admin".
bool is_administrator_group(std::string_view group) noexcept;

// Nothing for a publisher group; the sign-in text without a stored vKelm account, the rights
// text for any other group (the empty one included), or the poisoned-lock text.
utils::Result<void, utils::OlvexError> check_publisher_role(const shell::AppHandle& app, const PublisherAccess& access);

// The deletion's stricter test: administrators only, else kOnlyAdminsDelete.
utils::Result<void, utils::OlvexError> check_administrator_role(const shell::AppHandle& app,
                                                                const PublisherAccess& access);

}  // namespace olvex::instance::modpack_publish

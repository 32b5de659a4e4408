#include "account/platform_settings.hpp"

#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

std::string with_path(std::string_view path) {
  auto root = utils::url::Url::parse(utils::addresses::kCommunityWebAddress);
  if (!root) return std::string(path);
  std::string out = root->scheme() + "://" + root->host();
  if (root->port()) out += ":" + std::to_string(*root->port());
  return out + std::string(path);
}

}  // namespace

const std::string& platform_root_url() {
  static const std::string url = with_path("/");
  return url;
}

const std::string& builtin_server_root() {
  static const std::string url = with_path("/skinapi/");
  return url;
}

const std::string& platform_host() {
  static const std::string host = [] {
    auto root = utils::url::Url::parse(utils::addresses::kCommunityWebAddress);
    return root ? root->host() : std::string();
  }();
  return host;
}

const std::string& platform_openid_configuration_url() {
  static const std::string url = with_path("/.well-known/openid-configuration");
  return url;
}

const std::string& platform_redirect_uri() {
  static const std::string url = with_path("/oauth/device-callback");
  return url;
}

}  // namespace olvex::account

#pragma once
// Downloading a skin or cape picture for a Texture through the shared plain client. The status
// is not looked at: any answer whose body is a picture gives it.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "account/account_error.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::account {

// NETWORK_ERROR when the request cannot be built or sent, PARSE_ERROR when the body cannot be
// read or is not a picture.
boost::asio::awaitable<utils::Result<utils::image::TextureImage, AccountError>> fetch_texture_image(
    tasks::net::HttpClient client, std::string url);
boost::asio::awaitable<utils::Result<utils::image::TextureImage, AccountError>> fetch_texture_image(
    shell::AppHandle app, std::string url);

}  // namespace olvex::account

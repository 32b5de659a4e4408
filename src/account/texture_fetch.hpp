#pragma once
// Downloading a skin or cape picture for a Texture through the shared plain client. The status
// is not looked at: any answer whose body is a picture gives it.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "account/account_error.hpp"
#include "account/player_info.hpp"
#include "account/vkelm_records.hpp"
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

// A platform texture as a stored one of `type`: the picture downloaded from its url, the slim
// model only for "slim" exactly, and its hash as the source hash unless it stands for a local
// backup. Nothing is stored.
boost::asio::awaitable<utils::Result<Texture, AccountError>> fetch_platform_texture(shell::AppHandle app,
                                                                                   const VkelmTexture& record,
                                                                                   TextureType type);

}  // namespace olvex::account

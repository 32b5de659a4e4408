/*
 * Downloads a texture picture and turns it into the account's stored form. Both overloads of
 * fetch_texture_image share one path, from parsing the url through a GET and a capped body read to
 * decoding, and the first step that fails ends it. fetch_platform_texture waits for that picture,
 * passes an error on unchanged and adds the record's details.
 */
#include "account/texture_fetch.hpp"

#include <span>

#include "tasks/net/request.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

// Skins and capes are small; the decoder's own cap bounds what a picture may claim.
constexpr std::size_t kBodyLimit = std::size_t{16} << 20;

}  // namespace

boost::asio::awaitable<utils::Result<utils::image::TextureImage, AccountError>> fetch_texture_image(
    tasks::net::HttpClient client, std::string url) {
  auto parsed = utils::url::Url::parse(url);
  if (!parsed) co_return utils::fail(AccountError::NetworkError);
  auto response = co_await client.send(tasks::net::Request::get(std::move(*parsed)));
  if (!response) co_return utils::fail(AccountError::NetworkError);
  // Reading is capped at 16 << 20 = 16777216 bytes; a failed read counts as a bad body, not as a
  // network failure.
  auto body = co_await response->read_all(kBodyLimit);
  if (!body) co_return utils::fail(AccountError::ParseError);
  auto image = utils::image::decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
  if (!image) co_return utils::fail(AccountError::ParseError);
  co_return std::move(image).value();
}

boost::asio::awaitable<utils::Result<utils::image::TextureImage, AccountError>> fetch_texture_image(
    shell::AppHandle app, std::string url) {
  // Not a coroutine itself: the client and the url are handed by value to the one above, whose
  // frame keeps them while it is suspended.
  return fetch_texture_image(app.state<tasks::net::HttpClient>(), std::move(url));
}

// The record is a reference and is read again after the download, so the caller keeps it alive
// until the awaitable has finished.
boost::asio::awaitable<utils::Result<Texture, AccountError>> fetch_platform_texture(shell::AppHandle app,
                                                                                   const VkelmTexture& record,
                                                                                   TextureType type) {
  auto image = co_await fetch_texture_image(app, record.url);
  if (!image) co_return utils::fail(image.error());
  Texture texture;
  texture.texture_type = type;
  texture.image = std::move(*image);
  texture.model = record.model == "slim" ? SkinModel::Slim : SkinModel::Default;
  if (!record.local_backup) texture.source_hash = record.hash;
  co_return texture;
}

}  // namespace olvex::account

#include "account/local_auth_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "utils/hex.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account {

void ProfileRegistry::upsert(PlayerInfo player) {
  Entry entry;
  for (const Texture& texture : player.textures) {
    entry.hashes.push_back(texture_hash(texture.image.pixels()));
    auto png = utils::image::encode_png_texture(texture.image.pixels(), texture.image.width(), texture.image.height());
    entry.pngs.push_back(png ? std::string(png->begin(), png->end()) : std::string());
  }
  entry.player = std::move(player);
  std::lock_guard lock(mutex_);
  for (Entry& stored : entries_) {
    if (stored.player.uuid == entry.player.uuid) {
      stored = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

std::optional<PlayerInfo> ProfileRegistry::find_by_name(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const Entry& stored : entries_) {
    if (stored.player.name == name) return stored.player;
  }
  return std::nullopt;
}

std::optional<PlayerInfo> ProfileRegistry::find_by_uuid(const utils::Uuid& uuid) const {
  std::lock_guard lock(mutex_);
  for (const Entry& stored : entries_) {
    if (stored.player.uuid == uuid) return stored.player;
  }
  return std::nullopt;
}

std::optional<std::string> ProfileRegistry::find_texture_png(std::string_view hash) const {
  std::lock_guard lock(mutex_);
  for (const Entry& stored : entries_) {
    for (std::size_t i = 0; i < stored.hashes.size(); ++i) {
      // A picture the encoder refused (only an empty one) is not served.
      if (stored.hashes[i] == hash && !stored.pngs[i].empty()) return stored.pngs[i];
    }
  }
  return std::nullopt;
}

std::size_t ProfileRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void upsert_local_yggdrasil_profile(ProfileRegistry& profiles, PlayerInfo player) { profiles.upsert(std::move(player)); }

std::optional<PlayerInfo> find_local_yggdrasil_profile_by_name(const ProfileRegistry& profiles, std::string_view name) {
  return profiles.find_by_name(name);
}

ReservedListener::~ReservedListener() {
  if (fd_ >= 0) ::close(fd_);
}

utils::Result<std::pair<std::uint16_t, std::shared_ptr<const ReservedListener>>, std::string> reserve_free_port(
    std::uint16_t first) {
  for (std::uint32_t port = first; port <= 65535; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 128) == 0) {
      return std::pair{static_cast<std::uint16_t>(port), std::make_shared<const ReservedListener>(fd)};
    }
    ::close(fd);
  }
  OLVEX_LOG_ERROR("app_lib::utils::sys_info", "No free port found.");
  return utils::fail(std::string("No free port found"));
}

utils::Result<std::uint16_t, std::string> find_free_port(std::uint16_t first) {
  OLVEX_TRY(auto reserved, reserve_free_port(first));
  return reserved.first;
}

// ---------------------------------------------------------------------------------------------

struct ServerKeyPair::Impl {
  enum class Phase { Idle, Running, Done, Failed };
  mutable std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Idle;
  std::string failure;
  EVP_PKEY* key = nullptr;
  std::string pem;
  json::Value metadata;

  // Runs outside the lock; publishes the outcome under it.
  void generate() {
    EVP_PKEY* made = nullptr;
    std::string text;
    std::string error;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 4096) <= 0 ||
        EVP_PKEY_keygen(ctx, &made) <= 0 || made == nullptr) {
      error = "Failed to generate private key";
    }
    EVP_PKEY_CTX_free(ctx);
    if (error.empty()) {
      BIO* out = BIO_new(BIO_s_mem());
      char* data = nullptr;
      if (out != nullptr && PEM_write_bio_PUBKEY(out, made) == 1) {
        const long size = BIO_get_mem_data(out, &data);
        if (size > 0) text.assign(data, static_cast<std::size_t>(size));
      }
      BIO_free(out);
      if (text.empty()) error = "Failed to encode public key";
    }
    std::lock_guard lock(mutex);
    if (error.empty()) {
      key = made;
      pem = std::move(text);
      metadata = local_metadata_document(pem);
      phase = Phase::Done;
    } else {
      EVP_PKEY_free(made);
      failure = std::move(error);
      phase = Phase::Failed;
    }
    changed.notify_all();
  }
};

ServerKeyPair::ServerKeyPair() : impl_(std::make_unique<Impl>()) {}

ServerKeyPair& ServerKeyPair::instance() {
  // Never destroyed: signing threads may still run while the process ends.
  static ServerKeyPair* pair = new ServerKeyPair();
  return *pair;
}

void ServerKeyPair::start(const std::function<bool(std::function<void()>)>& submit) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->phase != Impl::Phase::Idle) return;
    impl_->phase = Impl::Phase::Running;
  }
  Impl* impl = impl_.get();
  if (!submit([impl] { impl->generate(); })) impl->generate();
}

utils::Result<void, std::string> ServerKeyPair::wait() {
  bool make_here = false;
  {
    std::unique_lock lock(impl_->mutex);
    if (impl_->phase == Impl::Phase::Idle) {
      impl_->phase = Impl::Phase::Running;
      make_here = true;
    }
  }
  if (make_here) impl_->generate();
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->phase == Impl::Phase::Done || impl_->phase == Impl::Phase::Failed; });
  if (impl_->phase == Impl::Phase::Failed) return utils::fail(impl_->failure);
  return utils::ok;
}

bool ServerKeyPair::ready() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->phase == Impl::Phase::Done;
}

const std::string& ServerKeyPair::public_key_pem() const { return impl_->pem; }
const json::Value& ServerKeyPair::metadata() const { return impl_->metadata; }

std::string ServerKeyPair::sign_sha1(std::string_view message) const {
  std::string signature;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t size = 0;
  if (ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, impl_->key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1) {
    signature.resize(size);
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1) {
      signature.resize(size);
    } else {
      signature.clear();
    }
  }
  EVP_MD_CTX_free(ctx);
  return signature;
}

json::Value local_metadata_document(const std::string& public_key_pem) {
  return json::Value::object({
      {"meta", json::Value::object({{"feature.non_email_login", json::Value(true)},
                                    {"implementationName", json::Value("Olvex")},
                                    {"implementationVersion", json::Value("1.0")},
                                    {"serverName", json::Value("Olvex")}})},
      {"signaturePublickey", json::Value(public_key_pem)},
      {"skinDomains", json::Value::array({json::Value("127.0.0.1"), json::Value("localhost")})},
  });
}

std::string texture_hash(std::span<const std::uint8_t> pixels) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(pixels.data(), pixels.size(), digest, &size, EVP_sha256(), nullptr);
  return utils::hex_lower(std::span(digest, size));
}

json::Value build_signed_profile(const PlayerInfo& player, std::string_view base_url) {
  std::optional<json::Value> cape;
  std::optional<json::Value> skin;
  for (const Texture& texture : player.textures) {
    json::Value entry = json::Value::object();
    if (texture.model == SkinModel::Slim) {
      entry.as_object().insert_or_assign("metadata", json::Value::object({{"model", json::Value("slim")}}));
    }
    entry.as_object().insert_or_assign("url",
                                       json::Value(std::string(base_url) + "/textures/" + texture_hash(texture.image.pixels())));
    (texture.texture_type == TextureType::Cape ? cape : skin) = std::move(entry);
  }
  json::Value textures = json::Value::object();
  if (cape) textures.as_object().insert_or_assign("CAPE", std::move(*cape));
  if (skin) textures.as_object().insert_or_assign("SKIN", std::move(*skin));

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string id = player.uuid.simple();
  const json::Value payload = json::Value::object({
      {"profileId", json::Value(id)},
      {"profileName", json::Value(player.name)},
      {"textures", std::move(textures)},
      {"timestamp", json::Value(static_cast<std::int64_t>(now.count()))},
  });
  const std::string text = json::to_compact_string(payload);
  const std::string value =
      utils::image::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ServerKeyPair& key = ServerKeyPair::instance();
  std::string signature;
  if (key.wait()) signature = key.sign_sha1(value);
  const std::string signature_text = utils::image::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
  return json::Value::object({
      {"id", json::Value(id)},
      {"name", json::Value(player.name)},
      {"properties", json::Value::array({json::Value::object({
                         {"name", json::Value("textures")},
                         {"signature", json::Value(signature_text)},
                         {"value", json::Value(value)},
                     })})},
  });
}

utils::Result<std::string, utils::OlvexError> register_offline_player_for_launch(ManagedLocalYggServerState& state,
                                                                                 const PlayerInfo& player) {
  OLVEX_TRY(auto locked, state.lock());
  PlayerInfo copy = player;
  copy.auth_server_url = locked->base_url;
  locked->profiles->upsert(std::move(copy));
  ServerKeyPair& key = ServerKeyPair::instance();
  if (auto made = key.wait(); !made) return utils::fail(utils::OlvexError(made.error()));
  return json::to_compact_string(key.metadata());
}

}  // namespace olvex::account

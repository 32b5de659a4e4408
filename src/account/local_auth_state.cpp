#include "account/local_auth_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <thread>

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
  explicit Impl(Options given) : options(std::move(given)) {}
  ~Impl() { EVP_PKEY_free(key); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Options options;
  mutable std::mutex mutex;
  std::condition_variable changed;
  // Set once with `done` or `failure`: the generations still running stop at their next step.
  std::atomic<bool> settled{false};
  // Set when the pair or the process ends: every generation stops at its next step.
  std::atomic<bool> abandoned{false};
  bool done = false;
  std::optional<std::string> failure;
  bool background_started = false;
  bool background_running = false;
  // A generation on a waiter's thread is running; other waiters wait for it.
  bool hurried_running = false;
  EVP_PKEY* key = nullptr;
  std::string pem;
  json::Value metadata;

  // OpenSSL asks between the steps of a key's generation whether to go on.
  static int keep_going(EVP_PKEY_CTX* ctx) {
    const auto* impl = static_cast<const Impl*>(EVP_PKEY_CTX_get_app_data(ctx));
    return impl->settled.load(std::memory_order_relaxed) || impl->abandoned.load(std::memory_order_relaxed) ? 0 : 1;
  }

  // Runs outside the lock; the first outcome is the run's (a key made later is dropped), and a
  // generation stopped because another settled it is no outcome at all.
  void generate(bool background) {
    EVP_PKEY* made = nullptr;
    std::string text;
    std::string error;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx != nullptr) {
      EVP_PKEY_CTX_set_app_data(ctx, this);
      EVP_PKEY_CTX_set_cb(ctx, &Impl::keep_going);
    }
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, options.bits) <= 0 ||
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
    (background ? background_running : hurried_running) = false;
    if (done || failure) {
      EVP_PKEY_free(made);
    } else if (error.empty()) {
      key = made;
      pem = std::move(text);
      metadata = local_metadata_document(pem);
      done = true;
      settled = true;
    } else {
      EVP_PKEY_free(made);
      failure = std::move(error);
      settled = true;
    }
    changed.notify_all();
  }

  // Stops the generations and waits a little for them: libcrypto's own clean-up at the
  // process's exit frees what a generation still running would use.
  void abandon() {
    abandoned = true;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return !background_running && !hurried_running; });
  }

  // Waits for the outcome; makes the key on this thread when `hurry` says so and no waiter is
  // making one, or when nobody is making one at all.
  utils::Result<void, std::string> wait(bool hurry) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (done) return utils::ok;
      if (failure) return utils::fail(*failure);
      if (!hurried_running && (hurry || !background_running)) {
        hurried_running = true;
        lock.unlock();
        generate(false);
        lock.lock();
        continue;
      }
      changed.wait(lock);
    }
  }
};

namespace {

// The calling thread only (a thread's nice value is its own on Linux). Nice 19 rather than the
// idle class: an idle-class thread gets no processor at all while every core is busy, and on a
// loaded machine the key was then never made; at nice 19 it still gets a small share.
void lower_this_thread_priority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

}  // namespace

ServerKeyPair::ServerKeyPair(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

ServerKeyPair::~ServerKeyPair() { impl_->abandon(); }

ServerKeyPair& ServerKeyPair::instance() {
  // Never destroyed: signing threads may still run while the process ends.
  static ServerKeyPair* pair = new ServerKeyPair(Options{});
  return *pair;
}

void ServerKeyPair::start_in_background() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->background_started || impl_->done || impl_->failure) return;
    impl_->background_started = true;
    impl_->background_running = true;
  }
  try {
    // The thread holds the state, so a pair destroyed meanwhile (a test's) stays valid for it.
    std::thread([impl = impl_, process_pair = this == &instance()] {
      lower_this_thread_priority();
      if (process_pair) {
        // Registered after libcrypto is loaded and set up, so it runs before libcrypto's own
        // clean-up at exit (those run in the reverse order of registration).
        EVP_PKEY_CTX_free(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        std::atexit([] { ServerKeyPair::instance().impl_->abandon(); });
      }
      if (impl->options.before_background) impl->options.before_background();
      impl->generate(true);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the first user makes the key.
    std::lock_guard lock(impl_->mutex);
    impl_->background_running = false;
    impl_->changed.notify_all();
  }
}

utils::Result<void, std::string> ServerKeyPair::wait() { return impl_->wait(true); }

utils::Result<void, std::string> ServerKeyPair::wait_unhurried() { return impl_->wait(false); }

bool ServerKeyPair::ready() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->done;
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

#pragma once
// The local authentication server's state: the loopback port chosen at set-up, the base URL the
// texture addresses are formed from, the profile registry the launch check fills, and the
// process's RSA key pair with the metadata document that publishes its public key.
//
// The key pair lives in memory only and is new in every run. Making a 4096-bit key takes most of
// a second of one core, so the server's background task starts it on a nice-19 thread once
// start-up is over, and whoever needs it before that thread is done (the launch step for the
// metadata, a route that publishes or signs with it) makes it on its own thread instead.
//
// Copies of the state share the registry: a profile registered through one is seen by all.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/player_info.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

inline constexpr std::string_view kLocalAuthLogTarget = "app_lib::account::helpers::offline::yggdrasil_server";
inline constexpr std::uint16_t kLocalAuthFirstPort = 18960;

// Offline player records in the order their UUID was first registered; one per UUID. The
// texture hashes and PNG files of each record are made when it is registered (a record never
// changes in place), so a picture request compares texts and copies bytes instead of hashing
// every registered picture and encoding the one it found.
class ProfileRegistry {
 public:
  // Replaces the record with the same UUID in place, or appends.
  void upsert(PlayerInfo player);
  // A copy of the first record of exactly that name (bytes compared), or nothing.
  std::optional<PlayerInfo> find_by_name(std::string_view name) const;
  std::optional<PlayerInfo> find_by_uuid(const utils::Uuid& uuid) const;
  // The PNG file of the first registered picture (records in order, textures in order) whose
  // texture_hash is exactly `hash`.
  std::optional<std::string> find_texture_png(std::string_view hash) const;
  std::size_t size() const;
  // Runs `f(count)` under the lock, so what it reports is the count it answers.
  template <class F>
  auto with_count(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(entries_.size());
  }

 private:
  struct Entry {
    PlayerInfo player;
    std::vector<std::string> hashes;  // one per texture, in order
    std::vector<std::string> pngs;    // likewise
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A listening socket on 127.0.0.1 kept from the port probe for the server to serve, so no
// other program can take the port in between. Closed with its last holder.
class ReservedListener {
 public:
  explicit ReservedListener(int fd) noexcept : fd_(fd) {}
  ~ReservedListener();
  ReservedListener(const ReservedListener&) = delete;
  ReservedListener& operator=(const ReservedListener&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

struct LocalYggServerState {
  std::uint16_t port = 0;
  // The probe's listener, which the server serves.
  std::shared_ptr<const ReservedListener> listener;
  // "http://localhost:<port>", no trailing slash.
  std::string base_url;
  std::shared_ptr<ProfileRegistry> profiles = std::make_shared<ProfileRegistry>();
};

// The managed copy, behind a mutex of its own; the launch check takes it.
using ManagedLocalYggServerState = runtime::PoisonMutex<LocalYggServerState>;

// The first port from `first` up to 65535 on which 127.0.0.1 can be bound and listened on;
// "No free port found" (logged as "No free port found.") after the last one failed.
utils::Result<std::uint16_t, std::string> find_free_port(std::uint16_t first);
// The same probe, keeping the listener of the port it found.
utils::Result<std::pair<std::uint16_t, std::shared_ptr<const ReservedListener>>, std::string> reserve_free_port(
    std::uint16_t first);

// The process's key pair, made anew in every run. `start_in_background` makes it on a thread of
// its own at nice 19, so that it never competes with the user's first work. Whoever needs the key first does not wait on that
// thread: `wait` makes a key on the caller's thread when none is there yet, and the first key
// made is the one published for the whole run (the other generation stops or is dropped).
// `wait_unhurried` waits for the background thread instead. Both fail with "Failed to generate
// private key" or "Failed to encode public key".
class ServerKeyPair {
 public:
  struct Options {
    int bits = 4096;
    // Runs on the background thread before it generates (tests hold it there).
    std::function<void()> before_background;
  };
  // The process's own pair.
  static ServerKeyPair& instance();
  explicit ServerKeyPair(Options options);
  ~ServerKeyPair();
  ServerKeyPair(const ServerKeyPair&) = delete;
  ServerKeyPair& operator=(const ServerKeyPair&) = delete;

  // Starts the low-priority generation; does nothing once a generation started or a key exists.
  void start_in_background();
  utils::Result<void, std::string> wait();
  utils::Result<void, std::string> wait_unhurried();
  bool ready() const;

  // Valid once wait() succeeded.
  const std::string& public_key_pem() const;
  const json::Value& metadata() const;
  // RSASSA-PKCS1-v1_5 with SHA-1 over `message`: as many bytes as the modulus has.
  std::string sign_sha1(std::string_view message) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The metadata document for a public key; keys in ascending byte order at every level.
json::Value local_metadata_document(const std::string& public_key_pem);

// SHA-256 of the RGBA bytes as 64 lower-case hex digits.
std::string texture_hash(std::span<const std::uint8_t> pixels);

// The signed profile document of a registered record (signs with the process key; waits for it).
json::Value build_signed_profile(const PlayerInfo& player, std::string_view base_url);

void upsert_local_yggdrasil_profile(ProfileRegistry& profiles, PlayerInfo player);
std::optional<PlayerInfo> find_local_yggdrasil_profile_by_name(const ProfileRegistry& profiles, std::string_view name);

// The launch check's offline step: registers a copy of the player whose authServerUrl is the
// server's base URL, and answers the metadata as compact JSON text for the game. Waits for the
// key pair; fails with the poisoned-lock text or the key's failure text.
utils::Result<std::string, utils::OlvexError> register_offline_player_for_launch(ManagedLocalYggServerState& state,
                                                                                 const PlayerInfo& player);

}  // namespace olvex::account

// The key pair's generation: started in the background it leaves its starter at once and runs
// at the lowest priority; a user who needs the key first gets one without waiting for that
// thread, and the key published first stays the run's key.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "account/local_auth_state.hpp"

namespace olvex::account {
namespace {

// Small keys: what is under test is who makes the key and when, not RSA.
constexpr int kTestBits = 1024;

// A background generation held at its start until released, reporting its thread's priority.
struct HeldBackground {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> reached;
  bool lowered = false;

  ServerKeyPair::Options options() {
    ServerKeyPair::Options options;
    options.bits = kTestBits;
    options.before_background = [this, released = released] {
      lowered = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) == 19;
      reached.set_value(true);
      released.wait();
    };
    return options;
  }
};

TEST(ServerKeyPairTest, BackgroundStartReturnsAtOnceAndRunsAtTheLowestPriority) {
  HeldBackground held;
  auto reached = held.reached.get_future();
  // The tests themselves may run under nice, so the starter keeps what it had, not 0.
  const int starting_priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  auto pair = std::make_unique<ServerKeyPair>(held.options());
  // The generation is held, so a start that waited for it would never come back.
  pair->start_in_background();
  EXPECT_FALSE(pair->ready());
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(held.lowered) << "the generating thread keeps the normal priority";
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), starting_priority)
      << "the starter's priority changed";
  held.release.set_value();
  ASSERT_TRUE(pair->wait_unhurried());
  EXPECT_TRUE(pair->ready());
  EXPECT_NE(pair->public_key_pem().find("BEGIN PUBLIC KEY"), std::string::npos);
}

TEST(ServerKeyPairTest, TheFirstUserGetsAKeyWithoutWaitingForTheBackgroundAndItStaysTheRunsKey) {
  HeldBackground held;
  auto reached = held.reached.get_future();
  auto pair = std::make_unique<ServerKeyPair>(held.options());
  pair->start_in_background();
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The background thread is still held: the user's own generation makes the key.
  ASSERT_TRUE(pair->wait());
  const std::string pem = pair->public_key_pem();
  EXPECT_FALSE(pem.empty());
  EXPECT_EQ(pair->metadata().find("signaturePublickey")->as_string(), pem);
  EXPECT_FALSE(pair->sign_sha1("message").empty());
  // Let the held generation go on: it stops or is dropped, the published key stays.
  held.release.set_value();
  ASSERT_TRUE(pair->wait_unhurried());
  ASSERT_TRUE(pair->wait());
  EXPECT_EQ(pair->public_key_pem(), pem);
  // A pair destroyed while its background thread may still run leaves that thread valid state.
  pair.reset();
}

TEST(ServerKeyPairTest, WithoutABackgroundStartTheFirstWaiterOfEitherKindMakesIt) {
  for (bool hurried : {true, false}) {
    ServerKeyPair pair(ServerKeyPair::Options{kTestBits, {}});
    ASSERT_TRUE(hurried ? pair.wait() : pair.wait_unhurried()) << hurried;
    EXPECT_TRUE(pair.ready());
    // Started after the key exists, the background does nothing.
    pair.start_in_background();
    const std::string pem = pair.public_key_pem();
    ASSERT_TRUE(pair.wait_unhurried());
    EXPECT_EQ(pair.public_key_pem(), pem);
  }
}

}  // namespace
}  // namespace olvex::account

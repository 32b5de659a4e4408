/*
 * Exercises a registry that holds at most one value per C++ type and hands out references to it.
 * The type itself is the key, so most of the small structs here exist only to give the registry
 * distinct types. Registration reports whether it inserted, a later value of the same type loses,
 * and stored values keep their address until the registry is destroyed.
 */
#include "shell/managed_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/poison_mutex.hpp"

namespace olvex::shell {
namespace {

struct HttpClient {
  bool gzip = false;
};
// Thin wrappers: each is an entry of its own although all hold the same kind of client.
struct ApiClient {
  HttpClient inner;
};
struct ModpackClient {
  HttpClient inner;
};
struct NeverRegistered {};

// Each N makes a type of its own, and so an entry of its own. The value can still be set freely,
// which the concurrent test uses to mark who inserted.
template <int N>
struct Numbered {
  int value = N;
};

TEST(ManagedStateTest, TheFirstRegistrationWins) {
  ManagedState registry;
  EXPECT_TRUE(registry.manage(std::string("first")));
  EXPECT_FALSE(registry.manage(std::string("second")));
  EXPECT_EQ(registry.state<std::string>(), "first");
  EXPECT_EQ(registry.size(), 1u);
}

TEST(ManagedStateTest, WrappersOfOneTypeAreDistinctEntries) {
  ManagedState registry;
  EXPECT_TRUE(registry.manage(HttpClient{false}));
  EXPECT_TRUE(registry.manage(ApiClient{HttpClient{true}}));
  EXPECT_TRUE(registry.manage(ModpackClient{HttpClient{true}}));
  EXPECT_FALSE(registry.state<HttpClient>().gzip);
  EXPECT_TRUE(registry.state<ApiClient>().inner.gzip);
  EXPECT_NE(static_cast<void*>(&registry.state<HttpClient>()), static_cast<void*>(&registry.state<ApiClient>()));
  EXPECT_EQ(registry.size(), 3u);
}

TEST(ManagedStateTest, TryStateAnswersNullForAnUnregisteredType) {
  ManagedState registry;
  EXPECT_EQ(registry.try_state<NeverRegistered>(), nullptr);
  registry.manage(NeverRegistered{});
  EXPECT_NE(registry.try_state<NeverRegistered>(), nullptr);
}

template <int... N>
void register_many(ManagedState& registry, std::integer_sequence<int, N...>) {
  (registry.manage(Numbered<N>{}), ...);
}

TEST(ManagedStateTest, FetchedReferencesStayValidAsTheRegistryGrows) {
  ManagedState registry;
  registry.manage(std::string("pinned"));
  // The address is taken before 64 more entries go in; storage that moved its values while growing
  // would leave it dangling.
  std::string* pinned = &registry.state<std::string>();
  register_many(registry, std::make_integer_sequence<int, 64>{});
  EXPECT_EQ(&registry.state<std::string>(), pinned);
  EXPECT_EQ(*pinned, "pinned");
  EXPECT_EQ(registry.state<Numbered<63>>().value, 63);
}

TEST(ManagedStateTest, HoldsValuesThatCannotMove) {
  ManagedState registry;
  using GuardedConfig = runtime::PoisonMutex<std::string>;
  // A mutex wrapper cannot be moved into place, so emplace builds it inside the registry from the
  // constructor's arguments.
  EXPECT_TRUE(registry.emplace<GuardedConfig>("config"));
  EXPECT_FALSE(registry.emplace<GuardedConfig>("other"));
  EXPECT_EQ(*registry.state<GuardedConfig>().lock().value(), "config");
}

// Logs its id when destroyed. Deleting the copy constructor also leaves it without a move, so no
// temporary can add an extra entry to the log.
struct Tracked {
  std::vector<int>* log;
  int id;
  Tracked(std::vector<int>* l, int i) : log(l), id(i) {}
  Tracked(const Tracked&) = delete;
  ~Tracked() { log->push_back(id); }
};
template <int N>
struct TrackedAs : Tracked {
  using Tracked::Tracked;
};

TEST(ManagedStateTest, DropsTheLoserAtOnceAndTheRestInReverseOrder) {
  std::vector<int> destroyed;
  {
    ManagedState registry;
    registry.emplace<TrackedAs<1>>(&destroyed, 1);
    registry.emplace<TrackedAs<2>>(&destroyed, 2);
    registry.emplace<TrackedAs<1>>(&destroyed, 99);
    // The losing 99 is already gone while the registry lives on, and the value it lost to, 1, has
    // not been touched.
    EXPECT_EQ(destroyed, std::vector<int>{99});
    registry.emplace<TrackedAs<3>>(&destroyed, 3);
  }
  // Registered as 1, 2, 3 and destroyed as 3, 2, 1, so a value may rely on those registered before
  // it even in its destructor.
  EXPECT_EQ(destroyed, (std::vector<int>{99, 3, 2, 1}));
}

TEST(ManagedStateTest, ConcurrentRegistrationsOfOneTypeInsertExactlyOnce) {
  ManagedState registry;
  std::atomic<int> inserted{0};
  std::atomic<int> winner{-1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // All 16 threads compete for one type, each with its own number as the value, so the stored
      // value names the thread that won.
      if (registry.manage(Numbered<0>{i})) {
        ++inserted;
        winner = i;
      }
      (void)registry.try_state<Numbered<0>>();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(registry.state<Numbered<0>>().value, winner.load());
}

TEST(ManagedStateDeathTest, FetchingAnUnregisteredTypeStopsTheProcessNamingTheType) {
  ManagedState registry;
  // The statement runs in a child process, so this one survives. The expected text is a regular
  // expression, hence the escaped parentheses.
  EXPECT_DEATH(registry.state<NeverRegistered>(),
               "state\\(\\) called before manage\\(\\) for olvex::shell::\\(anonymous namespace\\)::NeverRegistered");
}

TEST(ManagedStateTest, TypeNamesAreReadable) {
  EXPECT_EQ(type_name(typeid(int)), "int");
  EXPECT_EQ(type_name(typeid(ApiClient)), "olvex::shell::(anonymous namespace)::ApiClient");
}

}  // namespace
}  // namespace olvex::shell

// SRV records through c-ares at the configured servers, socket addresses through the system's
// lookup, both cached for 300 seconds. Every lookup runs on the blocking pool within its step's
// limit, so a slow name holds up no other query of a batch.
#include <ares.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "mc-server-status/server_status.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/timeout.hpp"

namespace mc_server_status {
namespace {

namespace asio = boost::asio;
using WallTime = std::chrono::system_clock::time_point;
using Addresses = std::vector<asio::ip::address>;
using olvex::utils::fail;

// Freshness is counted from the moment an answer was stored, with one fixed span for both caches;
// the TTL inside a DNS answer is not consulted.
constexpr auto kFreshFor = std::chrono::seconds(kDnsTtlSecs);

StatusError resolve_error(std::string text) { return StatusError{StatusErrorKind::Resolve, std::move(text), {}}; }
StatusError timeout_error() { return StatusError{StatusErrorKind::Timeout, {}, {}}; }

// Blocks the calling thread, so it belongs on the pool. The error text carries the numeric code as
// well, and EAI_SYSTEM means the real cause is in errno, which is why that code takes the strerror
// path.
olvex::utils::Result<Addresses, std::string> real_system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list the same address once per type, and callers would
  // see duplicates.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), "0", &hints, &found);
  if (rc != 0) {
    return fail(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)) + " (code " +
                std::to_string(rc) + ")");
  }
  Addresses out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      asio::ip::address_v4::bytes_type bytes;
      // Both sides hold the bytes in network order, so they are copied as they stand, with no
      // swap.
      std::memcpy(bytes.data(), &in->sin_addr, 4);
      out.emplace_back(asio::ip::address_v4(bytes));
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6->sin6_addr, 16);
      // The scope id goes along because a link-local IPv6 address cannot be reached without
      // knowing its interface.
      out.emplace_back(asio::ip::address_v6(bytes, in6->sin6_scope_id));
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// The common base lets one freshness test serve both kinds of cache entry.
struct Stamped {
  WallTime stamp;
};
struct SrvEntry : Stamped {
  SrvTarget target;
};
struct AddressEntry : Stamped {
  SocketAddress endpoint;
};

// Process-wide state of the lookups; the lock guards the hooks and both maps. A stale entry is not
// removed, it stays until a later successful lookup of the same key overwrites it or the hooks are
// replaced.
struct Resolution {
  std::shared_mutex lock;
  ResolverHooks hooks;
  std::map<std::string, SrvEntry, std::less<>> srv_cache;
  std::map<std::string, AddressEntry, std::less<>> address_cache;

  // Takes the lock itself, and a shared_mutex must not be locked twice by one thread, so callers
  // fetch the time before they take their own guard. The hook runs under the shared lock and
  // therefore must not call set_resolver_hooks.
  WallTime now() {
    std::shared_lock guard(lock);
    return hooks.wall_clock ? hooks.wall_clock() : std::chrono::system_clock::now();
  }
  // Hands out a copy, so the lookup can run on a pool thread without holding the lock. The result
  // is an empty function until hooks have been set once; the job then turns to real_system_lookup.
  auto lookup_function() {
    std::shared_lock guard(lock);
    return hooks.system_lookup ? hooks.system_lookup : ResolverHooks{}.system_lookup;
  }
};

Resolution& resolution() {
  // Built on first use, and the language guarantees that only one thread constructs it even when
  // several queries arrive together.
  static Resolution instance;
  return instance;
}

// Fresh: not stamped in the future, and less than 300 seconds old.
bool fresh(const Stamped& entry, WallTime now) { return now >= entry.stamp && now - entry.stamp < kFreshFor; }

// Callers use this to skip the lookup and the cache for a host that already is an address; a parse
// error simply means "a name".
std::optional<asio::ip::address> ip_literal(const std::string& host) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return address;
}

// Runs a blocking lookup (a job answering a StatusResult) on the pool, bounded by the step's
// limit.
template <class F>
asio::awaitable<std::invoke_result_t<F>> bounded_lookup(F job, std::chrono::nanoseconds limit) {
  auto waiting = olvex::runtime::spawn_blocking(std::move(job));
  auto outcome = co_await olvex::runtime::with_timeout(std::move(waiting),
                                                       std::chrono::duration_cast<olvex::runtime::Duration>(limit),
                                                       olvex::runtime::real_sleeper());
  // Two layers are peeled off here: the outer one is empty when the limit ran out, the inner one
  // when the pool could not deliver the job's result. Only after both does the lookup's own
  // StatusResult come through.
  if (!outcome) co_return fail(timeout_error());
  if (!*outcome) co_return fail(resolve_error("background task failed"));
  co_return std::move(**outcome);
}

using SystemLookup = decltype(ResolverHooks::system_lookup);

// The system lookup as a job for the pool: the hook's when one is set.
auto system_lookup_job(SystemLookup lookup, std::string host) {
  // The job owns its host and function, so it does not depend on the coroutine that started it
  // still being there.
  return [lookup = std::move(lookup), host = std::move(host)]() -> StatusResult<Addresses> {
    auto found = lookup ? lookup(host) : real_system_lookup(host);
    if (!found) return fail(resolve_error(std::move(found).error()));
    return std::move(*found);
  };
}

// --- c-ares ----------------------------------------------------------------------------------

struct SrvQueryState {
  bool done = false;
  // Starts as a timeout so that a state no answer ever reached already holds a proper error.
  StatusResult<SrvTarget> result = fail(timeout_error());
};

// Called by c-ares from within ares_query, ares_process_fd or ares_destroy, on the thread running
// lookup_srv, so the state needs no lock.
void on_srv_answer(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length) {
  auto* state = static_cast<SrvQueryState*>(arg);
  // This status comes from ares_destroy for a query still open; leaving done unset lets lookup_srv
  // report the timeout.
  if (status == ARES_EDESTRUCTION) return;
  state->done = true;
  if (status == ARES_ENODATA) {
    state->result = fail(resolve_error("No SRV records found"));
    return;
  }
  if (status != ARES_SUCCESS) {
    state->result = fail(resolve_error(std::string("SRV lookup failed: ") + ares_strerror(status)));
    return;
  }
  ares_srv_reply* replies = nullptr;
  const int parsed = ares_parse_srv_reply(answer, length, &replies);
  if (parsed == ARES_ENODATA || (parsed == ARES_SUCCESS && replies == nullptr)) {
    state->result = fail(resolve_error("No SRV records found"));
  } else if (parsed != ARES_SUCCESS) {
    state->result = fail(resolve_error(std::string("SRV lookup failed: ") + ares_strerror(parsed)));
  } else {
    // The lowest priority; of equal ones the first in the answer. Weights play no part.
    const ares_srv_reply* chosen = replies;
    for (const ares_srv_reply* r = replies; r != nullptr; r = r->next) {
      // The strict comparison keeps the earlier record on a tie: priorities 10, 5, 5 choose the
      // second record.
      if (r->priority < chosen->priority) chosen = r;
    }
    // Copied out before the replies are freed below, since the host text belongs to that list.
    std::string target = chosen->host != nullptr ? chosen->host : "";
    while (!target.empty() && target.back() == '.') target.pop_back();
    state->result = SrvTarget{std::move(target), chosen->port};
  }
  if (replies != nullptr) ares_free_data(replies);
}

std::once_flag ares_initialised;

// Blocking: one channel for this one lookup, driven by poll until the answer or the deadline.
StatusResult<SrvTarget> lookup_srv(const std::string& name, const std::vector<std::string>& servers,
                                   std::chrono::nanoseconds limit) {
  // ares_library_init must not run in two threads at once, and these lookups run on several pool
  // threads.
  std::call_once(ares_initialised, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ares_channel channel = nullptr;
  ares_options options{};
  // A mask of 0 means no field of the options is applied. The channel starts with the system's
  // servers, and the list set next replaces them.
  if (ares_init_options(&channel, &options, 0) != ARES_SUCCESS) {
    return fail(resolve_error("SRV lookup failed: the resolver could not be created"));
  }
  std::string csv;
  // The servers "a" and "b" become "a,b"; each entry may carry its own port, which the function
  // below understands.
  for (const std::string& server : servers) csv += (csv.empty() ? "" : ",") + server;
  if (const int rc = ares_set_servers_ports_csv(channel, csv.c_str()); rc != ARES_SUCCESS) {
    ares_destroy(channel);
    return fail(resolve_error(std::string("SRV lookup failed: ") + ares_strerror(rc)));
  }
  SrvQueryState state;
  // The callback may run before this call returns, for instance when the name cannot be encoded;
  // done is then already set and the loop is skipped.
  ares_query(channel, name.c_str(), 1 /* IN */, 33 /* SRV */, &on_srv_answer, &state);
  while (!state.done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    // The sockets can change after each round of processing, so the set is asked for anew on every
    // pass.
    const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> polled;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
      if (events != 0) polled.push_back(pollfd{sockets[i], events, 0});
    }
    if (polled.empty()) break;
    timeval most{};
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    most.tv_sec = static_cast<time_t>(left.count() / 1000000);
    most.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
    timeval buffer{};
    // Yields the sooner of the time left and the channel's next retry, so that a lost packet is
    // sent again before the deadline. The pointer refers to one of the two local values.
    const timeval* wait = ares_timeout(channel, &most, &buffer);
    // Rounded up to whole milliseconds: 1500 microseconds give 2. Rounding down would wake poll
    // before the retry is due and spin; the minimum of 1 below serves the same end.
    const int wait_ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
    ::poll(polled.data(), polled.size(), std::max(wait_ms, 1));
    bool any = false;
    for (const pollfd& p : polled) {
      // Errors and hang-ups count as readable, because c-ares learns of the failure by trying to
      // read.
      const bool readable = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (p.revents & POLLOUT) != 0;
      if (readable || writable) {
        any = true;
        ares_process_fd(channel, readable ? p.fd : ARES_SOCKET_BAD, writable ? p.fd : ARES_SOCKET_BAD);
      }
    }
    // With no socket ready this call only handles expired queries; without it a retry would not be
    // sent after a silent wait.
    if (!any) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
  // Must come before state goes out of scope, since destroying the channel calls back into it for
  // an open query.
  ares_destroy(channel);
  if (!state.done) return fail(timeout_error());
  return std::move(state.result);
}

}  // namespace

void set_resolver_hooks(ResolverHooks hooks) {
  Resolution& r = resolution();
  std::unique_lock guard(r.lock);
  r.hooks = std::move(hooks);
  if (!r.hooks.system_lookup) r.hooks.system_lookup = &real_system_lookup;
  // Stamps from another clock or answers from another lookup would mean nothing under the new
  // hooks, so both caches go within the same exclusive lock.
  r.srv_cache.clear();
  r.address_cache.clear();
}

std::string ip_to_text(const asio::ip::address& address) { return address.to_string(); }

// Only successes are cached, so a failed name is asked again at the next call. The options are
// held by reference and must live until the coroutine has run.
asio::awaitable<StatusResult<SrvTarget>> resolve_srv_target(std::string host, const QueryOptions& options) {
  Resolution& r = resolution();
  std::string name = "_minecraft._tcp." + host;
  {
    const WallTime now = r.now();
    // No co_await stands inside this block: the lock has to be released by the thread that took
    // it, and a coroutine may resume on another one.
    std::shared_lock guard(r.lock);
    if (auto it = r.srv_cache.find(name); it != r.srv_cache.end() && fresh(it->second, now)) {
      co_return it->second.target;
    }
  }
  // Checked after the cache, so a fresh answer is still served when no server is configured.
  if (options.srv_servers.empty()) co_return fail(resolve_error("SRV lookup failed: no DNS server configured"));
  auto job = [name, servers = options.srv_servers, limit = options.timeout] { return lookup_srv(name, servers, limit); };
  // The job keeps to the limit by itself; the wait gets a moment more so that its own answer wins.
  auto found = co_await bounded_lookup(std::move(job), options.timeout + std::chrono::milliseconds(500));
  if (!found) co_return fail(std::move(found).error());
  SrvTarget target = std::move(*found);
  {
    // The time is read again because the lookup may have taken seconds; the 300 seconds start when
    // the answer is stored.
    const WallTime now = r.now();
    std::unique_lock guard(r.lock);
    r.srv_cache[name] = SrvEntry{{now}, target};
  }
  co_return target;
}

asio::awaitable<StatusResult<SocketAddress>> resolve_address(std::string host, std::uint16_t port,
                                                             std::chrono::nanoseconds limit) {
  if (auto literal = ip_literal(host)) co_return SocketAddress{*literal, port};
  Resolution& r = resolution();
  // The port is part of the key, so one host asked with two ports is looked up twice.
  std::string key = host + ":" + std::to_string(port);
  {
    const WallTime now = r.now();
    std::shared_lock guard(r.lock);
    if (auto it = r.address_cache.find(key); it != r.address_cache.end() && fresh(it->second, now)) {
      co_return it->second.endpoint;
    }
  }
  auto found = co_await bounded_lookup(system_lookup_job(r.lookup_function(), host), limit);
  if (!found) co_return fail(std::move(found).error());
  const Addresses& addresses = *found;
  // Also keeps front() below from being called on an empty list.
  if (addresses.empty()) co_return fail(resolve_error("No addresses resolved"));
  auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const auto& a) { return a.is_v4(); });
  // From IPv6 A, IPv4 B, IPv4 C the choice is B; with IPv6 addresses only it is the first.
  const SocketAddress chosen{v4 != addresses.end() ? *v4 : addresses.front(), port};
  {
    const WallTime now = r.now();
    std::unique_lock guard(r.lock);
    r.address_cache[key] = AddressEntry{{now}, chosen};
  }
  co_return chosen;
}

asio::awaitable<StatusResult<DnsInfo>> lookup_host_addresses(std::string host, std::chrono::nanoseconds limit) {
  if (auto literal = ip_literal(host)) co_return DnsInfo{{ip_to_text(*literal)}, kDnsTtlSecs};
  auto found = co_await bounded_lookup(system_lookup_job(resolution().lookup_function(), host), limit);
  if (!found) co_return fail(std::move(found).error());
  DnsInfo info;
  // An empty answer is no error here, unlike in resolve_address: the caller gets a DnsInfo without
  // addresses.
  for (const auto& address : *found) info.addresses.push_back(ip_to_text(address));
  co_return info;
}

}  // namespace mc_server_status

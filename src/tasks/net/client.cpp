#include "tasks/net/client.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <utility>
#include <vector>

#include "tasks/net/curl_driver.hpp"
#include "tasks/net/trust_store.hpp"

namespace olvex::tasks::net {

namespace asio = boost::asio;
using utils::url::Url;

namespace detail {

// Each lane is one curl multi handle with its own strand and connections. Transfers that run at
// the same time spread over them, so that the handling of one transfer's socket does not hold
// up the start and the answers of all the others: with one multi handle, at 8 small downloads
// at once a request waited some 180 us for the strand before curl saw it.
//
// A request takes a lane with an idle connection if there is one, so that the lanes together
// open no more connections than one multi handle would (one per transfer at once): among those
// lanes, and else among all, the one with the fewest transfers running, the first of equals.
// Requests one after another so all take the first lane and reuse its connection.
struct Lanes {
  std::vector<std::shared_ptr<ClientCore>> cores;
  // Held while a lane is picked and counts the transfer, so that two requests at once do not
  // both take the one idle connection of a lane.
  std::mutex picking;

  // The lane for a new request; it counts the request's transfer as running already.
  std::shared_ptr<ClientCore> pick() {
    std::lock_guard lock(picking);
    std::size_t best = 0;
    bool best_idle = false;
    std::size_t best_running = 0;
    for (std::size_t i = 0; i < cores.size(); ++i) {
      const bool idle = cores[i]->idle_connections() > 0;
      const std::size_t running = cores[i]->running_count();
      if (i == 0 || (idle && !best_idle) || (idle == best_idle && running < best_running)) {
        best = i;
        best_idle = idle;
        best_running = running;
      }
    }
    cores[best]->transfer_made();
    return cores[best];
  }
};

}  // namespace detail

namespace {

// Four. Two were chosen while the monitor loop still started each run inline: at 64 small
// downloads at once four spread curl's work so thin that a wake-up went to every other socket
// event. Since runs start on any free worker, four do better than two at 8 and at 64 at once
// (about 6 % more files per second at both), and the group's peak at 64 is some 2.5 MiB lower.
constexpr std::size_t kLanes = 4;

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpResult<void> check_proxy(const std::string& proxy) {
  auto parsed = Url::parse(proxy);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "socks5h") || parsed->host().empty() ||
      !parsed->port()) {
    return utils::fail(HttpError::make(HttpErrorKind::Builder, std::nullopt, "invalid proxy URL"));
  }
  return utils::ok;
}

}  // namespace

HttpResult<HttpClient> HttpClient::build(asio::any_io_executor executor, ClientOptions options) {
  if (options.proxy) OLVEX_CHECK(check_proxy(*options.proxy));
  if (options.user_agent && !is_valid_header_value(*options.user_agent)) {
    return utils::fail(HttpError::make(HttpErrorKind::Builder, std::nullopt, "failed to parse header value"));
  }
  for (const auto& h : options.default_headers.items()) {
    if (!is_valid_header_name(h.name) || !is_valid_header_value(h.value)) {
      return utils::fail(HttpError::make(HttpErrorKind::Builder, std::nullopt, "invalid default header"));
    }
  }
  if (options.max_redirects < 0) options.max_redirects = 0;
  const Routing& routing = options.routing ? *options.routing : process_routing();
  auto loaded = detail::ClientTrust::load(routing.extra_ca_file);
  if (!loaded) return utils::fail(HttpError::make(HttpErrorKind::Builder, std::nullopt, std::move(loaded).error()));
  std::shared_ptr<detail::ClientTrust> trust = std::move(loaded).value();
  auto lanes = std::make_shared<detail::Lanes>();
  lanes->cores.reserve(kLanes);
  for (std::size_t i = 0; i < kLanes; ++i) {
    auto core = std::make_shared<detail::ClientCore>(executor, options);
    OLVEX_CHECK(core->init(trust));
    lanes->cores.push_back(std::move(core));
  }
  return HttpClient(std::move(lanes));
}

const ClientOptions& HttpClient::options() const noexcept { return lanes_->cores.front()->options(); }
const asio::any_io_executor& HttpClient::executor() const noexcept { return lanes_->cores.front()->executor(); }

asio::awaitable<HttpResult<Response>> HttpClient::send(Request request) const {
  return send_on(lanes_->pick(), std::move(request), true);
}

asio::awaitable<HttpResult<Response>> HttpClient::send_on(std::shared_ptr<detail::ClientCore> core_,
                                                          Request request, bool counted) {
  // The count taken for a transfer that is never made goes back at once.
  struct Uncount {
    detail::ClientCore* core;
    ~Uncount() {
      if (core != nullptr) core->transfer_gone();
    }
  } uncount{counted ? core_.get() : nullptr};
  // Refused before anything was made.
  const auto unmade = [](HttpError error) {
    error.unsent = true;
    return utils::fail(std::move(error));
  };
  if (request.invalid_reason()) {
    co_return unmade(HttpError::make(HttpErrorKind::Builder, request.url().text(), *request.invalid_reason()));
  }
  // libcurl reads a URL whose scheme is not followed by "//" ("name.example:443") as a bare
  // host name and guesses http for it: nothing but http and https may reach it.
  if (request.url().scheme() != "http" && request.url().scheme() != "https") {
    co_return unmade(HttpError::make(HttpErrorKind::Builder, request.url().text(), "URL scheme is not allowed"));
  }
  const ClientOptions& options = core_->options();
  // One deadline for every hop: redirects do not start the whole limit afresh.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (const auto limit = request.total_timeout().value_or(options.total_timeout); limit.count() > 0) {
    deadline = std::chrono::steady_clock::now() + limit;
  }
  int hops = 0;
  for (;;) {
    if (options.https_only && request.url().scheme() != "https") {
      HttpError refused = HttpError::make(hops == 0 ? HttpErrorKind::Builder : HttpErrorKind::Redirect,
                                          request.url().text(), "URL scheme is not allowed");
      if (hops == 0) co_return unmade(std::move(refused));
      co_return utils::fail(std::move(refused));
    }
    auto transfer = detail::Transfer::create(core_, request, std::exchange(uncount.core, nullptr) != nullptr, deadline);
    if (!transfer) {
      if (hops == 0) co_return unmade(std::move(transfer).error());
      co_return utils::fail(std::move(transfer).error());
    }
    auto head = co_await (*transfer)->async_head(asio::use_awaitable);
    if (!head) {
      // A hop after the first follows a request the server answered.
      HttpError error = std::move(head).error();
      if (hops > 0) error.unsent = false;
      co_return utils::fail(std::move(error));
    }

    std::optional<Url> next;
    if (options.follow_redirects) next = redirect_target(head->status, head->headers, request.url());
    if (!next) {
      Response response(std::move(*transfer), request.url());
      response.status_ = head->status;
      response.reason_ = std::move(head->reason);
      response.headers_ = std::move(head->headers);
      if (auto length = response.headers_.get("Content-Length")) {
        bool encoded = options.decompress && response.headers_.contains("Content-Encoding");
        std::uint64_t value = 0;
        bool digits = !length->empty();
        for (char c : *length) {
          if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
            digits = false;
            break;
          }
          value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits && !encoded) response.content_length_ = value;
      }
      co_return response;
    }

    // The redirect's own body is never read.
    (*transfer)->cancel_quietly();
    if (hops >= options.max_redirects) {
      co_return utils::fail(HttpError::make(HttpErrorKind::Redirect, request.url().text(), "too many redirects"));
    }
    ++hops;
    Url previous = request.url();
    if (head->status == 303 || ((head->status == 301 || head->status == 302) && request.method() == "POST")) {
      if (request.method() != "HEAD") request.set_method("GET");
      request.clear_body();
      request.headers().remove("Content-Type");
      request.headers().remove("Content-Length");
    }
    // A body that goes out again starts again from its first byte.
    if (request.streamed_body() && !request.streamed_body()->seek(0)) {
      co_return utils::fail(HttpError::make(HttpErrorKind::Redirect, request.url().text(),
                                            "the request body cannot be sent again"));
    }
    if (!utils::url::same_host_and_port(previous, *next)) {
      request.headers().remove_if([](const Header& h) { return is_sensitive_header(h.name); });
    }
    request.headers().remove("Referer");
    if (auto referer = redirect_referer(previous, *next)) request.headers().add("Referer", *referer);
    request.set_url(std::move(*next));
  }
}

std::optional<Url> redirect_target(std::uint16_t status, const Headers& headers, const Url& current) {
  if (!is_redirect_status(status)) return std::nullopt;
  auto location = headers.get("Location");
  if (!location || !is_visible_ascii(*location)) return std::nullopt;
  auto resolved = current.join(*location);
  if (!resolved) return std::nullopt;
  if (resolved->scheme() != "http" && resolved->scheme() != "https") return std::nullopt;
  return std::move(resolved).value();
}

std::optional<std::string> redirect_referer(const Url& previous, const Url& next) {
  if (previous.scheme() == "https" && next.scheme() == "http") return std::nullopt;
  return previous.without_credentials().without_fragment().text();
}

bool is_sensitive_header(std::string_view name) noexcept {
  return equals_ignore_case(name, "authorization") || equals_ignore_case(name, "cookie") ||
         equals_ignore_case(name, "proxy-authorization") || equals_ignore_case(name, "www-authenticate");
}

}  // namespace olvex::tasks::net

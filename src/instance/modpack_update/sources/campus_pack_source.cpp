/*
 * Talks to the channel for packs in two steps: locate posts the wanted SHA-1s and decodes where
 * the packs lie, and fetch reads one byte range of such a location into a file. Both make up to
 * three attempts with a pause between them and keep the last error's text for the final failure.
 * Refusals that another attempt would not change return at once, some as error kinds of their own
 * so that the caller can react to them. Cancelling and resuming are not spread over attempts: each
 * fetch attempt starts its file from the beginning.
 */
#include "instance/modpack_update/sources/campus_pack_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/sources/answer_headers.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "runtime/clock.hpp"
#include "tasks/net/request.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_fault.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::packs {

namespace net = tasks::net;
using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 3;

// Takes the number of the attempt that just failed: 500 ms after the first, 1 s after the second.
// No pause follows the third.
runtime::Duration pause_before(int attempt) { return attempt == 1 ? runtime::Duration(500ms) : runtime::Duration(1s); }

std::string remote_invalid_text() { return std::string(code_text(InstanceError::ModpackUpdateRemoteInvalid)); }

std::string fault_text(const utils::IoError& error, const std::filesystem::path& path) {
  const utils::IoError wrapped = utils::wrap_file_fault(error, path);
  if (const utils::FileFault* fault = wrapped.file_fault()) return utils::file_fault_text(*fault);
  return wrapped.to_string();
}

// One pack with unusable headers refuses the whole answer, even if the others could be read.
bool located_headers_valid(const Located& located) {
  for (const PackLocation& pack : located.packs) {
    if (!sources::answer_headers_valid(pack.headers)) return false;
  }
  return true;
}

// The body {"detail":{"code":"X"}} gives "X". Text that does not parse, a missing member or a code
// that is not a string gives an empty string, so the conflict is still reported, just without its
// code.
std::string conflict_code(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return {};
  const json::Value* detail = parsed->find("detail");
  if (detail == nullptr) return {};
  const json::Value* code = detail->find("code");
  return code != nullptr && code->is_string() ? code->as_string() : std::string();
}

bool is_get(std::string_view method) {
  return method.size() == 3 && (method[0] | 0x20) == 'g' && (method[1] | 0x20) == 'e' && (method[2] | 0x20) == 't';
}

// An open file closed when it goes.
class OutputFile {
 public:
  // Takes over the descriptor, which the caller must not close itself.
  OutputFile(utils::FileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  ~OutputFile() {
    // Reached with an open descriptor only when finish was not called, as after a failed write.
    // The close result is dropped because that earlier failure is the one reported.
    if (fd_ >= 0) (void)ops_.close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another file.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const noexcept { return fd_; }
  utils::Result<void, utils::IoError> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // A write may take fewer bytes than offered: of 10 bytes with 4 written, the loop goes on
      // with the other 6. Zero written counts as an error, since otherwise the loop would never
      // end.
      auto written = ops_.write(fd_, bytes);
      if (!written) return utils::fail(std::move(written).error());
      if (*written == 0) return utils::fail(utils::IoError::from_kind(utils::IoErrorKind::WriteZero));
      bytes.remove_prefix(*written);
    }
    return utils::ok;
  }
  // Closed without a sync: the file is a piece or merged read that is checked before any of
  // it reaches a target, and one a crash leaves behind is only fetched again.
  utils::Result<void, utils::IoError> finish() {
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the number again even when this
    // close reports an error.
    fd_ = -1;
    return ops_.close(fd);
  }

 private:
  utils::FileOps& ops_;
  int fd_;
};

utils::Result<int, utils::IoError> open_truncated(const std::filesystem::path& path) {
  // O_TRUNC drops what an earlier attempt wrote, so a retry cannot leave old bytes behind a
  // shorter result. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  return fd;
}

}  // namespace

boost::asio::awaitable<utils::Result<Located, PackSourceError>> CampusPackSource::locate(
    std::int64_t version_id, std::vector<std::string> sha1s) {
  auto client = sources::campus_http_client(app_);
  if (!client) co_return utils::fail(PackSourceError::failed(client.error().message));
  const std::string text = sources::modpack_api_base() + "/versions/" + std::to_string(version_id) + "/locate";
  auto url = utils::url::Url::parse(text);
  if (!url) {
    co_return utils::fail(
        PackSourceError::failed(net::HttpError::make(net::HttpErrorKind::Builder, std::nullopt, "").to_string()));
  }
  json::Value::Array listed;
  for (std::string& sha1 : sha1s) listed.emplace_back(std::move(sha1));
  // Built once outside the loop, because the hashes are moved into it and each attempt sends the
  // same text.
  const std::string body =
      json::to_compact_string(json::Value::object({{"mode", "update"}, {"sha1s", json::Value(std::move(listed))}}));
  std::string last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) co_await sleeper_.sleep(pause_before(attempt - 1));
    net::Request request = net::Request::post(*url);
    request.header("Content-Type", "application/json");
    request.body(body);
    auto response = co_await client->send(std::move(request));
    if (!response) {
      last = response.error().to_string();
      continue;
    }
    const std::uint16_t status = response->status();
    if (status >= 200 && status <= 299) {
      auto read = co_await response->read_all(kLocateBodyLimit);
      if (!read) {
        last = read.error().to_string();
        continue;
      }
      Located located;
      // A success status with a body that does not decode counts as a passing failure and is tried
      // again.
      if (!codec::decode_text(*read, located)) {
        last = net::HttpError::make(net::HttpErrorKind::Decode, response->url().text(), "").to_string();
        continue;
      }
      // Headers that cannot go on a request make the answer unusable, however often it is asked.
      if (!located_headers_valid(located)) co_return utils::fail(PackSourceError::failed(remote_invalid_text()));
      co_return located;
    }
    if (status == 409) {
      // A conflict is an answer and not a fault of the transfer, so it is not retried. If its body
      // cannot be read, the conflict goes back with an empty code.
      auto read = co_await response->read_all(kLocateBodyLimit);
      co_return utils::fail(PackSourceError{PackSourceError::Conflict{read ? conflict_code(*read) : std::string()}});
    }
    auto status_error = response->error_for_status();
    // Reached by a status outside 200 to 299 that the client does not count as an error either;
    // there is no error text to pass on, so one is made here.
    if (status_error) {
      co_return utils::fail(
          PackSourceError::failed("unexpected status " + net::status_with_reason(status) + " locating packs"));
    }
    last = status_error.error().to_string();
    // Only 429 and the 5xx statuses are worth another attempt: 503 goes round again, 404 ends
    // here.
    if (status != 429 && status < 500) co_return utils::fail(PackSourceError::failed(std::move(last)));
  }
  co_return utils::fail(PackSourceError::failed(std::move(last)));
}

boost::asio::awaitable<utils::Result<void, PackSourceError>> CampusPackSource::fetch(PackLocation location,
                                                                                   std::uint64_t offset,
                                                                                   std::uint64_t length,
                                                                                   std::filesystem::path path) {
  // The folder is made for an empty range too: the caller's staging folder may not exist yet.
  if (auto made = utils::create_dir_all(path.parent_path(), ops_); !made) {
    co_return utils::fail(PackSourceError::failed(fault_text(made.error(), path.parent_path())));
  }
  // An empty range has no Range form, and the end computed below would wrap for offset 0. It is
  // answered with an empty file and no request.
  if (length == 0) {
    auto fd = open_truncated(path);
    if (!fd) co_return utils::fail(PackSourceError::failed(fault_text(fd.error(), path)));
    OutputFile file(ops_, *fd);
    if (auto done = file.finish(); !done) co_return utils::fail(PackSourceError::failed(fault_text(done.error(), path)));
    co_return utils::ok;
  }
  auto* plain = app_.try_state<net::HttpClient>();
  if (plain == nullptr) co_return utils::fail(PackSourceError::failed("the download client is not registered"));
  // A copy of its own, kept in this frame across the awaits below.
  const net::HttpClient client = *plain;
  // Both ends of an HTTP range are inclusive, hence the minus one: offset 100 with length 50 asks
  // for "bytes=100-149".
  const std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
  // Only a GET of an https location is read: the answer comes from the network, and a plain
  // http one would let anyone on the way swap the pack's bytes. Asking again cannot mend it.
  auto url = utils::url::Url::parse(location.url);
  if (!location.url.starts_with("https://") || !is_get(location.method) || !url ||
      !sources::answer_headers_valid(location.headers)) {
    co_return utils::fail(PackSourceError::failed(remote_invalid_text()));
  }
  std::string last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) co_await sleeper_.sleep(pause_before(attempt - 1));
    // Built anew for each attempt, since sending moves the request away.
    net::Request request = net::Request::get(*url);
    for (const auto& [name, value] : location.headers) request.header(name, value);
    request.header("Range", range);
    // A pack's stretch is as large as the files planned from it; the read limit ends a stall.
    request.total_timeout(std::chrono::milliseconds::zero());
    auto response = co_await client.send(std::move(request));
    if (!response) {
      last = response.error().to_string();
      continue;
    }
    const std::uint16_t status = response->status();
    // The location no longer grants access, and repeating the same request would not change that.
    // The separate kind lets the caller tell this from an ordinary failure.
    if (status == 401 || status == 403) co_return utils::fail(PackSourceError{PackSourceError::Unavailable{}});
    // Only 206 will do: a 200 would carry the pack from its first byte, not from offset.
    if (status != 206) {
      last = "unexpected status " + net::status_with_reason(status) + " reading a pack";
      continue;
    }
    // Opened only once the range is granted, so a refused attempt does not touch the file.
    auto fd = open_truncated(path);
    if (!fd) {
      last = fault_text(fd.error(), path);
      continue;
    }
    OutputFile file(ops_, *fd);
    // Stays at or below length, because a chunk larger than the rest ends the loop before it is
    // counted; length - received therefore cannot wrap. With length 50 and 40 received, a chunk of
    // 16 exceeds the 10 left and is not written.
    std::uint64_t received = 0;
    std::optional<std::string> failure;
    for (;;) {
      auto chunk = co_await response->next_chunk();
      if (!chunk) {
        failure = chunk.error().to_string();
        break;
      }
      // An empty optional marks the end of the body, which may still have come too soon; the count
      // is compared after the loop.
      if (!*chunk) break;
      // More than was asked for: the stretch is not the one planned, so nothing more is kept.
      if ((*chunk)->size() > length - received) {
        failure = "pack range ended early";
        response->cancel();
        break;
      }
      if (auto written = file.write_all(**chunk); !written) {
        failure = fault_text(written.error(), path);
        response->cancel();
        break;
      }
      received += (*chunk)->size();
    }
    if (!failure) {
      // Closed before success is reported, as a close can still bring up a failed write.
      if (auto done = file.finish(); !done) {
        failure = fault_text(done.error(), path);
      } else if (received != length) {
        failure = "pack range ended early";
      }
    }
    if (!failure) co_return utils::ok;
    // The file may now hold part of the range. The next attempt truncates it, but after the last
    // one it stays, so a caller must go by the result and not by the file's presence.
    last = std::move(*failure);
  }
  co_return utils::fail(PackSourceError::failed(std::move(last)));
}

PackLocatorHandle make_pack_locator(shell::AppHandle app, std::int64_t version_id) {
  // The locator shares ownership of the source, so the source lives as long as the handle returned
  // here needs it.
  auto source = std::make_shared<CampusPackSource>(std::move(app), runtime::real_sleeper());
  return std::make_shared<PackLocator>(std::move(source), version_id);
}

}  // namespace olvex::instance::modpack_update::packs

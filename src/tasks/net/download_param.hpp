#pragma once
// What one download is: where the file comes from, where it goes, how it is checked, which
// extra request headers it needs and how hard the engine tries. The same JSON form reaches the
// engine from the pages (inside a task parameter, next to "taskType"), from descriptor files
// and from the modpack channel's cached file records, so it is read and written in one place.
//
// JSON form, written compact with every key present, in this order:
//   {"src":URL,"dest":PATH,"filename":S|null,"sha1":S|null,"customHeaders":{..}|null,
//    "transferOptions":{"fallbackSources":[URL..],"retryPolicy":{"strategy":"standard"}}}
// Reading also takes the positional array form of each record. URLs must be absolute; a
// "none" is kept apart from an empty string or an empty header object.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/ordered_map.hpp"
#include "utils/path_text.hpp"
#include "utils/url/url.hpp"

namespace olvex::tasks::net {

// How many attempts the attempt loop makes: the engine's own budget, or the caller's.
// {"strategy":"standard"} or {"strategy":"resumable","maxAttempts":N}.
struct DownloadRetryPolicy {
  enum class Strategy : std::uint8_t { Standard, Resumable };

  Strategy strategy = Strategy::Standard;
  // Meaningful for Resumable only; reading Standard leaves it 0 and writing skips it.
  std::uint64_t max_attempts = 0;

  static DownloadRetryPolicy standard() noexcept { return {}; }
  static DownloadRetryPolicy resumable(std::uint64_t max_attempts) noexcept {
    return {Strategy::Resumable, max_attempts};
  }
  bool is_resumable() const noexcept { return strategy == Strategy::Resumable; }

  friend bool operator==(const DownloadRetryPolicy& a, const DownloadRetryPolicy& b) noexcept {
    return a.strategy == b.strategy && (a.strategy == Strategy::Standard || a.max_attempts == b.max_attempts);
  }
};
OLVEX_JSON_DECLARE(DownloadRetryPolicy)

struct DownloadTransferOptions {
  // Further sources of the same file, tried after `src` in this order.
  std::vector<utils::url::Url> fallback_sources;
  DownloadRetryPolicy retry_policy;

  friend bool operator==(const DownloadTransferOptions&, const DownloadTransferOptions&) = default;
};
OLVEX_RECORD_DECLARE(DownloadTransferOptions)

// Header name to value, in the order given.
using DownloadHeaders = json::OrderedMap<std::string>;

struct DownloadParam {
  utils::url::Url src;
  // Relative paths resolve against the download cache directory; absolute ones stand. Kept as
  // text: a group holds thousands of these records.
  utils::PathText dest;
  // The name the pages see; the transfer writes to `dest` whatever this says.
  std::optional<std::string> filename;
  // Expected SHA-1 of the finished file, as hexadecimal text.
  std::optional<std::string> sha1;
  // Extra request headers; the transfer drops sensitive ones after a change of host.
  std::optional<DownloadHeaders> custom_headers;
  DownloadTransferOptions transfer_options;
  // The sources are pre-signed storage addresses, whose query is a credential: set in code by
  // the download that got them, never read or written as JSON (signed_address.hpp).
  bool signed_address = false;

  friend bool operator==(const DownloadParam&, const DownloadParam&) = default;
};
OLVEX_RECORD_DECLARE(DownloadParam)

// Writes the members of `param` into an object the caller has opened (the task descriptor
// writes its "taskType" first). Fails only for a destination that is not UTF-8 text, with
// "path contains invalid UTF-8 characters"; the writer then holds what came before.
json::Status write_download_param_members(json::Writer& writer, const DownloadParam& param);

}  // namespace olvex::tasks::net

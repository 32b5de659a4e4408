#include "tasks/secret_headers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "tasks/net/signed_address.hpp"

namespace olvex::tasks {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

constexpr std::array<std::string_view, 4> kExactNames = {"authorization", "proxy-authorization", "cookie",
                                                         "set-cookie"};
// Any header whose name holds one of these is taken for a secret: API keys ("X-Api-Key",
// "x-apikey"), tokens, signatures and credentials of presigned requests.
constexpr std::array<std::string_view, 9> kNameParts = {"api-key", "apikey", "api_key", "token",  "secret",
                                                        "password", "signature", "credential", "session"};
// Storage services whose own headers carry request signatures and security tokens.
constexpr std::array<std::string_view, 5> kPrefixes = {"x-amz-", "x-goog-", "x-ms-", "x-oss-", "x-cos-"};

}  // namespace

bool is_secret_header(std::string_view name) noexcept {
  const std::string folded = lower(name);
  for (const auto exact : kExactNames) {
    if (folded == exact) return true;
  }
  for (const auto part : kNameParts) {
    if (folded.find(part) != std::string::npos) return true;
  }
  for (const auto prefix : kPrefixes) {
    if (folded.starts_with(prefix)) return true;
  }
  return false;
}

DownloadParam with_secrets_masked(DownloadParam param) {
  // Read through the shared record: asking it for changes would copy it.
  if (std::as_const(param).engine().signed_address) {
    net::DownloadParam& engine = param.engine();
    engine.src = net::without_query(engine.src);
    for (auto& source : engine.transfer_options.fallback_sources) source = net::without_query(source);
  }
  auto headers = param.custom_headers();
  if (!headers) return param;
  bool changed = false;
  for (auto& [name, value] : *headers) {
    if (is_secret_header(name)) {
      value = std::string(kMaskedHeaderValue);
      changed = true;
    }
  }
  if (changed) param.set_custom_headers(std::move(headers));
  return param;
}

DownloadParam without_masked_headers(DownloadParam param) {
  auto headers = param.custom_headers();
  if (!headers) return param;
  net::DownloadHeaders kept;
  bool changed = false;
  for (auto& [name, value] : *headers) {
    if (value == kMaskedHeaderValue && is_secret_header(name)) {
      changed = true;
      continue;
    }
    kept.insert_or_assign(name, std::move(value));
  }
  if (changed) param.set_custom_headers(std::move(kept));
  return param;
}

}  // namespace olvex::tasks

#include "resource/helpers/translation/translation.hpp"

#include <chrono>
#include <unordered_set>
#include <utility>

#include "resource/helpers/cached_translations.hpp"
#include "resource/helpers/mcim_gate.hpp"
#include "tasks/net/body_text.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/record.hpp"
#include "utils/json_escape.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers::translation {

namespace net = tasks::net;

OLVEX_RECORD_DEFINE(ModrinthTranslationItem, "ModrinthTranslationItem", Lenient,
                    field("project_id", &ModrinthTranslationItem::project_id, Defaulted),
                    field("translated", &ModrinthTranslationItem::translated, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeTranslationItem, "CurseForgeTranslationItem", Lenient,
                    field("modid", &CurseForgeTranslationItem::modid, Defaulted),
                    field("translated", &CurseForgeTranslationItem::translated, Defaulted));

namespace {

std::string request_body(TranslationPlatform platform, const std::vector<std::string>& batch, bool& any_id) {
  std::string body;
  if (platform == TranslationPlatform::Modrinth) {
    body = "{\"project_ids\":[";
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) body += ",";
      utils::append_json_string(body, batch[i]);
    }
    any_id = !batch.empty();
    return body + "]}";
  }
  body = "{\"modids\":[";
  any_id = false;
  for (const std::string& id : batch) {
    const auto number = curseforge_mod_id(id);
    if (!number) continue;
    if (any_id) body += ",";
    body += std::to_string(*number);
    any_id = true;
  }
  return body + "]}";
}

template <class Item, class Key>
std::optional<TranslationMap> parse_items(std::string_view text, Key key) {
  std::vector<Item> items;
  if (!codec::decode_text(text, items)) return std::nullopt;
  TranslationMap map;
  for (Item& item : items) {
    auto id = key(item);
    if (!id || item.translated.empty()) continue;
    map.insert_or_assign(std::move(*id), std::move(item.translated));
  }
  return map;
}

std::optional<TranslationMap> parse_reply(TranslationPlatform platform, std::string_view text) {
  return platform == TranslationPlatform::Modrinth ? parse_modrinth_translations(text)
                                                   : parse_curseforge_translations(text);
}

// What the cache knows goes to the answer; the ids it has no entry for are asked.
std::vector<std::string> take_cached(TranslationPlatform platform, const std::vector<std::string>& ids,
                                     TranslationMap& answer) {
  std::vector<std::string> pending;
  LockedTranslationCache cache;
  for (const std::string& id : dedup_resource_ids(ids)) {
    const CachedTranslation* cached = translation_cache_get(*cache, platform, id);
    if (cached == nullptr) {
      pending.push_back(id);
    } else if (cached->has_value()) {
      answer.insert_or_assign(id, **cached);
    }
  }
  return pending;
}

void store_batch(TranslationPlatform platform, const std::vector<std::string>& batch, TranslationMap& replied,
                 TranslationMap& answer) {
  LockedTranslationCache cache;
  for (const std::string& id : batch) {
    const auto found = replied.find(id);
    if (found == replied.end()) {
      translation_cache_insert(*cache, platform, id, std::nullopt);
      continue;
    }
    translation_cache_insert(*cache, platform, id, found->second);
    answer.insert_or_assign(id, std::move(found->second));
  }
}

}  // namespace

std::vector<std::string> dedup_resource_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : ids) {
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(id);
  }
  return out;
}

std::optional<std::uint64_t> curseforge_mod_id(std::string_view id) noexcept {
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<TranslationMap> parse_modrinth_translations(std::string_view text) {
  return parse_items<ModrinthTranslationItem>(text, [](const ModrinthTranslationItem& item) -> std::optional<std::string> {
    if (item.project_id.empty()) return std::nullopt;
    return item.project_id;
  });
}

std::optional<TranslationMap> parse_curseforge_translations(std::string_view text) {
  return parse_items<CurseForgeTranslationItem>(text,
                                                [](const CurseForgeTranslationItem& item) -> std::optional<std::string> {
                                                  if (item.modid == 0) return std::nullopt;
                                                  return std::to_string(item.modid);
                                                });
}

std::string translation_url(TranslationPlatform platform) {
  const std::string root = "https://" + utils::addresses::endpoints().mcim_host;
  return root + (platform == TranslationPlatform::Modrinth ? "/translate/modrinth" : "/translate/curseforge");
}

boost::asio::awaitable<std::optional<TranslationMap>> request_translation_batch(net::HttpClient client,
                                                                                TranslationPlatform platform,
                                                                                std::vector<std::string> batch) {
  const std::string url = translation_url(platform);
  bool any_id = false;
  std::string body = request_body(platform, batch, any_id);
  if (!any_id) co_return TranslationMap{};
  auto permit = co_await acquire_mcim_permit(url);
  const auto started = std::chrono::steady_clock::now();
  auto parsed_url = utils::url::Url::parse(url);
  if (!parsed_url) {
    OLVEX_LOG_WARN(kLogTarget, "Translation request to {} failed: {}", url, "the URL does not parse");
    co_return std::nullopt;
  }
  net::Request request = net::Request::post(std::move(parsed_url).value());
  request.header("content-type", "application/json");
  request.body(std::move(body));
  auto response = co_await client.send(std::move(request));
  if (!response) {
    OLVEX_LOG_WARN(kLogTarget, "Translation request to {} failed: {}", url, net::describe_http_error(response.error()));
    co_return std::nullopt;
  }
  const std::uint16_t status = response->status();
  if (status < 200 || status > 299) {
    OLVEX_LOG_WARN(kLogTarget, "Translation request to {} returned {}", url, net::status_with_reason(status));
    co_return std::nullopt;
  }
  auto bytes = co_await response->read_all(net::kJsonBodyLimit);
  if (!bytes) {
    OLVEX_LOG_WARN(kLogTarget, "Translation reply from {} unreadable: {}", url, net::describe_http_error(bytes.error()));
    co_return std::nullopt;
  }
  auto replied = parse_reply(platform, net::decode_body_text(*bytes, response->headers()));
  if (!replied) {
    OLVEX_LOG_WARN(kLogTarget, "Translation reply from {} is malformed", url);
    co_return std::nullopt;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  OLVEX_LOG_DEBUG(kLogTarget, "Translated {} of {} {} ids in {} ms", replied->size(), batch.size(),
                  translation_platform_name(platform), elapsed.count());
  co_return replied;
}

boost::asio::awaitable<TranslationMap> translate_descriptions(shell::AppHandle app, models::OtherResourceSource source,
                                                              std::vector<std::string> ids) {
  TranslationMap answer;
  const auto platform = translation_platform_of(source);
  if (!platform) co_return answer;
  const net::HttpClient client = app.state<net::ApiClient>().client;
  const std::vector<std::string> pending = take_cached(*platform, ids, answer);
  for (std::size_t start = 0; start < pending.size(); start += kTranslationBatch) {
    const std::size_t end = std::min(pending.size(), start + kTranslationBatch);
    std::vector<std::string> batch(pending.begin() + static_cast<std::ptrdiff_t>(start),
                                   pending.begin() + static_cast<std::ptrdiff_t>(end));
    auto asking = request_translation_batch(client, *platform, batch);
    auto replied = co_await std::move(asking);
    if (replied) store_batch(*platform, batch, *replied, answer);
  }
  co_return answer;
}

}  // namespace olvex::resource::helpers::translation

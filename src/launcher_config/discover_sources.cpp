#include "launcher_config/discover_sources.hpp"

#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/writer.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launcher_config {

namespace {

constexpr std::string_view kLogTarget = "app_lib::launcher_config::models";
using Entries = std::vector<DiscoverSourceEndpoint>;

const Entries& entries(const DiscoverSourceList& list) { return list; }

}  // namespace

DiscoverSourceEndpoint default_discover_source() {
  // The community web service's address comes from the endpoints table's header alone: the
  // configuration sits below the download engine and links nothing of it.
  return {
      std::string(utils::addresses::kCommunityWebAddress) + std::string(utils::addresses::kCommunityArticlesFeedPath),
      true};
}

DiscoverSourceList default_discover_sources() { return DiscoverSourceList{default_discover_source()}; }

std::optional<DiscoverSourceEndpoint> parse_discover_source_item(const json::Value& item) {
  if (item.is_string()) return DiscoverSourceEndpoint{item.as_string(), true};
  if (item.is_array()) {
    const auto& pair = item.as_array();
    if (pair.size() == 2 && pair[0].is_string() && pair[1].is_bool()) {
      return DiscoverSourceEndpoint{pair[0].as_string(), pair[1].as_bool()};
    }
  }
  OLVEX_LOG_ERROR(kLogTarget, "Invalid discover source item format: {}", [&] {
    std::string text;
    json::Writer writer(text);
    writer.value(item);
    return text;
  }());
  return std::nullopt;
}

DiscoverSourceList discover_source_endpoint_from_value(const json::Value& value) {
  DiscoverSourceList list;
  if (!value.is_array()) return list;
  for (const json::Value& item : value.as_array()) {
    if (auto entry = parse_discover_source_item(item)) list.push_back(std::move(*entry));
  }
  return list;
}

json::Status olvex_json_decode(json::TextReader& reader, DiscoverSourceList& out) {
  json::Value value;
  OLVEX_CHECK(reader.parse_value(value));
  out = discover_source_endpoint_from_value(value);
  return utils::ok;
}

json::Status olvex_json_decode(json::ValueReader& reader, DiscoverSourceList& out) {
  out = discover_source_endpoint_from_value(reader.current());
  return utils::ok;
}

json::Status olvex_json_encode(json::Writer& writer, const DiscoverSourceList& in) {
  return codec::encode_into(writer, entries(in));
}

json::Status olvex_json_to_value(const DiscoverSourceList& in, json::Value& out) {
  return codec::Codec<Entries>::to_value(entries(in), out);
}

codec::KeyPathResult<std::string> olvex_json_get_path(const DiscoverSourceList& list, std::string_view path) {
  if (!path.empty()) return utils::fail(codec::KeyPathError::NotFound);
  auto text = codec::encode_compact(entries(list));
  if (!text) return utils::fail(codec::KeyPathError::NotFound);
  return std::move(text).value();
}

codec::KeyPathStatus olvex_json_set_path(DiscoverSourceList& list, std::string_view path, std::string_view value_text) {
  if (!path.empty()) return utils::fail(codec::KeyPathError::NotFound);
  Entries strict;
  if (!codec::decode_text(value_text, strict)) return utils::fail(codec::KeyPathError::InvalidType);
  list = DiscoverSourceList(std::move(strict));
  return utils::ok;
}

}  // namespace olvex::launcher_config

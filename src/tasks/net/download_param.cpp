#include "tasks/net/download_param.hpp"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "tasks/net/url_codec.hpp"
#include "utils/codec/record.hpp"

namespace olvex::tasks::net {
namespace {

constexpr std::string_view kPolicyExpected = "internally tagged enum DownloadRetryPolicy";
constexpr std::string_view kTagKey = "strategy";
constexpr std::string_view kCountKey = "maxAttempts";
constexpr std::array<std::string_view, 2> kTags = {"standard", "resumable"};

using Strategy = DownloadRetryPolicy::Strategy;

// The variant a tag names: its spelling or its index.
json::JsonResult<Strategy> strategy_of(const json::Value& tag) {
  if (tag.is_string()) {
    for (std::size_t i = 0; i < kTags.size(); ++i) {
      if (tag.as_string() == kTags[i]) return static_cast<Strategy>(i);
    }
    return utils::fail(json::unknown_variant(tag.as_string(), kTags));
  }
  if (tag.is_u64()) {
    if (tag.as_u64() < kTags.size()) return static_cast<Strategy>(tag.as_u64());
    return utils::fail(json::invalid_value(tag.unexpected(), "variant index 0 <= i < 2"));
  }
  return utils::fail(json::invalid_type(tag.unexpected(), "variant identifier"));
}

template <class R>
json::JsonResult<Strategy> read_tag(R& r) {
  json::Value tag;
  OLVEX_CHECK(r.parse_value(tag));
  auto strategy = strategy_of(tag);
  if (!strategy) return utils::fail(r.fix(std::move(strategy).error()));
  return *strategy;
}

// Object form: the tag may stand anywhere among the members. The count is kept as it came and
// read only once the tag says Resumable: Standard ignores everything but its tag.
template <class R>
json::Status read_policy_members(R& r, typename R::Frame& frame, DownloadRetryPolicy& out) {
  std::optional<Strategy> strategy;
  std::optional<json::Value> count;
  bool count_repeated = false;
  std::string_view key;
  for (;;) {
    OLVEX_TRY(const bool more, r.next_key(frame, key));
    if (!more) break;
    OLVEX_CHECK(r.begin_value(frame));
    if (key == kTagKey) {
      if (strategy) return utils::fail(json::duplicate_field(kTagKey));
      OLVEX_TRY(strategy, read_tag(r));
    } else if (key == kCountKey) {
      if (count) count_repeated = true;
      json::Value value;
      OLVEX_CHECK(r.parse_value(value));
      count = std::move(value);
    } else {
      OLVEX_CHECK(r.skip_value());
    }
  }
  if (!strategy) return utils::fail(json::missing_field(kTagKey));
  if (*strategy == Strategy::Standard) {
    out = DownloadRetryPolicy::standard();
    return utils::ok;
  }
  if (count_repeated) return utils::fail(json::duplicate_field(kCountKey));
  if (!count) return utils::fail(json::missing_field(kCountKey));
  std::uint64_t max_attempts = 0;
  OLVEX_CHECK(codec::decode_value(*count, max_attempts));
  out = DownloadRetryPolicy::resumable(max_attempts);
  return utils::ok;
}

// Array form: the tag first, then the variant's fields in order.
template <class R>
json::Status read_policy_elements(R& r, typename R::Frame& frame, DownloadRetryPolicy& out) {
  OLVEX_TRY(const bool has_tag, r.next_element(frame));
  if (!has_tag) return utils::fail(json::missing_field(kTagKey));
  OLVEX_TRY(const Strategy strategy, read_tag(r));
  if (strategy == Strategy::Standard) {
    out = DownloadRetryPolicy::standard();
    return utils::ok;
  }
  OLVEX_TRY(const bool has_count, r.next_element(frame));
  if (!has_count) {
    return utils::fail(json::invalid_length(0, "struct variant DownloadRetryPolicy::Resumable with 1 element"));
  }
  std::uint64_t max_attempts = 0;
  OLVEX_CHECK(codec::Codec<std::uint64_t>::decode(r, max_attempts));
  out = DownloadRetryPolicy::resumable(max_attempts);
  return utils::ok;
}

template <class R>
json::Status decode_policy(R& r, DownloadRetryPolicy& out) {
  OLVEX_TRY(auto frame, r.begin_struct(kPolicyExpected));
  DownloadRetryPolicy policy;
  json::Status walked = frame.is_map ? read_policy_members(r, frame, policy) : read_policy_elements(r, frame, policy);
  OLVEX_CHECK(r.finish(frame, std::move(walked)));
  out = policy;
  return utils::ok;
}

}  // namespace

json::Status olvex_json_decode(json::TextReader& reader, DownloadRetryPolicy& out) { return decode_policy(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, DownloadRetryPolicy& out) { return decode_policy(reader, out); }

json::Status olvex_json_encode(json::Writer& writer, const DownloadRetryPolicy& in) {
  writer.begin_object();
  writer.key(kTagKey);
  writer.string(kTags[static_cast<std::size_t>(in.strategy)]);
  if (in.is_resumable()) {
    writer.key(kCountKey);
    writer.u64(in.max_attempts);
  }
  writer.end_object();
  return utils::ok;
}

json::Status olvex_json_to_value(const DownloadRetryPolicy& in, json::Value& out) {
  json::Value::Object members;
  members.insert_or_assign(std::string(kTagKey), json::Value(kTags[static_cast<std::size_t>(in.strategy)]));
  if (in.is_resumable()) members.insert_or_assign(std::string(kCountKey), json::Value(in.max_attempts));
  out = json::Value(std::move(members));
  return utils::ok;
}

OLVEX_RECORD_DEFINE(DownloadTransferOptions, "DownloadTransferOptions", Lenient,
                    field("fallbackSources", &DownloadTransferOptions::fallback_sources, Defaulted),
                    field("retryPolicy", &DownloadTransferOptions::retry_policy, Defaulted));

// "customHeaders" is defaulted rather than optional so that the array form may end after the
// fourth element; null still reads as none.
OLVEX_RECORD_DEFINE(DownloadParam, "DownloadParam", Lenient,
                    field("src", &DownloadParam::src, Required),
                    field("dest", &DownloadParam::dest, Required),
                    field("filename", &DownloadParam::filename, Optional),
                    field("sha1", &DownloadParam::sha1, Optional),
                    field("customHeaders", &DownloadParam::custom_headers, Defaulted),
                    field("transferOptions", &DownloadParam::transfer_options, Defaulted));

json::Status write_download_param_members(json::Writer& writer, const DownloadParam& param) {
  return codec::encode_record_members(writer, param, olvex_record_table(codec::Tag<DownloadParam>{}));
}

}  // namespace olvex::tasks::net

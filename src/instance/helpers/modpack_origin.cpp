#include "instance/helpers/modpack_origin.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "utils/codec/api.hpp"
#include "utils/json/data_errors.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/json/value.hpp"
#include "utils/json/value_reader.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance {

namespace {

constexpr std::string_view kExpected = "struct ModpackOriginInput";
constexpr std::string_view kExpectedPositional = "struct ModpackOriginInput with 8 elements";
constexpr std::size_t kFields = 8;
constexpr std::size_t kRequiredFields = 4;

// The members in field order, which is also the order of the positional form.
enum class Member { Platform, ProjectId, VersionId, ExpectedSha1, Url, Label, LoaderType, LocalPath };
constexpr std::array<std::string_view, kFields> kKeys = {"platform", "projectId", "versionId", "expectedSha1",
                                                         "url",      "label",     "loaderType", "localPath"};

json::Status read_string(const json::Value& value, std::string& out) {
  if (!value.is_string()) return utils::fail(json::invalid_type(value.unexpected(), "a string"));
  out = value.as_string();
  return utils::ok;
}

json::Status read_optional_string(const json::Value& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return utils::ok;
  }
  std::string text;
  OLVEX_CHECK(read_string(value, text));
  out = std::move(text);
  return utils::ok;
}

json::Status read_member(Member member, const json::Value& value, ModpackOriginInput& out) {
  switch (member) {
    case Member::Platform: return codec::decode_value(value, out.platform);
    case Member::ProjectId: return read_string(value, out.project_id);
    case Member::VersionId: return read_string(value, out.version_id);
    case Member::ExpectedSha1: return read_string(value, out.expected_sha1);
    case Member::Url: return read_optional_string(value, out.url);
    case Member::Label: return read_optional_string(value, out.label);
    case Member::LoaderType: return codec::decode_value(value, out.loader_type);
    case Member::LocalPath: return read_optional_string(value, out.local_path);
  }
  return utils::ok;
}

json::Status read_object(const json::Value::Object& members, ModpackOriginInput& out) {
  std::vector<const std::pair<std::string, json::Value>*> sorted;
  for (const auto& member : members) sorted.push_back(&member);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::array<bool, kFields> seen{};
  for (const auto* member : sorted) {
    const auto known = std::find(kKeys.begin(), kKeys.end(), member->first);
    if (known == kKeys.end()) continue;
    const auto index = static_cast<std::size_t>(known - kKeys.begin());
    OLVEX_CHECK(read_member(static_cast<Member>(index), member->second, out));
    seen[index] = true;
  }
  for (std::size_t i = 0; i < kRequiredFields; ++i) {
    if (!seen[i]) return utils::fail(json::missing_field(kKeys[i]));
  }
  return utils::ok;
}

json::Status read_array(const json::Value::Array& items, ModpackOriginInput& out) {
  for (std::size_t i = 0; i < kFields && i < items.size(); ++i) OLVEX_CHECK(read_member(static_cast<Member>(i), items[i], out));
  if (items.size() < kRequiredFields) return utils::fail(json::invalid_length(items.size(), kExpectedPositional));
  if (items.size() > kFields) return utils::fail(json::invalid_length(items.size(), "fewer elements in array"));
  return utils::ok;
}

json::Status read_origin(const json::Value& value, ModpackOriginInput& out) {
  ModpackOriginInput read;
  if (value.is_object()) {
    OLVEX_CHECK(read_object(value.as_object(), read));
  } else if (value.is_array()) {
    OLVEX_CHECK(read_array(value.as_array(), read));
  } else {
    return utils::fail(json::invalid_type(value.unexpected(), kExpected));
  }
  out = std::move(read);
  return utils::ok;
}

json::Value to_object(const ModpackOriginInput& in) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
  };
  json::Value platform;
  json::Value loader;
  (void)codec::Codec<OriginPlatform>::to_value(in.platform, platform);
  (void)codec::Codec<ModLoaderType>::to_value(in.loader_type, loader);
  return json::Value::object({{"platform", platform},
                              {"projectId", in.project_id},
                              {"versionId", in.version_id},
                              {"expectedSha1", in.expected_sha1},
                              {"url", text_or_null(in.url)},
                              {"label", text_or_null(in.label)},
                              {"loaderType", loader},
                              {"localPath", text_or_null(in.local_path)}});
}

}  // namespace

json::Status olvex_json_decode(json::ValueReader& reader, ModpackOriginInput& out) {
  return read_origin(reader.current(), out);
}

json::Status olvex_json_decode(json::TextReader& reader, ModpackOriginInput& out) {
  json::Value value;
  OLVEX_CHECK(codec::Codec<json::Value>::decode(reader, value));
  return read_origin(value, out);
}

json::Status olvex_json_encode(json::Writer& writer, const ModpackOriginInput& in) {
  return codec::Codec<json::Value>::encode(writer, to_object(in));
}

json::Status olvex_json_to_value(const ModpackOriginInput& in, json::Value& out) {
  out = to_object(in);
  return utils::ok;
}

}  // namespace olvex::instance

#include "tasks/download_payload.hpp"

#include <utility>

#include "utils/codec/codec.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kExpected = "struct DownloadParam";

json::Status check_fields(const json::Value& value) {
  if (!value.is_object()) return utils::fail(json::invalid_type(value.unexpected(), kExpected));
  for (const std::string_view key : {"src", "dest"}) {
    const json::Value* member = value.find(key);
    if (member == nullptr) return utils::fail(json::missing_field(key));
    if (!member->is_string()) return utils::fail(json::invalid_type(member->unexpected(), "a string"));
  }
  return utils::ok;
}

template <class R>
json::Status decode_download(R& reader, DownloadParam& out) {
  json::Value value;
  OLVEX_CHECK(reader.parse_value(value));
  if (auto checked = check_fields(value); !checked) return utils::fail(reader.fix(std::move(checked).error()));
  out.fields() = std::move(value);
  return utils::ok;
}

}  // namespace

DownloadParam DownloadParam::make(std::string src, const std::filesystem::path& dest,
                                  std::optional<std::string> filename) {
  DownloadParam param;
  auto& object = param.fields_.as_object();
  object.insert_or_assign("src", json::Value(std::move(src)));
  object.insert_or_assign("dest", json::Value(dest.native()));
  object.insert_or_assign("filename", filename ? json::Value(std::move(*filename)) : json::Value());
  return param;
}

std::string DownloadParam::src() const {
  const json::Value* member = fields_.find("src");
  return member != nullptr && member->is_string() ? member->as_string() : std::string();
}

std::filesystem::path DownloadParam::dest() const {
  const json::Value* member = fields_.find("dest");
  return member != nullptr && member->is_string() ? std::filesystem::path(member->as_string())
                                                  : std::filesystem::path();
}

std::optional<std::string> DownloadParam::filename() const {
  const json::Value* member = fields_.find("filename");
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

void DownloadParam::set_filename(std::optional<std::string> name) {
  fields_.as_object().insert_or_assign("filename", name ? json::Value(std::move(*name)) : json::Value());
}

std::optional<json::Value::Object> DownloadParam::custom_headers() const {
  const json::Value* member = fields_.find("customHeaders");
  if (member == nullptr || !member->is_object()) return std::nullopt;
  return member->as_object();
}

void DownloadParam::set_custom_headers(std::optional<json::Value::Object> headers) {
  fields_.as_object().insert_or_assign("customHeaders", headers ? json::Value(std::move(*headers)) : json::Value());
}

json::Status olvex_json_decode(json::TextReader& reader, DownloadParam& out) { return decode_download(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, DownloadParam& out) { return decode_download(reader, out); }

json::Status olvex_json_encode(json::Writer& writer, const DownloadParam& in) {
  writer.value(in.fields());
  return utils::ok;
}

json::Status olvex_json_to_value(const DownloadParam& in, json::Value& out) {
  out = in.fields();
  return utils::ok;
}

}  // namespace olvex::tasks

#include "tasks/download_payload.hpp"

#include <utility>

#include "utils/codec/api.hpp"

namespace olvex::tasks {

DownloadParam DownloadParam::make(std::string_view src, const std::filesystem::path& dest,
                                  std::optional<std::string> filename) {
  net::DownloadParam param;
  if (auto url = utils::url::Url::parse(src)) param.src = std::move(url).value();
  param.dest = dest;
  param.filename = std::move(filename);
  return DownloadParam(std::move(param));
}

json::Value DownloadParam::fields() const {
  auto value = codec::encode_value(param_);
  return value ? std::move(value).value() : json::Value(json::Value::Object{});
}

DownloadParam::Fields& DownloadParam::Fields::operator=(const json::Value& object) {
  net::DownloadParam read;
  if (codec::decode_value(object, read)) owner_->param_ = std::move(read);
  return *this;
}

json::Status olvex_json_decode(json::TextReader& reader, DownloadParam& out) {
  return codec::Codec<net::DownloadParam>::decode(reader, out.engine());
}
json::Status olvex_json_decode(json::ValueReader& reader, DownloadParam& out) {
  return codec::Codec<net::DownloadParam>::decode(reader, out.engine());
}
json::Status olvex_json_encode(json::Writer& writer, const DownloadParam& in) {
  return codec::Codec<net::DownloadParam>::encode(writer, in.engine());
}
json::Status olvex_json_to_value(const DownloadParam& in, json::Value& out) {
  return codec::Codec<net::DownloadParam>::to_value(in.engine(), out);
}

}  // namespace olvex::tasks

#include "tasks/download_payload.hpp"

#include <atomic>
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

const net::DownloadParam& DownloadParam::empty() noexcept {
  static const net::DownloadParam none;
  return none;
}

net::DownloadParam& DownloadParam::own() {
  // A record only this copy holds can be changed in place: nobody can start sharing it
  // meanwhile without going through this copy. The fence orders the change after whatever a
  // copy let go of on another thread had read of it.
  if (!param_) {
    param_ = std::make_shared<net::DownloadParam>();
  } else if (param_.use_count() > 1) {
    param_ = std::make_shared<net::DownloadParam>(*param_);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *param_;
}

std::shared_ptr<const net::DownloadParam> DownloadParam::shared() const {
  if (param_) return param_;
  return std::make_shared<const net::DownloadParam>();
}

json::Value DownloadParam::fields() const {
  auto value = codec::encode_value(engine());
  return value ? std::move(value).value() : json::Value(json::Value::Object{});
}

DownloadParam::Fields& DownloadParam::Fields::operator=(const json::Value& object) {
  net::DownloadParam read;
  if (codec::decode_value(object, read)) owner_->param_ = std::make_shared<net::DownloadParam>(std::move(read));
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

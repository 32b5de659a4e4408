#pragma once
// A zlib stream for raw deflate data (ZIP entries carry no zlib header), ended with its owner.

#include <zlib.h>

namespace olvex::utils::zip {

class RawInflater {
 public:
  RawInflater() { ok_ = ::inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ok_) ::inflateEnd(&stream_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  bool ready() const noexcept { return ok_; }
  z_stream& stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace olvex::utils::zip

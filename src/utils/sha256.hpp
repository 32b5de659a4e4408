#pragma once
// SHA-256 through libcrypto, written as 64 lowercase hexadecimal digits. Without the library
// a digest is the empty text, which matches no expected digest: nothing passes unchecked.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::utils {

// The refusal of a download or an installed file whose digest is not the one expected.
inline constexpr std::string_view kSha256MismatchMessage = "免流核心 SHA-256 校验失败，已拒绝安装";

std::string sha256_hex(std::string_view bytes);

// Compares the lowercase digest of `bytes` with `expected` byte for byte, so a digest written
// in capitals never matches.
Result<void, std::string> verify_sha256_hex(std::string_view bytes, std::string_view expected);

// A digest fed piece by piece, for files read in blocks.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed; empty when hashing failed at any point.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool sound_ = true;
};

}  // namespace olvex::utils

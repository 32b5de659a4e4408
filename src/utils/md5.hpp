#pragma once
// MD5 through libcrypto, written as 32 lowercase hexadecimal digits: the digest object stores
// answer in the ETag of an uploaded part. Not for anything that must resist forgery. Without the
// library the digest is the empty text, which matches no ETag.

#include <string>
#include <string_view>

namespace olvex::utils {

std::string md5_hex(std::string_view bytes);

}  // namespace olvex::utils

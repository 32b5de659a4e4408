#pragma once
// SHA-1 over bytes, over data that arrives in pieces and over an open file, answered as 40
// lower-case hexadecimal digits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "utils/chunked_file.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(Sha1Stream&&) noexcept;
  Sha1Stream& operator=(Sha1Stream&&) noexcept;

  void update(std::string_view bytes);
  void update(std::span<const unsigned char> bytes);
  // The digest of everything fed so far; the stream starts over afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha1_hex(std::string_view bytes);

// The digest of a file with the number of bytes it covers, from the same pass.
struct Sha1Digest {
  std::string hex;
  std::uint64_t size = 0;
};

// The SHA-1 of the rest of an open file, read through `buffer`; the system's error when a read
// fails. Blocking: the loop every file digest shares, whatever its callers make of its errors.
Result<Sha1Digest, IoError> sha1_digest_of(ChunkedFile& file, std::span<unsigned char> buffer);
Result<std::string, IoError> sha1_hex_of(ChunkedFile& file, std::span<unsigned char> buffer);

}  // namespace olvex::utils

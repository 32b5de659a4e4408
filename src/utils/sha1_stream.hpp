#pragma once
// SHA-1 over data that arrives in pieces, answered as 40 lower-case hexadecimal digits.

#include <memory>
#include <string>
#include <string_view>

namespace olvex::utils {

class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(Sha1Stream&&) noexcept;
  Sha1Stream& operator=(Sha1Stream&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the stream starts over afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace olvex::utils

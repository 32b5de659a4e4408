// libbrotlidec, loaded when the page bridge first decodes a page for a client that does not take
// it compressed (utils/lazy_library.hpp): the executable is not linked with it, and this
// forwarder defines the one function the bridge calls. Without the library the page decodes as a
// damaged stream would, and the bridge answers that page with its error.

#pragma GCC visibility push(hidden)
#include <brotli/decode.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kBrotliDecoder("libbrotlidec.so.1");
}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_LAZY_FORWARD(kBrotliDecoder, BrotliDecoderResult, BrotliDecoderDecompress, BROTLI_DECODER_RESULT_ERROR,
                   (size_t encoded_size, const uint8_t encoded_buffer[], size_t* decoded_size,
                    uint8_t decoded_buffer[]),
                   (encoded_size, encoded_buffer, decoded_size, decoded_buffer))

}  // extern "C"
#pragma GCC visibility pop

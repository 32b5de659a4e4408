#pragma once
// A response body read as text the way a browser reads it: the charset of the Content-Type
// names the encoding by the labels of the WHATWG Encoding Standard, UTF-8 when there is no
// label or one the standard does not know; a byte-order mark at the start decides over the
// label and is not part of the text. Bytes the encoding cannot read become U+FFFD, so decoding
// never fails and the result is always valid UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::tasks::net {

class Headers;

// The value of the charset parameter ("application/json; Charset=\"GBK\"" gives "GBK"), or none.
std::optional<std::string_view> content_type_charset(std::string_view content_type) noexcept;

// The standard's name of the encoding a label stands for ("latin1" gives "windows-1252";
// white space around and letter case do not matter), or none for a label it does not know.
std::optional<std::string_view> encoding_for_label(std::string_view label) noexcept;

std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type);
// By the response's first Content-Type header.
std::string decode_body_text(std::string_view body, const Headers& headers);

}  // namespace olvex::tasks::net

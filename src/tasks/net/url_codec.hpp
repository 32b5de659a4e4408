#pragma once
// URLs in records: read from a JSON string that must parse as an absolute URL, written as
// their normalised text. Include only in the .cpp that defines a record holding a URL.
//
// A string that does not parse fails with the reader's invalid-value error whose expected-text
// is the URL parser's own text: `invalid value: string "x", expected relative URL without a
// base`.

#include <string_view>

#include "utils/codec/codec.hpp"
#include "utils/url/url.hpp"

namespace olvex::codec {

template <>
struct Codec<utils::url::Url> {
  template <class R>
  static Status decode(R& r, utils::url::Url& out) {
    OLVEX_TRY(const std::string_view text, r.string("a string representing an URL"));
    auto parsed = utils::url::Url::parse(text);
    if (!parsed) {
      return utils::fail(r.fix(json::invalid_value(json::Unexpected::of_str(text),
                                                   utils::url::error_text(parsed.error()))));
    }
    out = std::move(parsed).value();
    return utils::ok;
  }
  static Status encode(json::Writer& w, const utils::url::Url& v) {
    w.string(v.text());
    return utils::ok;
  }
  static Status to_value(const utils::url::Url& v, json::Value& out) {
    out = json::Value(v.text());
    return utils::ok;
  }
};

}  // namespace olvex::codec

#pragma once
// The server side of a multipart/form-data body, as a fake service reads an upload: the
// boundary from the request's Content-Type, then each part's headers and bytes. Strict on
// purpose: a body that a service's parser would refuse (no closing delimiter, a part without
// a name, a header line without CRLF) gives none.

#include <optional>
#include <string>
#include <vector>

#include "support/http/test_server.hpp"

namespace olvex::test::http {

struct ReceivedPart {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string content;
};

std::optional<std::vector<ReceivedPart>> parse_multipart_form(const RecordedRequest& request);

}  // namespace olvex::test::http

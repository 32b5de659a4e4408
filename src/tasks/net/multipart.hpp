#pragma once
// multipart/form-data request bodies: named fields in the order they are added, each a text
// value or a part with bytes of its own and, optionally, a file name and a content type.
//
//   MultipartPart file("...png bytes...");
//   file.file_name("skin.png");
//   if (!file.content_type("image/png")) ...;
//   MultipartForm form;
//   form.text("variant", "slim").part("file", std::move(file));
//   request.multipart(form);   // the body and its Content-Type with the boundary
//
// Field and file names are written in double quotes with '"', CR and LF percent-encoded, as
// browsers send them. The boundary is random and never occurs in any part's bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace olvex::tasks::net {

class MultipartPart {
 public:
  explicit MultipartPart(std::string content) : content_(std::move(content)) {}

  MultipartPart& file_name(std::string name) {
    file_name_ = std::move(name);
    return *this;
  }
  // The part's Content-Type. A text that is no media type ("type/subtype", parameters after
  // ";" allowed) fails, and the part keeps what it had.
  utils::Result<void, std::string> content_type(std::string_view media_type);

  const std::string& content() const noexcept { return content_; }
  const std::optional<std::string>& file_name() const noexcept { return file_name_; }
  const std::optional<std::string>& content_type() const noexcept { return content_type_; }

 private:
  std::string content_;
  std::optional<std::string> file_name_;
  std::optional<std::string> content_type_;
};

struct EncodedMultipart {
  // "multipart/form-data; boundary=…"
  std::string content_type;
  std::string body;
};

class MultipartForm {
 public:
  MultipartForm& text(std::string name, std::string value);
  MultipartForm& part(std::string name, MultipartPart part);

  const std::vector<std::pair<std::string, MultipartPart>>& fields() const noexcept { return fields_; }
  // The body with a fresh boundary each time.
  EncodedMultipart encode() const;

 private:
  std::vector<std::pair<std::string, MultipartPart>> fields_;
};

// True for "type/subtype" with optional "; name=value" parameters (tokens or quoted strings).
bool is_media_type(std::string_view text) noexcept;

}  // namespace olvex::tasks::net

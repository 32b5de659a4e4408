#include "support/http/multipart_reader.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace olvex::test::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of `key` among the "; key=value" parameters after the first ";", unquoted; none
// when absent or when a quoted value is not closed.
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
  std::size_t at = header.find(';');
  while (at != std::string_view::npos && at < header.size()) {
    ++at;
    const std::size_t eq = header.find('=', at);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string name = lower(trim(header.substr(at, eq - at)));
    at = eq + 1;
    while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) ++at;
    std::string value;
    if (at < header.size() && header[at] == '"') {
      for (++at; at < header.size() && header[at] != '"'; ++at) {
        if (header[at] == '\\' && at + 1 < header.size()) ++at;
        value += header[at];
      }
      if (at >= header.size()) return std::nullopt;
      at = header.find(';', at);
    } else {
      const std::size_t next = header.find(';', at);
      value = std::string(trim(header.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at)));
      at = next;
    }
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ReceivedPart>> parse_multipart_form(const RecordedRequest& request) {
  const std::string type = request.header("Content-Type").value_or("");
  if (lower(trim(std::string_view(type).substr(0, type.find(';')))) != "multipart/form-data") return std::nullopt;
  const auto boundary = parameter(type, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  const std::string_view body = request.body;
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::size_t at = delimiter.size();
  std::vector<ReceivedPart> parts;
  for (;;) {
    if (body.substr(at).starts_with("--")) return parts;  // the closing delimiter
    if (!body.substr(at).starts_with("\r\n")) return std::nullopt;
    at += 2;
    ReceivedPart part;
    bool named = false;
    for (;;) {
      const std::size_t end = body.find("\r\n", at);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view line = body.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string_view value = trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (lower(trim(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
        const auto field = parameter(value, "name");
        if (!field) return std::nullopt;
        part.name = *field;
        part.file_name = parameter(value, "filename");
        named = true;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    if (!named) return std::nullopt;
    const std::size_t end = body.find("\r\n" + delimiter, at);
    if (end == std::string_view::npos) return std::nullopt;
    part.content = std::string(body.substr(at, end - at));
    parts.push_back(std::move(part));
    at = end + 2 + delimiter.size();
  }
}

}  // namespace olvex::test::http

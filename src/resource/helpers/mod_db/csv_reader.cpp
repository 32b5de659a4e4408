#include "resource/helpers/mod_db/csv_reader.hpp"

namespace olvex::resource::helpers::mod_db {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool ends_record(char c) noexcept { return c == '\n' || c == '\r'; }

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

// A quote inside an unquoted field, and text after a closing quote, are kept as they stand:
// tables written by hand read the way they look.
void CsvReader::read_field(std::string& out) {
  out.clear();
  const std::size_t size = text_.size();
  bool quoted = false;
  while (pos_ < size) {
    if (quoted) {
      const std::size_t quote = text_.find('"', pos_);
      if (quote == std::string_view::npos) {
        // An unclosed quote runs to the end of the text.
        out.append(text_.substr(pos_));
        pos_ = size;
        return;
      }
      out.append(text_.substr(pos_, quote - pos_));
      pos_ = quote + 1;
      if (pos_ < size && text_[pos_] == '"') {
        out.push_back('"');
        ++pos_;
      } else {
        quoted = false;
      }
      continue;
    }
    const char c = text_[pos_];
    if (c == ',' || ends_record(c)) return;
    if (c == '"' && out.empty()) {
      quoted = true;
      ++pos_;
      continue;
    }
    std::size_t end = pos_ + 1;
    while (end < size && text_[end] != ',' && !ends_record(text_[end]) && text_[end] != '"') ++end;
    out.append(text_.substr(pos_, end - pos_));
    pos_ = end;
    // A quote met here is no field start: it is kept.
    if (pos_ < size && text_[pos_] == '"') {
      out.push_back('"');
      ++pos_;
    }
  }
}

std::size_t CsvReader::next(std::vector<std::string>& fields) {
  const std::size_t size = text_.size();
  while (pos_ < size && ends_record(text_[pos_])) ++pos_;
  if (pos_ >= size) return 0;
  std::size_t count = 0;
  while (true) {
    if (count == fields.size()) fields.emplace_back();
    read_field(fields[count]);
    ++count;
    if (pos_ >= size) break;
    const char c = text_[pos_++];
    if (c == ',') continue;
    // CR LF is one end.
    if (c == '\r' && pos_ < size && text_[pos_] == '\n') ++pos_;
    break;
  }
  return count;
}

}  // namespace olvex::resource::helpers::mod_db

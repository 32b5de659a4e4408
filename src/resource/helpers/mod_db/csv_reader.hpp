#pragma once
// Comma-separated records as the mod database ships them: "," between fields, double quotes
// around a field that holds separators, line breaks or quotes (a doubled quote stands for one),
// a record ended by CR, LF or CR LF, empty lines skipped. Fields are not trimmed. A UTF-8
// byte-order mark at the very start is no part of the first field.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::resource::helpers::mod_db {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text);

  // The next record's fields go to the first slots of `fields` (whose strings are reused, so a
  // table is read without an allocation per field); answers their number, 0 at the end.
  std::size_t next(std::vector<std::string>& fields);

 private:
  void read_field(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace olvex::resource::helpers::mod_db

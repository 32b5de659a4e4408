/*
 * Runs outside tools on an archive and turns what they print into values for tests. The Python
 * script's JSON report is unpacked into a struct, while the unzip and zipinfo helpers hand back
 * text. Archive paths go through one quoting helper, since they become part of a shell command
 * line.
 */
#include "support/zip_inspect.hpp"

#include "support/command_output.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::test {

std::vector<std::string> InspectedZip::names() const {
  std::vector<std::string> out;
  for (const InspectedZipEntry& entry : entries) out.push_back(entry.name);
  return out;
}

namespace {

// Inside single quotes the shell takes characters literally, except the quote itself. That one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

InspectedZip inspect_zip(const std::filesystem::path& archive, bool names_only) {
  InspectedZip out;
  out.raw = command_output("/usr/bin/python3 " + quoted(data_path("zip/inspect_zip.py")) + " " + quoted(archive) +
                           (names_only ? " --names-only" : "") + " 2>&1");
  auto parsed = json::parse(out.raw);
  // Standard error is joined into the output, so a Python traceback ends up in `raw`, fails to
  // parse and leaves `readable` false.
  if (!parsed || !parsed->is_object()) return out;
  out.readable = true;
  const json::Value& report = *parsed;
  if (const json::Value* bad = report.find("testzip"); bad && bad->is_string()) out.bad_entry = bad->as_string();
  // From here to "entries" the keys are dereferenced unchecked: the script has to write them in
  // each report it prints. "testzip" and "layout" may be absent or null.
  for (const json::Value& v : report.find("dates")->as_array()) out.dates.push_back(v.as_string());
  for (const json::Value& v : report.find("dirs")->as_array()) out.dirs.push_back(v.as_string());
  for (const json::Value& v : report.find("methods")->as_array()) out.methods.push_back(v.as_u64());
  out.comment = report.find("comment")->as_string();
  out.count = report.find("count")->as_u64();
  for (const json::Value& e : report.find("entries")->as_array()) {
    // Rows are positional, in the order of the struct's first five fields; a hash that is not a
    // string becomes empty.
    const auto& a = e.as_array();
    out.entries.push_back({a[0].as_string(), a[1].as_u64(), static_cast<std::uint32_t>(a[2].as_u64()),
                           static_cast<std::uint32_t>(a[3].as_u64()), a[4].is_string() ? a[4].as_string() : ""});
  }
  if (const json::Value* layout = report.find("layout"); layout && layout->is_array()) {
    const auto& rows = layout->as_array();
    // Layout rows belong to entries by position, and the shorter list ends the pairing. Entries
    // without a row keep their zero defaults.
    for (std::size_t i = 0; i < rows.size() && i < out.entries.size(); ++i) {
      const auto& r = rows[i].as_array();
      InspectedZipEntry& entry = out.entries[i];
      entry.header_offset = r[0].as_u64();
      entry.method = static_cast<std::uint32_t>(r[1].as_u64());
      entry.create_system = static_cast<std::uint32_t>(r[2].as_u64());
      entry.mode = static_cast<std::uint32_t>(r[3].as_u64());
      entry.data_offset = r[4].as_u64();
      for (const json::Value& v : r[5].as_array()) entry.local_zip64.push_back(v.as_u64());
    }
  }
  return out;
}

std::string unzip_test_failures(const std::filesystem::path& archive) {
  // -tqq prints nothing for a good archive; echo the status so a silent failure shows too.
  const std::string out = command_output("/usr/bin/unzip -tqq " + quoted(archive) + " 2>&1; echo \"status=$?\"");
  // The whole text has to match, so a warning printed alongside status 0 is returned as a failure
  // too.
  return out == "status=0\n" ? std::string() : out;
}

std::string zipinfo_verbose(const std::filesystem::path& archive) {
  return command_output("/usr/bin/zipinfo -v " + quoted(archive) + " 2>&1");
}

}  // namespace olvex::test

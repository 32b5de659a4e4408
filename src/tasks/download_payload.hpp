#pragma once
// The download parameters that a task carries, seen from the task system: it stores them in the
// task's record, fills in a missing file name, resolves the destination and hides secret header
// values before a record leaves the process. Everything else about a download (sources,
// checksum, retries) is the download engine's business.
//
// Until the engine's own parameter record is wired in, the parameters travel as the JSON object
// they were given in, checked for the two members every download has ("src", "dest").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"

namespace olvex::tasks {

class DownloadParam {
 public:
  DownloadParam() : fields_(json::Value::Object{}) {}
  // Builds parameters in code; the source must be an absolute URL.
  static DownloadParam make(std::string src, const std::filesystem::path& dest,
                            std::optional<std::string> filename = std::nullopt);

  std::string src() const;
  std::filesystem::path dest() const;
  std::optional<std::string> filename() const;
  void set_filename(std::optional<std::string> name);
  // Header name to value, in the order given; none when the parameters have no such member.
  std::optional<json::Value::Object> custom_headers() const;
  void set_custom_headers(std::optional<json::Value::Object> headers);

  const json::Value& fields() const noexcept { return fields_; }
  json::Value& fields() noexcept { return fields_; }

  friend bool operator==(const DownloadParam&, const DownloadParam&) = default;

 private:
  json::Value fields_;
};
OLVEX_JSON_DECLARE(DownloadParam)

}  // namespace olvex::tasks

#pragma once
// The downloadable files a version file names: library archives with their path
// (DownloadsArtifact), the version's own named downloads (DownloadsValue: "client", "server",
// "client_mappings", ...) and the logging configuration it ships. Sizes are signed 64-bit
// and kept as read, negative ones included.

#include <cstdint>
#include <string>

#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::instance::version {

// Note the key order: "url" comes before "sha1" here, unlike in DownloadsValue.
struct DownloadsArtifact {
  std::string path;
  std::string url;
  std::string sha1;
  std::int64_t size = 0;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const DownloadsArtifact&, const DownloadsArtifact&) = default;
};
OLVEX_RECORD_DECLARE(DownloadsArtifact)

struct DownloadsValue {
  std::string sha1;
  std::int64_t size = 0;
  std::string url;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const DownloadsValue&, const DownloadsValue&) = default;
};
OLVEX_RECORD_DECLARE(DownloadsValue)

// Download name to file. Written in the order read; a name repeated in one object keeps its
// later value.
using DownloadsMap = json::OrderedMap<DownloadsValue>;

struct LoggingFile {
  std::string id;
  std::string url;
  std::string sha1;
  std::int64_t size = 0;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LoggingFile&, const LoggingFile&) = default;
};
OLVEX_RECORD_DECLARE(LoggingFile)

struct LoggingClient {
  std::string argument;
  LoggingFile file;
  std::string type;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LoggingClient&, const LoggingClient&) = default;
};
OLVEX_RECORD_DECLARE(LoggingClient)

// Only the client's settings are read; a "server" entry is kept as the file had it.
struct Logging {
  LoggingClient client;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const Logging&, const Logging&) = default;
};
OLVEX_RECORD_DECLARE(Logging)

}  // namespace olvex::instance::version

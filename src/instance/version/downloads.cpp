#include "instance/version/downloads.hpp"

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {

OLVEX_VERSION_RECORD_DEFINE(DownloadsArtifact, "DownloadsArtifact", Lenient,
                            field("path", &DownloadsArtifact::path, Defaulted),
                            field("url", &DownloadsArtifact::url, Defaulted),
                            field("sha1", &DownloadsArtifact::sha1, Defaulted),
                            field("size", &DownloadsArtifact::size, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(DownloadsValue, "DownloadsValue", Lenient,
                            field("sha1", &DownloadsValue::sha1, Defaulted),
                            field("size", &DownloadsValue::size, Defaulted),
                            field("url", &DownloadsValue::url, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(LoggingFile, "LoggingFile", Lenient,
                            field("id", &LoggingFile::id, Defaulted),
                            field("url", &LoggingFile::url, Defaulted),
                            field("sha1", &LoggingFile::sha1, Defaulted),
                            field("size", &LoggingFile::size, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(LoggingClient, "LoggingClient", Lenient,
                            field("argument", &LoggingClient::argument, Defaulted),
                            field("file", &LoggingClient::file, Defaulted),
                            field("type", &LoggingClient::type, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(Logging, "Logging", Lenient, field("client", &Logging::client, Defaulted));

}  // namespace olvex::instance::version

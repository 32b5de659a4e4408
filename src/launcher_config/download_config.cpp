#include "launcher_config/download_config.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_ENUM_DEFINE_WITH_FALLBACK(ProxyType, ProxyType::Http,
                                variant("socks", ProxyType::Socks),
                                variant("http", ProxyType::Http));

OLVEX_RECORD_DEFINE(Source, "Source", Lenient, field("strategy", &Source::strategy, Defaulted));

OLVEX_RECORD_DEFINE(ResourceSourceConfig, "ResourceSourceConfig", Lenient,
                    field("strategy", &ResourceSourceConfig::strategy, Defaulted));

OLVEX_RECORD_DEFINE(Transmission, "Transmission", Lenient,
                    field("autoConcurrent", &Transmission::auto_concurrent, Defaulted),
                    field("concurrentCount", &Transmission::concurrent_count, Defaulted),
                    field("enableSpeedLimit", &Transmission::enable_speed_limit, Defaulted),
                    field("speedLimitValue", &Transmission::speed_limit_value, Defaulted));

OLVEX_RECORD_DEFINE(Cache, "Cache", Lenient, field("directory", &Cache::directory, Defaulted));

OLVEX_RECORD_DEFINE(ProxyConfig, "ProxyConfig", Lenient,
                    field("enabled", &ProxyConfig::enabled, Defaulted),
                    field("selectedType", &ProxyConfig::selected_type, Defaulted),
                    field("host", &ProxyConfig::host, Defaulted),
                    field("port", &ProxyConfig::port, Defaulted));

OLVEX_RECORD_DEFINE(DownloadConfig, "DownloadConfig", Lenient,
                    field("source", &DownloadConfig::source, Defaulted),
                    field("resource", &DownloadConfig::resource, Defaulted),
                    field("transmission", &DownloadConfig::transmission, Defaulted),
                    field("cache", &DownloadConfig::cache, Defaulted),
                    field("proxy", &DownloadConfig::proxy, Defaulted));

}  // namespace olvex::launcher_config

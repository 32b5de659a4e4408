#include "accelerator/acceleration_service.hpp"

#include "utils/codec/record.hpp"

namespace olvex::accelerator {

OLVEX_RECORD_DEFINE(ResourceAccelerationStatus, "ResourceAccelerationStatus", Lenient,
                    field("running", &ResourceAccelerationStatus::running, Required),
                    field("loading", &ResourceAccelerationStatus::loading, Required),
                    field("githubEnabled", &ResourceAccelerationStatus::github_enabled, Required),
                    field("hostsTotal", &ResourceAccelerationStatus::hosts_total, Required),
                    field("hostsCompleted", &ResourceAccelerationStatus::hosts_completed, Required),
                    field("startedAt", &ResourceAccelerationStatus::started_at, Optional));

OLVEX_RECORD_DEFINE(HostLatency, "HostLatency", Lenient, field("host", &HostLatency::host, Required),
                    field("latencyMs", &HostLatency::latency_ms, Optional),
                    field("available", &HostLatency::available, Required),
                    field("error", &HostLatency::error, Optional));

OLVEX_RECORD_DEFINE(ProxyEndpoint, "ProxyEndpoint", Lenient, field("host", &ProxyEndpoint::host, Required),
                    field("port", &ProxyEndpoint::port, Required),
                    field("configured", &ProxyEndpoint::configured, Required));

OLVEX_RECORD_DEFINE(ProxyStatus, "ProxyStatus", Lenient, field("proxy_enabled", &ProxyStatus::proxy_enabled, Required),
                    field("browser_proxy", &ProxyStatus::browser_proxy, Required));

}  // namespace olvex::accelerator

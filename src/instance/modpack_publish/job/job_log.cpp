/*
 * Formats a time span as seconds for log lines.
 */
#include "instance/modpack_publish/job/job_log.hpp"

#include <chrono>
#include <cstdio>

namespace olvex::instance::modpack_publish::job {

std::string two_decimals(runtime::Duration span) {
  // Clamped before formatting, so a span of -3 s gives "0.00".
  const double seconds = span.count() < 0 ? 0.0 : std::chrono::duration<double>(span).count();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
  return buffer;
}

}  // namespace olvex::instance::modpack_publish::job

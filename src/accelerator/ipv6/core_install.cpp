#include "accelerator/ipv6/core_install.hpp"

#include <memory>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "accelerator/ipv6/tunnel_http.hpp"
#include "platform/process_tree.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/timeout.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/bounded_inflate.hpp"
#include "utils/logging/logger.hpp"
#include "utils/sha256.hpp"

namespace olvex::accelerator::ipv6 {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace net = tasks::net;
using Bytes = utils::Result<std::string, std::string>;

constexpr auto kConnectLimit = std::chrono::seconds(15);
constexpr auto kRequestLimit = std::chrono::seconds(60);
constexpr std::string_view kTooLargeMessage = "免流核心下载超过大小限制";
constexpr std::string_view kInvalidExecutableMessage = "免流核心文件无效";
// The first bytes of every ELF file, which is what runs here.
constexpr std::string_view kElfMagic = "\x7f" "ELF";

constexpr std::string_view kMitText =
    "MIT License\r\n"
    "\r\n"
    "Copyright (c) 2025 The Quillv6 Authors\r\n"
    "\r\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\r\n"
    "of this software and associated documentation files (the \"Software\"), to deal\r\n"
    "in the Software without restriction, including without limitation the rights\r\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\r\n"
    "copies of the Software, and to permit persons to whom the Software is\r\n"
    "furnished to do so, subject to the following conditions:\r\n"
    "\r\n"
    "The above copyright notice and this permission notice shall be included in all\r\n"
    "copies or substantial portions of the Software.\r\n"
    "\r\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\r\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\r\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\r\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\r\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\r\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\r\n"
    "SOFTWARE.\r\n";

asio::awaitable<Bytes> fetch_body(net::HttpClient client, utils::url::Url url) {
  auto response = co_await client.send(net::Request::get(std::move(url)));
  if (!response) co_return utils::fail("请求失败: " + response.error().to_string());
  if (auto status = require_success(*response); !status) co_return utils::fail("HTTP 请求失败: " + status.error().to_string());
  auto body = co_await read_body_up_to(*response, kCoreSizeLimit);
  if (!body) co_return utils::fail("读取响应失败: " + body.error().to_string());
  if (!*body) co_return utils::fail(std::string(kTooLargeMessage));
  co_return std::move(**body);
}

// The digests "mihomo.sha256" records, one a line.
std::vector<std::string> recorded_digests(std::string_view text) {
  std::vector<std::string> digests;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line(utils::trim(text.substr(0, end)));
    if (!line.empty()) digests.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return digests;
}

// The digest of the core in place now, as far as the digest file tells it without reading the
// core; only a file left with two (a killed installation) makes the core itself hashed.
std::optional<std::string> current_core_digest(const fs::path& root) {
  auto text = utils::read_file(root / kCoreDigestFile);
  if (!text) return std::nullopt;
  std::vector<std::string> digests = recorded_digests(*text);
  if (digests.size() == 1) return std::move(digests.front());
  auto core = utils::read_file(core_executable_path(root));
  if (!core) return std::nullopt;
  return utils::sha256_hex(*core);
}

// "mihomo-v1.19.30", "mihomo-v1.19.31.exe": a name a core of some version was installed under.
bool core_executable_name(std::string_view name) {
  constexpr std::string_view kPrefix = "mihomo-v";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (name.ends_with(".exe")) name.remove_suffix(4);
  return !name.empty() && name.front() >= '0' && name.front() <= '9' &&
         name.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::vector<CoreSource> core_sources() {
  const auto& table = utils::addresses::endpoints();
  const std::string official = utils::addresses::endpoint_url(table.github_web, "/" + table.tunnel_core_publisher + "/mihomo/releases/download/" +
                                                                       std::string(kCoreVersion) + "/" + std::string(kCoreArchiveName));
  std::vector<CoreSource> sources{{std::string(kOfficialSourceLabel), official}};
  for (const std::string& mirror : table.github_download_mirrors) sources.push_back({mirror, mirror + official});
  return sources;
}

std::string mit_licence_text() { return std::string(kMitText); }

std::string gpl_licence_text() {
  const std::string_view lf = gpl_text_lf();
  std::string out;
  out.reserve(lf.size() + lf.size() / 40);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

utils::Result<std::string, std::string> extract_core_executable(const std::string& archive) {
  if (!archive.starts_with("\x1f\x8b")) return utils::fail(std::string("invalid gzip header"));
  auto inflated = utils::inflate_bounded(archive, utils::InflateForm::Gzip, kCoreSizeLimit);
  if (!inflated) {
    if (inflated.error() == utils::InflateFailure::TooLarge) return utils::fail(std::string(kInvalidExecutableMessage));
    return utils::fail(std::string(utils::inflate_failure_text(inflated.error())));
  }
  if (!inflated->starts_with(kElfMagic)) return utils::fail(std::string(kInvalidExecutableMessage));
  return std::move(*inflated);
}

utils::Result<void, std::string> install_core_files(const fs::path& root, const std::string& executable,
                                                    utils::FileOps& ops) {
  const auto write = [&](const fs::path& path, std::string_view bytes) -> utils::Result<void, std::string> {
    if (auto written = utils::write_file_atomically(path, bytes, ops); !written) return utils::fail(written.error().to_string());
    return utils::ok;
  };
  const std::string digest = utils::sha256_hex(executable);
  if (auto old = current_core_digest(root); old && *old != digest) {
    if (auto both = write(root / kCoreDigestFile, digest + "\n" + *old); !both) return both;
  }
  auto core = utils::replace_file_through_with_mode(core_executable_path(root), root / kCoreDownloadFile, executable,
                                                    0755, ops);
  if (!core) return utils::fail(core.error().error.to_string());
  if (auto alone = write(root / kCoreDigestFile, digest); !alone) return alone;
  if (auto mit = write(root / kMitLicenceFile, kMitText); !mit) return mit;
  return write(root / kGplLicenceFile, gpl_licence_text());
}

void remove_older_cores(const fs::path& root, utils::FileOps& ops) {
  const std::string current = core_executable_path(root).filename().string();
  std::error_code ec;
  std::vector<fs::path> older;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name != current && core_executable_name(name) && it->symlink_status(kind).type() == fs::file_type::regular) {
      older.push_back(it->path());
    }
  }
  for (const fs::path& path : older) {
    // A core still running from it (another launcher's) keeps it.
    if (platform::executable_in_use(path)) continue;
    if (auto removed = ops.remove(path); !removed) {
      OLVEX_LOG_WARN(kRuntimeLogTarget, "无法删除旧版 IPv6 免流核心: {}: {}", path.string(), removed.error().to_string());
    } else {
      OLVEX_LOG_INFO(kRuntimeLogTarget, "已删除旧版 IPv6 免流核心: {}", path.string());
    }
  }
}

utils::Result<void, std::string> verify_installed_core(const fs::path& root) {
  auto core = utils::read_file(core_executable_path(root));
  if (!core) return utils::fail(core.error().to_string());
  auto text = utils::read_text_file(root / kCoreDigestFile);
  if (!text) return utils::fail(text.error().to_string());
  const std::vector<std::string> digests = recorded_digests(*text);
  // One digest is the finished form and is checked as written, so a single line is refused
  // with the comparison's own message.
  if (digests.size() <= 1) return utils::verify_sha256_hex(*core, utils::trim(*text));
  const std::string actual = utils::sha256_hex(*core);
  for (const std::string& digest : digests) {
    if (digest == actual) return utils::ok;
  }
  return utils::verify_sha256_hex(*core, digests.front());
}

asio::awaitable<Bytes> download_core_archive(const Ipv6Host& host) {
  auto client = tunnel_client(co_await asio::this_coro::executor, host, kConnectLimit);
  if (!client) co_return utils::fail(client.error().to_string());
  std::vector<std::string> failures;
  for (const CoreSource& source : core_sources()) {
    OLVEX_LOG_INFO(kRuntimeLogTarget, "尝试下载 IPv6 免流核心: {} ({})", source.label, source.url);
    Bytes body = utils::fail(std::string());
    if (auto url = utils::url::Url::parse(source.url); !url) {
      body = utils::fail("请求失败: " + olvex_message(url.error()));
    } else {
      auto fetched = co_await runtime::with_timeout(fetch_body(*client, std::move(*url)), kRequestLimit, host.sleeper);
      body = fetched ? std::move(*fetched) : Bytes(utils::fail("请求失败: " + timed_out_text(source.url)));
    }
    if (!body) {
      OLVEX_LOG_WARN(kRuntimeLogTarget, "IPv6 免流核心下载失败: {}: {}", source.label, body.error());
      failures.push_back(source.label + ": " + body.error());
      continue;
    }
    if (auto verified = utils::verify_sha256_hex(*body, host.core_archive_sha256); !verified) {
      OLVEX_LOG_WARN(kRuntimeLogTarget, "IPv6 免流核心校验失败: {}: {}", source.label, verified.error());
      failures.push_back(source.label + ": " + verified.error());
      continue;
    }
    OLVEX_LOG_INFO(kRuntimeLogTarget, "IPv6 免流核心下载成功: {}", source.label);
    co_return std::move(*body);
  }
  std::string joined;
  for (const std::string& failure : failures) joined += (joined.empty() ? "" : "；") + failure;
  co_return utils::fail("IPv6 免流核心下载失败，已尝试官方源和 gh-proxy 镜像: " + joined);
}

asio::awaitable<utils::Result<Ipv6Status, std::string>> install_ipv6_core(Ipv6Service& service, const Ipv6Host& host,
                                                                          fs::path root) {
  auto before = co_await ipv6_status_snapshot(service, root);
  if (!before) co_return utils::fail(std::move(before).error());
  if (before->running) co_return utils::fail(std::string(kStopBeforeInstallMessage));
  auto protect = [root] { return protect_ipv6_directory(root); };
  // The waits below never end before their jobs: a cancelled command keeps the lock until its
  // files are written, so no start comes in while the core is being replaced.
  auto protected_dir = co_await runtime::run_blocking_borrowing(std::move(protect));
  if (!protected_dir) co_return utils::fail(std::move(protected_dir).error());

  auto archive = co_await download_core_archive(host);
  if (!archive) co_return utils::fail(std::move(archive).error());
  utils::FileOps* ops = &host.ops();
  // Inflating up to 150 MiB is blocking work like the writes that follow it.
  auto job = [root, packed = std::move(*archive), ops]() mutable -> utils::Result<void, std::string> {
    auto executable = extract_core_executable(packed);
    // The archive is not needed past here: only the executable stays held while it is written.
    std::string().swap(packed);
    if (!executable) return utils::fail(std::move(executable).error());
    if (auto written = install_core_files(root, *executable, *ops); !written) return written;
    // The new core passed the archive's digest and its own checks and is in place with its one
    // digest: the cores of other versions can go.
    remove_older_cores(root, *ops);
    return utils::ok;
  };
  auto installed = co_await runtime::run_blocking_borrowing(std::move(job));
  if (!installed) co_return utils::fail(std::move(installed).error());
  co_return co_await ipv6_status_snapshot(service, root);
}

}  // namespace olvex::accelerator::ipv6

#pragma once
// Installing the tunnel core: one fixed release archive (the Linux x86-64 build, one executable
// compressed with gzip) fetched from GitHub's release downloads or, failing that, four public
// download mirrors, checked against the build's digest, inflated in memory and put into the
// tunnel directory with its digest file and two licence texts. Every file is replaced whole, so
// a failed or killed installation leaves the earlier core in place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

inline constexpr std::string_view kCoreArchiveName = "mihomo-linux-amd64-compatible-v1.19.31.gz";
// For the downloaded archive and for the executable inflated from it: the release's core is
// some 30 MiB, and both are held in memory whole.
inline constexpr std::uint64_t kCoreSizeLimit = 157'286'400;
inline constexpr std::string_view kOfficialSourceLabel = "GitHub 官方源";
inline constexpr std::string_view kMitLicenceFile = "Quillv6-MIT.txt";
inline constexpr std::string_view kGplLicenceFile = "mihomo-GPL-3.0.txt";
inline constexpr std::string_view kStopBeforeInstallMessage = "请先停止 IPv6 免流再安装核心";

struct CoreSource {
  std::string label;
  std::string url;
};

// The official address first, then each mirror's base followed by the official address.
std::vector<CoreSource> core_sources();

// The licence texts as written, lines ending in CR LF.
std::string mit_licence_text();
std::string gpl_licence_text();
// The GPL as carried, lines ending in LF.
std::string_view gpl_text_lf() noexcept;

// The executable the archive's gzip stream holds, checked: at most the limit, an ELF file. A
// stream that cannot be read answers the gzip reader's text.
utils::Result<std::string, std::string> extract_core_executable(const std::string& archive);

// The core (0755, through "mihomo.download"), "mihomo.sha256" and the licences, each replaced
// whole. The core and its
// digest cannot be renamed in one step, so the digest file first records the new digest above
// the old one: a kill between the two renames leaves a whole core, old or new, that the start's
// check accepts. Blocking.
utils::Result<void, std::string> install_core_files(const std::filesystem::path& root, const std::string& executable,
                                                    utils::FileOps& ops = utils::system_file_ops());

// Removes the executables of other core versions an earlier installation left in the tunnel
// directory ("mihomo-v" and a version of digits and dots, with or without ".exe"; regular files
// only), except one that a live process runs. Logs each removal and each failure. Blocking.
void remove_older_cores(const std::filesystem::path& root, utils::FileOps& ops = utils::system_file_ops());

// The start's check of the installed core: its whole bytes against "mihomo.sha256", trimmed. A
// file left with two digests (an installation killed between its steps) passes a core that
// matches either; nothing else passes. The texts of the read errors and of the mismatch.
utils::Result<void, std::string> verify_installed_core(const std::filesystem::path& root);

// Tries the sources one after another; the first archive that passes the digest.
boost::asio::awaitable<utils::Result<std::string, std::string>> download_core_archive(const Ipv6Host& host);

// The whole installation under the service's lock (the caller holds it): the status after it.
boost::asio::awaitable<utils::Result<Ipv6Status, std::string>> install_ipv6_core(Ipv6Service& service,
                                                                                const Ipv6Host& host,
                                                                                std::filesystem::path root);

}  // namespace olvex::accelerator::ipv6

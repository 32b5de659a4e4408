#include "launcher_config/basic_info.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "launcher_config/platform_paths.hpp"
#include "utils/codec/record.hpp"

namespace olvex::launcher_config {

OLVEX_RECORD_DEFINE(BasicInfo, "BasicInfo", Lenient,
                    field("launcherVersion", &BasicInfo::launcher_version, Defaulted),
                    field("platform", &BasicInfo::platform, Defaulted),
                    field("arch", &BasicInfo::arch, Defaulted),
                    field("osType", &BasicInfo::os_type, Defaulted),
                    field("platformVersion", &BasicInfo::platform_version, Defaulted),
                    field("exeSha256", &BasicInfo::exe_sha256, Defaulted),
                    field("isPortable", &BasicInfo::is_portable, Defaulted),
                    field("isExePathAvailable", &BasicInfo::is_exe_path_available, Defaulted),
                    field("isChinaMainlandIp", &BasicInfo::is_china_mainland_ip, Defaulted));

std::string file_sha256_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool sound = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::array<unsigned char, 8192> block{};
  while (sound) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sound = n == 0;
      break;
    }
    sound = EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!sound || EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

bool is_exe_path_available(const std::string& exe_path, const platform::PlatformProfile& profile,
                           const std::optional<std::filesystem::path>& temp_dir) {
  if (temp_dir && !temp_dir->empty() && exe_path.starts_with(temp_dir->native())) return false;
  const std::string sep(1, path_separator(profile));
  std::string lowered = exe_path;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  for (const std::string_view name : {"temp", "cache", "caches", ".cache"}) {
    if (lowered.find(sep + std::string(name) + sep) != std::string::npos) return false;
  }
  for (const std::string_view name : {"Temporary Internet Files", "INetCache", "$Recycle.Bin"}) {
    if (exe_path.find(sep + std::string(name) + sep) != std::string::npos) return false;
  }
  return true;
}

BasicInfo collect_basic_info(const BasicInfoSources& sources) {
  BasicInfo info;
  info.launcher_version = sources.app_version.empty() || sources.app_version == "0.0.0"
                              ? std::string(kFallbackLauncherVersion)
                              : sources.app_version;
  info.platform = std::string(sources.profile.os_name);
  info.arch = std::string(sources.profile.arch);
  info.os_type = std::string(sources.profile.os_name);
  info.platform_version = sources.platform_version;
  info.exe_sha256 = file_sha256_hex(sources.exe_path);
  info.is_portable = sources.is_portable;
  info.is_exe_path_available = is_exe_path_available(sources.exe_path.native(), sources.profile, sources.temp_dir);
  info.is_china_mainland_ip = false;
  return info;
}

}  // namespace olvex::launcher_config

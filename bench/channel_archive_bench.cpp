// Hashing the override files of a large modpack archive (2,000 deflated entries, 1 GiB of
// content by default; OLVEX_BENCH_ARCHIVE_MIB scales it) against a bare loop over the same
// archive that walks the central directory itself, inflates each entry with zlib and feeds
// SHA-1; the bare loop runs twice, once as it is and once also checking each entry's CRC-32 as
// our reader does. Each iteration times the references and ours back to back, so a busy machine
// slows all alike; the counters carry the speeds and the ratios (goal: at least 0.8).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "instance/modpack_update/sources/override_hashing.hpp"
#include "support/timing.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntries = 2000;

std::uint64_t archive_bytes() {
  const char* mib = std::getenv("OLVEX_BENCH_ARCHIVE_MIB");
  return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) * 1024 * 1024;
}

// Half random, half repeated bytes per entry: it deflates to about half, as jars and configs
// of a real pack do on average.
class LargeArchive {
 public:
  LargeArchive() : path_(fs::temp_directory_path() / ("olvex-channel-archive-bench-" + std::to_string(::getpid()) + ".zip")) {
    int error = 0;
    zip_t* archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("cannot create the archive");
    const std::uint64_t per_entry = archive_bytes() / kEntries;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < kEntries; ++i) {
      std::string& data = contents_.emplace_back(per_entry, 'a');
      for (std::size_t at = 0; at + 8 <= per_entry / 2; at += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(data.data() + at, &x, 8);
      }
      zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
      const std::string name = "overrides/mods/m" + std::to_string(i) + ".jar";
      const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
      bytes_ += per_entry;
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write the archive");
    contents_.clear();
  }
  ~LargeArchive() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  fs::path path_;
  std::vector<std::string> contents_;
  std::uint64_t bytes_ = 0;
};

const LargeArchive& archive() {
  static LargeArchive instance;
  return instance;
}

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The reference: central directory read by hand, every entry inflated and hashed.
std::uint64_t bare_loop(const fs::path& path, bool with_crc) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  const off_t length = ::lseek(fd, 0, SEEK_END);
  std::vector<unsigned char> tail(std::min<off_t>(length, 65557));
  ::pread(fd, tail.data(), tail.size(), length - static_cast<off_t>(tail.size()));
  std::size_t eocd = tail.size() - 22;
  while (le32(&tail[eocd]) != 0x06054b50) --eocd;
  const std::uint32_t directory_size = le32(&tail[eocd + 12]);
  const std::uint32_t directory_offset = le32(&tail[eocd + 16]);
  std::vector<unsigned char> directory(directory_size);
  ::pread(fd, directory.data(), directory_size, directory_offset);

  std::vector<unsigned char> in(65536), out(65536);
  EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
  std::uint64_t total = 0;
  for (std::size_t at = 0; at + 46 <= directory.size();) {
    const unsigned char* header = &directory[at];
    const std::uint32_t compressed = le32(header + 20);
    const std::size_t name_length = le16(header + 28);
    const std::size_t extra = le16(header + 30) + le16(header + 32);
    const std::uint32_t local = le32(header + 42);
    at += 46 + name_length + extra;
    unsigned char local_header[30];
    ::pread(fd, local_header, 30, local);
    off_t data = local + 30 + le16(local_header + 26) + le16(local_header + 28);

    EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr);
    uLong crc = crc32(0L, Z_NULL, 0);
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::uint32_t left = compressed;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.avail_in == 0 && left > 0) {
        const auto got = ::pread(fd, in.data(), std::min<std::size_t>(in.size(), left), data);
        data += got;
        left -= static_cast<std::uint32_t>(got);
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(got);
      }
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) break;
      const std::size_t produced = out.size() - stream.avail_out;
      EVP_DigestUpdate(sha1, out.data(), produced);
      if (with_crc) crc = crc32(crc, out.data(), static_cast<uInt>(produced));
      total += produced;
    }
    inflateEnd(&stream);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_DigestFinal_ex(sha1, digest, &digest_length);
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(crc);
  }
  EVP_MD_CTX_free(sha1);
  ::close(fd);
  return total;
}

void BM_OverrideHashingBesideBareLoop(benchmark::State& state) {
  const LargeArchive& pack = archive();
  std::vector<double> ours_ms, reference_ms, checked_ms;
  for (auto _ : state) {
    reference_ms.push_back(olvex::bench::timed_ms([&] { benchmark::DoNotOptimize(bare_loop(pack.path(), false)); }));
    checked_ms.push_back(olvex::bench::timed_ms([&] { benchmark::DoNotOptimize(bare_loop(pack.path(), true)); }));
    ours_ms.push_back(olvex::bench::timed_ms([&] {
      auto files = olvex::instance::modpack_update::sources::hash_archive_overrides_blocking(pack.path(), {"overrides"},
                                                                                               "Bench", "Modrinth");
      if (!files || files->size() != kEntries) state.SkipWithError("override hashing failed");
      benchmark::DoNotOptimize(files);
    }));
  }
  const double ours = olvex::bench::median(ours_ms);
  const double reference = olvex::bench::median(reference_ms);
  const double mib = static_cast<double>(pack.bytes()) / (1024.0 * 1024.0);
  state.counters["ours_MiB_per_s"] = mib / (ours / 1000.0);
  state.counters["bare_MiB_per_s"] = mib / (reference / 1000.0);
  state.counters["speed_ratio"] = reference / ours;
  // Ours checks every entry's CRC-32 as the archive reader must; the same loop with that check.
  const double checked = olvex::bench::median(checked_ms);
  state.counters["bare_crc_MiB_per_s"] = mib / (checked / 1000.0);
  state.counters["speed_ratio_vs_crc_checked"] = checked / ours;
  state.counters["entries"] = static_cast<double>(kEntries);
  state.counters["archive_MiB"] = mib;
}
BENCHMARK(BM_OverrideHashingBesideBareLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
